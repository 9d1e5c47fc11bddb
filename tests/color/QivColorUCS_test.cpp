/*
 * Tests QivColor's UCS space. The forward maps of lightness, chroma and hue are checked at fixed
 * points. Tables invert them, one vector each for lightness and chroma and one hue row per integer
 * chroma, and the inverse picks three points from a table for an interpolation window. Round trips
 * through RGB, inputs beyond the tables and concurrent use are checked as well. One static
 * QivColor is built on first use and shared by every test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "LongDoubleNear.h"
#include "color/QivColor.h"

namespace {

const QivColor& Color() {
    // Initialising a function-local static is thread-safe, so the tables are built exactly once
    // for all tests.
    static const QivColor color;
    return color;
}

TEST(QivColorUCS, TableBounds) {
    const QivColor& color = Color();
    EXPECT_EQ(color.LightnessMin(), 0);
    EXPECT_EQ(color.LightnessMax(), 100);
    EXPECT_EQ(color.ChromaMin(), 0);
    // The chroma table runs 0 to 54, 55 entries, and the lightness table 0 to 100, 101 entries.
    EXPECT_EQ(color.ChromaMax(), 54);
    EXPECT_EQ(color.LightnessMapped().Size(), 101);
    EXPECT_EQ(color.LightnessValues().Size(), 101);
    EXPECT_EQ(color.ChromaMapped().Size(), 55);
    EXPECT_EQ(color.ChromaValues().Size(), 55);

    const QivColorHue& hue = color.HueRows();
    EXPECT_EQ(hue.First(), 0);
    EXPECT_EQ(hue.Last(), 146);
    // One hue row per integer chroma 0 to 146; each covers hue 0 to 359 or 360.
    ASSERT_EQ(hue.RowCount(), 147);
    for (std::int32_t r = 0; r < hue.RowCount(); ++r) {
        const QivColorHue::HueRow& row = hue.Row(r);
        EXPECT_EQ(row.lo, 0) << r;
        EXPECT_TRUE(row.hi == 359 || row.hi == 360) << r << ": " << row.hi;
    }
}

// Each entry m - lo holds a sample whose mapped value lies in [m, m + 1) and
// that the forward map sends there.
TEST(QivColorUCS, TableEntriesInvertTheMaps) {
    const QivColor& color = Color();
    for (std::int32_t i = 0; i < color.LightnessMapped().Size(); ++i) {
        const long double mapped = color.LightnessMapped().At(i);
        EXPECT_GE(mapped, i);
        EXPECT_LT(mapped, i + 1);
        // Exact equality: a table holds the forward map's own value for its sample, not a rounded
        // one.
        EXPECT_EQ(color.UCSLightness(color.LightnessValues().At(i)), mapped) << i;
    }
    for (std::int32_t i = 0; i < color.ChromaMapped().Size(); ++i) {
        const long double mapped = color.ChromaMapped().At(i);
        EXPECT_GE(mapped, i);
        EXPECT_LT(mapped, i + 1);
        EXPECT_EQ(color.UCSChroma(color.ChromaValues().At(i)), mapped) << i;
    }
    // The first, second, middle and last rows. The row index is the chroma handed to UCSHue.
    for (const std::int32_t r : {0, 1, 73, 146}) {
        const QivColorHue::HueRow& row = color.HueRows().Row(r);
        for (std::int32_t i = 0; i <= row.Span(); ++i) {
            EXPECT_GE(row.mapped[i], row.lo + i);
            EXPECT_LT(row.mapped[i], row.lo + i + 1);
            EXPECT_EQ(color.UCSHue(row.hues[i], r), row.mapped[i]) << r << "/" << i;
        }
    }
}

TEST(QivColorUCS, MapsAtTheirLandmarks) {
    const QivColor& color = Color();
    EXPECT_EQ(color.UCSLightness(0), 0.0L);
    EXPECT_LD_NEAR(color.UCSLightness(16), 27.9046L, 1e-4L);
    // Continuous where the straight line meets the logarithm.
    EXPECT_LD_NEAR(color.UCSLightness(16) - color.UCSLightness(std::nextafter(16.0L, 0.0L)), 0,
                   1e-15L);
    // Lightness 100 maps just above 100.
    EXPECT_LD_NEAR(color.UCSLightness(100), 100.00245L, 1e-5L);
    // The formula dips below 0 at C = 0; the map does not.
    EXPECT_EQ(color.UCSChroma(0), 0.0L);
    EXPECT_LD_NEAR(color.UCSChroma(146), 54.9148L, 1e-4L);
    // No chroma, no correction; full weight shows the correction itself.
    EXPECT_EQ(color.UCSHue(123.4L, 0), 123.4L);
    EXPECT_LD_NEAR(color.UCSHue(0, 1e6L), 0.0317L, 1e-4L);
    EXPECT_LD_NEAR(color.UCSHue(360, 1e6L) - 360, -0.00018L, 1e-5L);
    // Continuous at the segment bounds.
    for (const auto& [bound, g] :
         {std::pair{49.1L, 7.84497L}, {110.1L, 23.43591L}, {269.6L, 3.03045L}}) {
        // nextafter toward 0 gives the largest long double below the bound, so the correction is
        // read on both sides of it.
        const long double below = std::nextafter(bound, 0.0L);
        EXPECT_LD_NEAR(color.UCSHue(bound, 1e6L) - bound, g, 1e-5L) << bound;
        EXPECT_LD_NEAR(color.UCSHue(below, 1e6L) - below, g, 1e-5L) << bound;
    }
}

struct UCSCase {
    ColorTriple rgb;
    ColorTriple ucs;
};

TEST(QivColorUCS, ReferenceColoursAndBack) {
    // White's UCS lightness is UCSLightness(100), 100.00245, and black maps to zeros.
    const std::vector<UCSCase> cases = {
        {{255, 255, 255}, {100.00245L, 0, 0}},
        {{0, 0, 0}, {0, 0, 0}},
        {{255, 0, 0}, {68.3077L, 44.7946L, 43.6325L}},
        {{0, 255, 0}, {92.4600L, 48.6404L, 155.9788L}},
        {{0, 0, 255}, {49.4569L, 52.0504L, 311.6512L}},
        {{200, 100, 50}, {68.5448L, 32.1680L, 61.6114L}},
    };
    for (const UCSCase& c : cases) {
        ColorTriple ucs{}, back{};
        Color().FromRGB(c.rgb, ucs, ColorSpace::UCS);
        Color().ToRGB(ucs, back, ColorSpace::UCS);
        for (int k = 0; k < 3; ++k) {
            EXPECT_LD_NEAR(ucs[k], c.ucs[k], 1e-4L)
                << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2];
            EXPECT_LD_NEAR(back[k], c.rgb[k], 0.05L)
                << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2];
        }
    }
}

// The inverse is approximate; its worst case is where a channel is 0, for the
// compression is steep there.
TEST(QivColorUCS, RoundTripsOfIntegerColoursStayWithin4) {
    // Levels 0 to 255 in steps of 15, plus 1 and 254: 20 levels, 8000 colours.
    std::vector<long double> levels = {1, 254};
    for (int v = 0; v <= 255; v += 15)
        levels.push_back(v);
    long double worst = 0;
    for (const long double r : levels)
        for (const long double g : levels)
            for (const long double b : levels) {
                ColorTriple ucs{}, back{};
                Color().FromRGB({r, g, b}, ucs, ColorSpace::UCS);
                Color().ToRGB(ucs, back, ColorSpace::UCS);
                worst = std::max({worst, std::fabs(back[0] - r), std::fabs(back[1] - g),
                                  std::fabs(back[2] - b)});
            }
    EXPECT_LT(worst, 4.0L);
    EXPECT_GT(worst, 1.0L);  // the lattice does reach the steep region

    ColorTriple ucs{}, back{};
    // A colour with red 0: red returns as 3.6 while green and blue stay within 0.05.
    Color().FromRGB({0, 254, 208}, ucs, ColorSpace::UCS);
    Color().ToRGB(ucs, back, ColorSpace::UCS);
    EXPECT_LD_NEAR(back[0], 3.6L, 0.05L);
    EXPECT_LD_NEAR(back[1], 254.0L, 0.05L);
    EXPECT_LD_NEAR(back[2], 208.0L, 0.05L);
}

TEST(QivColorUCS, TopOfTheEditorRanges) {
    // L' = 101 lies beyond the lightness table and extrapolates.
    ColorTriple rgb{};
    // The extrapolated grey comes out as 259.96 in each channel, above 255 and not clamped.
    Color().ToRGB({101, 0, 0}, rgb, ColorSpace::UCS);
    for (int k = 0; k < 3; ++k)
        EXPECT_LD_NEAR(rgb[k], 259.96L, 0.005L);
    // C' = 55 stays in the last window of the chroma table (floor(55) <= 55).
    EXPECT_LD_NEAR(Color().ChromaFromUCS(55), 146.37L, 0.005L);
    // Just below 56 still interpolates in that window, 56 extrapolates widely.
    const QivColor& color = Color();
    const long double n = color.ChromaMax();
    // Rebuilds Interpolate3 on three chosen table points, so the test can name the window the
    // inverse uses.
    auto window = [&](std::int32_t i0, std::int32_t i1, std::int32_t i2, long double u) {
        const QivVector& x = color.ChromaMapped();
        const QivVector& y = color.ChromaValues();
        return Interpolate3(x.At(i0), y.At(i0), x.At(i1), y.At(i1), x.At(i2), y.At(i2), u);
    };
    const auto last = static_cast<std::int32_t>(n);
    // With last = 54, 55.99 still uses points 52, 53 and 54. Above the table the window becomes 0,
    // 53 and 54, and below it 0, 1 and 54.
    EXPECT_EQ(color.ChromaFromUCS(55.99L), window(last - 2, last - 1, last, 55.99L));
    EXPECT_EQ(color.ChromaFromUCS(56), window(0, last - 1, last, 56));
    EXPECT_EQ(color.ChromaFromUCS(-0.5L), window(0, 1, last, -0.5L));
}

TEST(QivColorUCS, LightnessWindows) {
    const QivColor& color = Color();
    const QivVector& x = color.LightnessMapped();
    const QivVector& y = color.LightnessValues();
    auto window = [&](std::int32_t i0, std::int32_t i1, std::int32_t i2, long double u) {
        return Interpolate3(x.At(i0), y.At(i0), x.At(i1), y.At(i1), x.At(i2), y.At(i2), u);
    };
    // The window centres on the nearest index: 50.2 centres on 50, while 50.5 rounds up to 51 and
    // the largest value below it to 50.
    EXPECT_EQ(color.LightnessFromUCS(50.2L), window(49, 50, 51, 50.2L));
    EXPECT_EQ(color.LightnessFromUCS(50.7L), window(50, 51, 52, 50.7L));
    EXPECT_EQ(color.LightnessFromUCS(50.5L), window(50, 51, 52, 50.5L));
    EXPECT_EQ(color.LightnessFromUCS(std::nextafter(50.5L, 0.0L)),
              window(49, 50, 51, std::nextafter(50.5L, 0.0L)));
    // Near the ends the window is pinned inside the table. Beyond them it pairs point 0 with the
    // two points at that end, or the first two points with the last.
    EXPECT_EQ(color.LightnessFromUCS(0.2L), window(0, 1, 2, 0.2L));
    EXPECT_EQ(color.LightnessFromUCS(100.9L), window(98, 99, 100, 100.9L));
    EXPECT_EQ(color.LightnessFromUCS(101), window(0, 99, 100, 101));
    EXPECT_EQ(color.LightnessFromUCS(-1), window(0, 1, 100, -1));
}

TEST(QivColorUCS, InverseMapsUndoTheForwardMaps) {
    const QivColor& color = Color();
    for (long double l = 0; l <= 100; l += 2.5L)
        EXPECT_LD_NEAR(color.LightnessFromUCS(color.UCSLightness(l)), l, 1e-3L) << l;
    for (long double c = 0; c <= 146; c += 3.25L)
        EXPECT_LD_NEAR(color.ChromaFromUCS(color.UCSChroma(c)), c, 1e-3L) << c;
    for (const long double c : {0.3L, 10.0L, 50.5L, 100.0L, 146.4L})
        for (long double h = 5; h < 360; h += 7.5L)
            EXPECT_LD_NEAR(color.HueFromUCS(color.UCSHue(h, c), c), h, 0.05L) << c << "/" << h;
}

TEST(QivColorUCS, HueOutsideTheRowsIsZero) {
    const QivColor& color = Color();
    // A chroma beyond the last row, 146, or below 0 has no row, and the inverse returns hue 0
    // instead of failing.
    EXPECT_EQ(color.HueFromUCS(200, 147), 0.0L);
    EXPECT_EQ(color.HueFromUCS(200, 1000), 0.0L);
    EXPECT_EQ(color.HueFromUCS(200, -0.001L), 0.0L);
    EXPECT_NE(color.HueFromUCS(200, 146.99L), 0.0L);
}

TEST(QivColorUCS, HueNearZeroMayLeaveTheCircle) {
    const QivColor& color = Color();
    // Hue 0 at UCS chroma 30 inverts to about −0.036, just below the circle.
    const long double h = color.HueFromUCS(0, color.ChromaFromUCS(30));
    EXPECT_LD_NEAR(h, -0.036L, 0.001L);
    // The colour is still the one of hue 360 - 0.036.
    ColorTriple viaUCS{}, viaLCH{};
    color.ToRGB({50, 30, 0}, viaUCS, ColorSpace::UCS);
    // The same colour through LCH with hue 360 − 0.036 gives the same RGB to 1e-9, so the negative
    // hue is harmless.
    color.ToRGB({color.LightnessFromUCS(50), color.ChromaFromUCS(30), 360 + h}, viaLCH,
                ColorSpace::LCH);
    for (int k = 0; k < 3; ++k)
        EXPECT_LD_NEAR(viaUCS[k], viaLCH[k], 1e-9L);
}

// The background thread and the editor convert through one QivColor at once.
TEST(QivColorUCS, TwoThreadsGetTheSequentialResults) {
    // One plane of 64 by 64 colours at a fixed lightness, with chroma 0 to 55 and hue 0 to 360.
    auto plane = [](long double lightness) {
        std::vector<ColorTriple> out;
        for (int i = 0; i < 64; ++i)
            for (int j = 0; j < 64; ++j) {
                ColorTriple rgb{};
                Color().ToRGB({lightness, i * 55.0L / 63, j * 360.0L / 63}, rgb, ColorSpace::UCS);
                out.push_back(rgb);
            }
        return out;
    };
    // Computed one after the other first, as the reference for the concurrent run.
    const auto first = plane(40);
    const auto second = plane(75);
    std::vector<ColorTriple> a, b;
    std::thread ta([&] { a = plane(40); });
    std::thread tb([&] { b = plane(75); });
    ta.join();
    tb.join();
    // Exact equality: concurrent calls on the shared object must not disturb each other's results.
    EXPECT_EQ(a, first);
    EXPECT_EQ(b, second);
}

}  // namespace
