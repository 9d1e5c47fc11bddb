/*
 * Tests the colour science the chart calibration rests on. CIEDE2000 is checked against published
 * pairs in both orders, Lab goes to linear sRGB and back through the Bradford-adapted D50
 * matrices, and a neutral grey must keep equal channels and its expected tone. The one chart patch
 * outside sRGB must be brought to sRGB's edge along its hue. Each test calls the free functions
 * directly on fixed L*a*b* inputs and shares nothing with the others.
 */
#include "chart/QivChartColors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Two L*a*b* colours with their published ΔE2000 difference.
struct SharmaPair {
    QivLab first;
    QivLab second;
    long double deltaE;
};

// Test pairs published with the CIEDE2000 implementation notes of Sharma,
// Wu and Dalal (2005): hue wrapping, achromatic neighbours, mean hue
// across 0/360 degrees and the dark and light ends.
const SharmaPair kSharmaPairs[] = {
    {{50.0L, 2.6772L, -79.7751L}, {50.0L, 0.0L, -82.7485L}, 2.0425L},
    {{50.0L, 3.1571L, -77.2803L}, {50.0L, 0.0L, -82.7485L}, 2.8615L},
    {{50.0L, 2.8361L, -74.0200L}, {50.0L, 0.0L, -82.7485L}, 3.4412L},
    {{50.0L, 0.0L, 0.0L}, {50.0L, -1.0L, 2.0L}, 2.3669L},
    {{50.0L, -1.0L, 2.0L}, {50.0L, 0.0L, 0.0L}, 2.3669L},
    {{50.0L, 2.49L, -0.001L}, {50.0L, -2.49L, 0.0009L}, 7.1792L},
    {{50.0L, 2.5L, 0.0L}, {73.0L, 25.0L, -18.0L}, 27.1492L},
    {{50.0L, 2.5L, 0.0L}, {61.0L, -5.0L, 29.0L}, 22.8977L},
    {{50.0L, 2.5L, 0.0L}, {56.0L, -27.0L, -3.0L}, 31.9030L},
    {{50.0L, 2.5L, 0.0L}, {58.0L, 24.0L, 15.0L}, 19.4535L},
    {{50.0L, 2.5L, 0.0L}, {50.0L, 3.1736L, 0.5854L}, 1.0000L},
    {{60.2574L, -34.0099L, 36.2677L}, {60.4626L, -34.1751L, 39.4387L}, 1.2644L},
    {{63.0109L, -31.0961L, -5.8663L}, {62.8187L, -29.7946L, -4.0864L}, 1.2630L},
    {{61.2901L, 3.7196L, -5.3901L}, {61.4292L, 2.2480L, -4.9620L}, 1.8731L},
    {{35.0831L, -44.1164L, 3.7933L}, {35.0232L, -40.0716L, 1.5901L}, 1.8645L},
    {{22.7233L, 20.0904L, -46.6940L}, {23.0331L, 14.9730L, -42.5619L}, 2.0373L},
    {{36.4612L, 47.8580L, 18.3852L}, {36.2715L, 50.5065L, 21.2231L}, 1.4146L},
    {{90.8027L, -2.0831L, 1.4410L}, {91.1528L, -1.6435L, 0.0447L}, 1.4441L},
    {{90.9257L, -0.5406L, -0.9208L}, {88.6381L, -0.8985L, -0.7239L}, 1.5381L},
    {{6.7747L, -0.2908L, -2.4247L}, {5.8714L, -0.0985L, -2.2286L}, 0.6377L},
    {{2.0776L, 0.0795L, -1.1350L}, {0.9033L, -0.0636L, -0.5514L}, 0.9082L},
};

TEST(QivChartColors, DeltaE2000MatchesThePublishedPairsBothWays) {
    for (const SharmaPair& pair : kSharmaPairs) {
        // The pairs are published to four decimals.
        EXPECT_NEAR(static_cast<double>(QivDeltaE2000(pair.first, pair.second)),
                    static_cast<double>(pair.deltaE), 0.5e-4)
            << pair.first[0] << ' ' << pair.first[1] << ' ' << pair.first[2];
        // ΔE2000 is symmetric, so the swapped order must give the same figure. A mean or
        // difference of hue taken from one side only would show up here.
        EXPECT_NEAR(static_cast<double>(QivDeltaE2000(pair.second, pair.first)),
                    static_cast<double>(pair.deltaE), 0.5e-4);
    }
}

TEST(QivChartColors, D50WhiteBecomesSrgbWhiteAndGreysStayGrey) {
    // L* 100 with a* = b* = 0 is the D50 white. After adaptation it must be linear sRGB (1, 1, 1).
    const QivLinearRGB white = QivLabToLinearSrgb({100.0L, 0.0L, 0.0L});
    for (long double v : white) {
        EXPECT_NEAR(static_cast<double>(v), 1.0, 1e-4);  // the matrices' published digits
    }
    const QivReferenceRGB grey = QivReferenceFromLab({50.0L, 0.0L, 0.0L});
    EXPECT_FALSE(grey.outOfGamut);
    // A neutral L* keeps its three exact channels equal within 0.05.
    EXPECT_NEAR(static_cast<double>(grey.exact[0]), static_cast<double>(grey.exact[1]), 0.05);
    EXPECT_NEAR(static_cast<double>(grey.exact[2]), static_cast<double>(grey.exact[1]), 0.05);
    // L* 50 is 18.4 % luminance: sRGB 119.
    EXPECT_EQ(grey.bytes[1], 119);
}

TEST(QivChartColors, RoundTripThroughLinearSrgbIsExactToTwelveDigits) {
    for (const QivLab& lab : QivChartPublishedLabs()) {
        // The round trip holds for cyan as well, whose target lies outside sRGB, so neither
        // direction clips values outside [0, 1].
        const QivLab back = QivLinearSrgbToLab(QivLabToLinearSrgb(lab));
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_NEAR(static_cast<double>(back[c]), static_cast<double>(lab[c]), 1e-12);
        }
    }
}

TEST(QivChartColors, SrgbPrimariesLandWhereTheBradfordAdaptedMatrixPutsThem) {
    // sRGB -> XYZ D50 through Bradford, as B. Lindbloom tabulates it (seven
    // digits): the columns are the primaries' XYZ. His D65 white comes from
    // ASTM E308's tables, ours from sRGB's chromaticity; they part by under
    // 0.01 L*a*b*.
    const long double published[3][3] = {{0.4360747L, 0.3850649L, 0.1430804L},
                                         {0.2225045L, 0.7168786L, 0.0606169L},
                                         {0.0139322L, 0.0971045L, 0.7141733L}};
    // The CIE L*a*b* companding function: a cube root above 216/24389 = (6/29)^3, and the straight
    // line that meets it there below.
    const auto f = [](long double t) {
        return t > 216.0L / 24389.0L ? std::cbrt(t) : (24389.0L / 27.0L * t + 16.0L) / 116.0L;
    };
    for (std::size_t primary = 0; primary < 3; ++primary) {
        QivLinearRGB rgb{};
        rgb[primary] = 1.0L;
        const QivLab lab = QivLinearSrgbToLab(rgb);
        // X and Z are divided by the D50 white's X and Z; its Y is 1.
        const long double fx = f(published[0][primary] / 0.96422L);
        const long double fy = f(published[1][primary]);
        const long double fz = f(published[2][primary] / 0.82521L);
        // The standard L*a*b* formulas: L* = 116 fy − 16, a* = 500 (fx − fy), b* = 200 (fy − fz).
        const QivLab expected = {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_NEAR(static_cast<double>(lab[c]), static_cast<double>(expected[c]), 1e-2)
                << primary << ' ' << c;
        }
    }
}

TEST(QivChartColors, OnlyCyanLiesOutsideSrgbAndIsBroughtToTheEdgeAlongItsHue) {
    for (std::int32_t p = 0; p < kQivChartPatches; ++p) {
        const QivLab& lab = QivChartPublishedLabs()[p];
        const QivReferenceRGB reference = QivReferenceFromLab(lab);
        // Any other patch found out of gamut, or cyan found inside it, names the patch in the
        // failure.
        EXPECT_EQ(reference.outOfGamut, p == 17) << QivChartPatchNames()[p];
        if (!reference.outOfGamut) {
            EXPECT_EQ(reference.gamutDistance, 0.0L);
            continue;
        }
        // On the edge: one channel at 0 (cyan lacks red), none beyond.
        EXPECT_LT(reference.exact[0], 0.01L);
        const QivLab edge = QivSrgbToLab(reference.exact);
        // The edge colour keeps the target's lightness and hue angle to 1e-6 and only loses
        // chroma.
        EXPECT_NEAR(static_cast<double>(edge[0]), static_cast<double>(lab[0]), 1e-6);
        const long double hue = std::atan2(lab[2], lab[1]);
        EXPECT_NEAR(static_cast<double>(std::atan2(edge[2], edge[1])), static_cast<double>(hue),
                    1e-6);
        EXPECT_LT(std::hypot(edge[1], edge[2]), std::hypot(lab[1], lab[2]));
        EXPECT_GT(reference.gamutDistance, 0.5L);
        // The reported gamut distance is exactly the ΔE2000 from the target to that edge colour.
        EXPECT_NEAR(static_cast<double>(reference.gamutDistance),
                    static_cast<double>(QivDeltaE2000(lab, edge)), 1e-9);
    }
}

}  // namespace
