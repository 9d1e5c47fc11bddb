/*
 * Tests QivColor's conversions between RGB on 0 to 255 and the other spaces. Each direction is
 * checked against tables of reference values. The tests cover greys with exactly zero chroma and
 * hue, unclamped out-of-gamut results, channel ranges, the BT.709 matrices with their white, the
 * pure power-law transfer curve, integer round trips, and arithmetic errors that leave the output
 * as it was. One static QivColor serves all tests.
 */
#include "color/QivColor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "LongDoubleNear.h"
#include "math/QivError.h"

namespace {

const QivColor& Color() {
    static const QivColor color;
    return color;
}

std::string Describe(const ColorTriple& t) {
    std::ostringstream text;
    text << '(' << t[0] << ", " << t[1] << ", " << t[2] << ')';
    return text.str();
}

void ExpectNear(const ColorTriple& actual, const ColorTriple& expected, long double tolerance,
                const std::string& what) {
    for (int c = 0; c < 3; ++c) {
        EXPECT_LD_NEAR(actual[c], expected[c], tolerance)
            << what << " channel " << c << " got " << Describe(actual);
    }
}

struct Case {
    ColorTriple input;
    ColorSpace space;
    ColorTriple expected;
    long double tolerance;
};

// Figures quoted to four decimals carry a rounding of 5e-5.
constexpr long double kFourDecimals = 1e-4L;
// For results built from simple fractions and exact arithmetic.
constexpr long double kTight = 1e-12L;

// Worked example, the orange brown in HSB: hue = 60 × (100 − 50) / (200 − 50) = 20, saturation =
// 150 / 200 = 75 and brightness = 200 / 255 = 78.4314. HSI intensity is the channel mean, so red
// gives 100 / 3. HWB uses hue 360 to mark no hue, and a grey's blackness is 100 − whiteness: 127 /
// 255 for 128.
const std::vector<Case> kFromRGB = {
    // White.
    {{255, 255, 255}, ColorSpace::XYZ, {0.95L, 1.0L, 1.09L}, kTight},
    {{255, 255, 255}, ColorSpace::LAB, {100, 0, 0}, kTight},
    {{255, 255, 255}, ColorSpace::LCH, {100, 0, 0}, 1e-9L},
    {{255, 255, 255}, ColorSpace::HSB, {0, 0, 100}, kTight},
    {{255, 255, 255}, ColorSpace::HLS, {0, 100, 0}, kTight},
    {{255, 255, 255}, ColorSpace::HWB, {360, 100, 0}, kTight},
    {{255, 255, 255}, ColorSpace::HSI, {0, 0, 100}, kTight},
    // Pure red.
    {{255, 0, 0}, ColorSpace::LAB, {53.1921L, 80.0986L, 67.1746L}, kFourDecimals},
    {{255, 0, 0}, ColorSpace::LCH, {53.1921L, 104.5381L, 39.9849L}, kFourDecimals},
    {{255, 0, 0}, ColorSpace::HSB, {0, 100, 100}, kTight},
    {{255, 0, 0}, ColorSpace::HLS, {0, 50, 100}, kTight},
    {{255, 0, 0}, ColorSpace::HWB, {0, 0, 0}, kTight},
    {{255, 0, 0}, ColorSpace::HSI, {0, 100, 100.0L / 3.0L}, kTight},
    // An orange brown.
    {{200, 100, 50}, ColorSpace::HSB, {20, 75, 78.4314L}, kFourDecimals},
    {{200, 100, 50}, ColorSpace::HLS, {20, 49.0196L, 60}, kFourDecimals},
    {{200, 100, 50}, ColorSpace::HWB, {20, 19.6078L, 21.5686L}, kFourDecimals},
    {{200, 100, 50}, ColorSpace::HSI, {19.1066L, 51.8775L, 45.7516L}, kFourDecimals},
    {{200, 100, 50}, ColorSpace::LAB, {53.4917L, 36.8977L, 47.4595L}, kFourDecimals},
    // Black.
    {{0, 0, 0}, ColorSpace::HSI, {0, 0, 0}, 0},
    {{0, 0, 0}, ColorSpace::HSB, {0, 0, 0}, 0},
    {{0, 0, 0}, ColorSpace::HLS, {0, 0, 0}, 0},
    {{0, 0, 0}, ColorSpace::HWB, {360, 0, 100}, 0},
    {{0, 0, 0}, ColorSpace::XYZ, {0, 0, 0}, 0},
    {{0, 0, 0}, ColorSpace::LAB, {0, 0, 0}, 0},
    {{0, 0, 0}, ColorSpace::LCH, {0, 0, 0}, 0},
    // Greys have hue 0, or the no-hue marker 360 in HWB.
    {{128, 128, 128}, ColorSpace::HSB, {0, 0, 100 * 128 / 255.0L}, kTight},
    {{128, 128, 128}, ColorSpace::HLS, {0, 100 * 128 / 255.0L, 0}, kTight},
    {{128, 128, 128}, ColorSpace::HWB, {360, 100 * 128 / 255.0L, 100 * 127 / 255.0L}, kTight},
    {{128, 128, 128}, ColorSpace::HSI, {0, 0, 100 * 128 / 255.0L}, kTight},
    {{77, 77, 77}, ColorSpace::RGB, {77, 77, 77}, 0},
    // Inputs outside 0..255 are accepted as they are.
    {{300, -20, 0.5L}, ColorSpace::RGB, {300, -20, 0.5L}, 0},
};

TEST(QivColorFromRGB, MatchesReferenceValues) {
    for (const Case& c : kFromRGB) {
        // Every channel starts at −1, so a channel the conversion fails to write shows up.
        ColorTriple out{-1, -1, -1};
        Color().FromRGB(c.input, out, c.space);
        ExpectNear(out, c.expected, c.tolerance,
                   Describe(c.input) + " to space " + std::to_string(static_cast<int>(c.space)));
    }
}

// A grey reaches white-relative X, Y and Z as three equal values, whatever
// the rounding of the matrix, so a* and b* come out exactly 0 and chroma and
// hue with them, on any processor. Coming back, LAB and LCH give three equal
// channels again; UCS interpolates its inverse and only comes near.
TEST(QivColorGreys, EveryGreyHasNoChromaAndHueZero) {
    const struct {
        ColorSpace space;
        long double backTolerance;
        bool backIsGrey;
    } spaces[] = {
        {ColorSpace::LAB, 1e-4L, true},
        {ColorSpace::LCH, 1e-4L, true},
        {ColorSpace::UCS, 0.05L, false},
    };
    for (const auto& s : spaces) {
        for (int v = 0; v <= 255; ++v) {
            const auto grey = static_cast<long double>(v);
            ColorTriple value{-1, -1, -1}, back{};
            // Each grey from 0 to 255 goes out to the space and back.
            Color().FromRGB({grey, grey, grey}, value, s.space);
            // a* and b* in LAB, chroma and hue in LCH and UCS.
            EXPECT_EQ(value[1], 0.0L) << "space " << static_cast<int>(s.space) << " grey " << v;
            EXPECT_EQ(value[2], 0.0L) << "space " << static_cast<int>(s.space) << " grey " << v;
            Color().ToRGB(value, back, s.space);
            for (int c = 0; c < 3; ++c) {
                EXPECT_LD_NEAR(back[c], grey, s.backTolerance)
                    << "space " << static_cast<int>(s.space) << " grey " << v;
            }
            if (s.backIsGrey) {
                EXPECT_TRUE(back[0] == back[1] && back[1] == back[2])
                    << "space " << static_cast<int>(s.space) << " grey " << v << " back "
                    << Describe(back);
            }
        }
    }
}

// A colour apart from a grey only beyond the twelve digits the editor shows
// has no hue either; one the editor can tell from a grey keeps its own.
TEST(QivColorGreys, NearGreysBelowTheChromaToleranceHaveHueZero) {
    const struct {
        ColorTriple rgb;
        bool hasHue;
    } cases[] = {
        {{128, 128, 128.0000000001L}, false},
        {{10, 10.00000000001L, 10}, false},
        {{255, 254.9999999999L, 255}, false},
        {{128, 128, 128.000000001L}, true},
        {{0, 1, 1}, true},
    };
    for (const auto& c : cases) {
        ColorTriple lch{}, ucs{};
        Color().FromRGB(c.rgb, lch, ColorSpace::LCH);
        Color().FromRGB(c.rgb, ucs, ColorSpace::UCS);
        // The chroma stays positive; only the hue is zeroed, and only while the chroma is at or
        // below kGreyChroma.
        EXPECT_GT(lch[1], 0.0L) << Describe(c.rgb);
        EXPECT_EQ(lch[1] > QivColor::kGreyChroma, c.hasHue) << Describe(c.rgb);
        EXPECT_EQ(lch[2] != 0.0L, c.hasHue) << Describe(c.rgb) << " LCH hue " << lch[2];
        EXPECT_EQ(ucs[2] != 0.0L, c.hasHue) << Describe(c.rgb) << " UCS hue " << ucs[2];
    }
}

// HSI does not clamp: intensity 100 keeps the channel mean at 255, giving 425, 170 and 170. HWB's
// grey is 255 × (1 − blackness), 204 for blackness 20. For whiteness 70 and blackness 60 the same
// rule gives 255 × 0.4 = 102.
const std::vector<Case> kToRGB = {
    // Out of gamut: nothing is clamped.
    {{0, 100, 100}, ColorSpace::HSI, {425, 170, 170}, kTight},
    // The no-hue marker gives the grey of whiteness and blackness.
    {{360, 30, 20}, ColorSpace::HWB, {204, 204, 204}, kTight},
    {{400, 30, 20}, ColorSpace::HWB, {204, 204, 204}, kTight},
    // Hue wraps: 360 and above are hue 0 in HSB; HLS takes one turn each way.
    {{0, 100, 100}, ColorSpace::HSB, {255, 0, 0}, kTight},
    {{360, 100, 100}, ColorSpace::HSB, {255, 0, 0}, kTight},
    {{400, 100, 100}, ColorSpace::HSB, {255, 0, 0}, kTight},
    {{330, 50, 100}, ColorSpace::HLS, {255, 0, 127.5L}, kTight},
    {{-30, 50, 100}, ColorSpace::HLS, {255, 0, 127.5L}, kTight},
    {{360, 50, 100}, ColorSpace::HLS, {255, 0, 0}, kTight},
    {{0, 50, 100}, ColorSpace::HLS, {255, 0, 0}, kTight},
    // A typed negative hue is brought into [0, 360) first.
    {{330, 100, 100}, ColorSpace::HSB, {255, 0, 127.5L}, kTight},
    {{-30, 100, 100}, ColorSpace::HSB, {255, 0, 127.5L}, kTight},
    {{-390, 100, 100}, ColorSpace::HSB, {255, 0, 127.5L}, kTight},
    {{-360, 100, 100}, ColorSpace::HSB, {255, 0, 0}, kTight},
    {{330, 0, 0}, ColorSpace::HWB, {255, 0, 127.5L}, kTight},
    {{-30, 0, 0}, ColorSpace::HWB, {255, 0, 127.5L}, kTight},
    {{-720, 0, 0}, ColorSpace::HWB, {255, 0, 0}, kTight},
    // The sextants of HSB and HWB.
    {{60, 100, 100}, ColorSpace::HSB, {255, 255, 0}, kTight},
    {{180, 50, 100}, ColorSpace::HSB, {127.5L, 255, 255}, kTight},
    {{270, 100, 100}, ColorSpace::HSB, {127.5L, 0, 255}, kTight},
    {{90, 0, 0}, ColorSpace::HWB, {127.5L, 255, 0}, kTight},
    {{210, 20, 0}, ColorSpace::HWB, {51, 153, 255}, kTight},
    {{300, 0, 50}, ColorSpace::HWB, {127.5L, 0, 127.5L}, kTight},
    // Whiteness plus blackness above 100 is used as it stands.
    {{360, 70, 60}, ColorSpace::HWB, {102, 102, 102}, kTight},
    // Black in LAB compresses to exactly 0.
    {{0, 0, 0}, ColorSpace::LAB, {0, 0, 0}, 0},
    {{0, 0, 0}, ColorSpace::HSI, {0, 0, 0}, 0},
    {{100, 0, 0}, ColorSpace::LCH, {255, 255, 255}, 1e-9L},
    {{0.95L, 1.0L, 1.09L}, ColorSpace::XYZ, {255, 255, 255}, 1e-9L},
};

TEST(QivColorToRGB, MatchesReferenceValues) {
    for (const Case& c : kToRGB) {
        ColorTriple out{-1, -1, -1};
        Color().ToRGB(c.input, out, c.space);
        ExpectNear(out, c.expected, c.tolerance,
                   Describe(c.input) + " from space " + std::to_string(static_cast<int>(c.space)));
    }
}

TEST(QivColorToRGB, XYZOutsideTheGamutIsNotClamped) {
    ColorTriple rgb{};
    // X = 1 lies beyond the white's X of 0.95, so red comes out at 277.56.
    Color().ToRGB({1, 1, 1}, rgb, ColorSpace::XYZ);
    EXPECT_LD_NEAR(rgb[0], 277.56L, 0.005L);
    EXPECT_GT(rgb[0], 255.0L);
}

TEST(QivColorToRGB, NegativeLinearLightCompressesToZero) {
    // Pure X lies outside the gamut: green comes out of T^-1 negative.
    ColorTriple rgb{};
    Color().ToRGB({0.5L, 0, 0}, rgb, ColorSpace::XYZ);
    EXPECT_GT(rgb[0], 0.0L);
    EXPECT_EQ(rgb[1], 0.0L);
}

TEST(QivColor, UnknownSpaceLeavesOutputUntouched) {
    // None of these ids names a space; output and ranges must stay exactly as given.
    for (const auto id : {-1, 9, 100}) {
        const auto space = static_cast<ColorSpace>(id);
        ColorTriple out{1, 2, 3};
        Color().FromRGB({10, 20, 30}, out, space);
        EXPECT_EQ(out, (ColorTriple{1, 2, 3})) << id;
        Color().ToRGB({10, 20, 30}, out, space);
        EXPECT_EQ(out, (ColorTriple{1, 2, 3})) << id;
        ChannelRanges ranges{1, 2, 3, 4, 5, 6};
        Color().GetChannelRanges(ranges, space);
        EXPECT_EQ(ranges, (ChannelRanges{1, 2, 3, 4, 5, 6})) << id;
    }
}

TEST(QivColor, ChannelRanges) {
    // Each entry holds a minimum and a maximum per channel. XYZ's maxima are the white, and UCS
    // reaches 101 in lightness and 55 in chroma.
    const std::vector<std::pair<ColorSpace, ChannelRanges>> cases = {
        {ColorSpace::RGB, {0, 255, 0, 255, 0, 255}},
        {ColorSpace::HSB, {0, 360, 0, 100, 0, 100}},
        {ColorSpace::HLS, {0, 360, 0, 100, 0, 100}},
        {ColorSpace::HWB, {0, 360, 0, 100, 0, 100}},
        {ColorSpace::HSI, {0, 360, 0, 100, 0, 100}},
        {ColorSpace::XYZ, {0, 0.95L, 0, 1, 0, 1.09L}},
        {ColorSpace::LAB, {0, 100, -86.2L, 98.3L, -107.9L, 94.6L}},
        {ColorSpace::LCH, {0, 100, 0, 146, 0, 360}},
        {ColorSpace::UCS, {0, 101, 0, 55, 0, 360}},
    };
    for (const auto& [space, expected] : cases) {
        ChannelRanges ranges{};
        Color().GetChannelRanges(ranges, space);
        EXPECT_EQ(ranges, expected) << static_cast<int>(space);
    }
}

// The LAB ranges are the extremes of the RGB cube, rounded outward.
TEST(QivColor, LABRangesHoldEveryRGBCorner) {
    ChannelRanges ranges{};
    Color().GetChannelRanges(ranges, ColorSpace::LAB);
    long double aMin = 0, aMax = 0, bMin = 0, bMax = 0;
    // Bit 0 of corner selects red, bit 1 green and bit 2 blue, so the loop visits all eight cube
    // corners.
    for (int corner = 0; corner < 8; ++corner) {
        ColorTriple lab{};
        Color().FromRGB({corner & 1 ? 255.0L : 0, corner & 2 ? 255.0L : 0, corner & 4 ? 255.0L : 0},
                        lab, ColorSpace::LAB);
        aMin = std::min(aMin, lab[1]);
        aMax = std::max(aMax, lab[1]);
        bMin = std::min(bMin, lab[2]);
        bMax = std::max(bMax, lab[2]);
    }
    EXPECT_LD_NEAR(aMin, -86.14L, 0.01L);
    EXPECT_LD_NEAR(aMax, 98.29L, 0.01L);
    EXPECT_LD_NEAR(bMin, -107.84L, 0.01L);
    EXPECT_LD_NEAR(bMax, 94.50L, 0.01L);
    // Entries 2 and 3 bound a*, entries 4 and 5 bound b*.
    EXPECT_LE(ranges[2], aMin);
    EXPECT_GE(ranges[3], aMax);
    EXPECT_LE(ranges[4], bMin);
    EXPECT_GE(ranges[5], bMax);
}

TEST(QivColor, MatricesMatchBT709AndWhite) {
    const QivColor::Matrix3 t = {{{0.411588L, 0.357756L, 0.180656L},
                                  {0.212225L, 0.715513L, 0.072262L},
                                  {0.019293L, 0.119252L, 0.951455L}}};
    const QivColor::Matrix3 tInverse = {{{3.247294L, -1.540383L, -0.499584L},
                                         {-0.968778L, 1.875065L, 0.041535L},
                                         {0.055576L, -0.203779L, 1.055947L}}};
    const auto& actual = Color().RGBToXYZMatrix();
    const auto& actualInverse = Color().XYZToRGBMatrix();
    const long double white[3] = {0.95L, 1.0L, 1.09L};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_LD_NEAR(actual[i][k], t[i][k], 6e-7L) << i << "," << k;
            EXPECT_LD_NEAR(actualInverse[i][k], tInverse[i][k], 6e-7L) << i << "," << k;
            long double product = 0;
            for (int j = 0; j < 3; ++j)
                product += actual[i][j] * actualInverse[j][k];
            // The two matrices are inverses of each other to 1e-17.
            EXPECT_LD_NEAR(product, i == k ? 1.0L : 0.0L, 1e-17L) << i << "," << k;
        }
        // Each row sums to the white's component, so RGB white maps exactly to XYZ white.
        EXPECT_LD_NEAR(actual[i][0] + actual[i][1] + actual[i][2], white[i], 1e-18L) << i;
    }
}

TEST(QivColor, TransferCurveIsAPurePowerLaw) {
    const QivColor& color = Color();
    // Expand is (v / 255)^(1 / 0.45) and Compress is 255 x^0.45, and both give 0 for values at or
    // below 0.
    EXPECT_EQ(color.Expand(0), 0.0L);
    EXPECT_EQ(color.Expand(-5), 0.0L);
    EXPECT_LD_NEAR(color.Expand(255), 1.0L, 1e-18L);
    EXPECT_LD_NEAR(color.Expand(127.5L), std::pow(0.5L, 1 / 0.45L), 1e-18L);
    EXPECT_EQ(color.Compress(0), 0.0L);
    EXPECT_EQ(color.Compress(-0.25L), 0.0L);
    EXPECT_LD_NEAR(color.Compress(0.5L), 255 * std::pow(0.5L, 0.45L), 1e-15L);
    // No linear toe: the slope at black is infinite, the first step is large.
    EXPECT_LD_NEAR(color.Compress(1e-6L), 255 * std::pow(1e-6L, 0.45L), 1e-15L);
    // 255 × (1e-6)^0.45 is about 255 × 0.002, roughly 0.51.
    EXPECT_GT(color.Compress(1e-6L), 0.5L);
}

// Every integer colour of a lattice that reaches 0 and 255 in each channel.
std::vector<ColorTriple> Lattice() {
    std::vector<long double> levels = {1, 254};
    for (int v = 0; v <= 255; v += 15)
        levels.push_back(v);
    std::vector<ColorTriple> colours;
    for (const long double r : levels)
        for (const long double g : levels)
            for (const long double b : levels)
                colours.push_back({r, g, b});
    return colours;
}

TEST(QivColor, RoundTripsOfIntegerColours) {
    const std::vector<ColorTriple> colours = Lattice();
    // UCS is left out, for its inverse is interpolated and is only held to within 4.
    for (const auto space : {ColorSpace::RGB, ColorSpace::HSB, ColorSpace::HLS, ColorSpace::HWB,
                             ColorSpace::HSI, ColorSpace::XYZ, ColorSpace::LAB, ColorSpace::LCH}) {
        long double worst = 0;
        for (const ColorTriple& rgb : colours) {
            ColorTriple value{}, back{};
            Color().FromRGB(rgb, value, space);
            Color().ToRGB(value, back, space);
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::fabs(back[c] - rgb[c]));
        }
        EXPECT_LT(worst, 1e-4L) << "space " << static_cast<int>(space);
    }
}

// Compression takes a faster road than the library power; over an XYZ
// gradient plane it gives the library's values and the same bytes. Both
// powers are a few ulp from the true one, and the library's last bits depend
// on the processor's x87 unit: 8 eps relative leaves room for both.
TEST(QivColor, XYZPlaneMatchesTheLibraryPower) {
    const auto& inverse = Color().XYZToRGBMatrix();
    // Clamps to 0 to 255 and rounds half up, the way a value becomes a byte.
    auto toByte = [](long double v) {
        return static_cast<int>(std::floor(std::clamp(v, 0.0L, 255.0L) + 0.5L));
    };
    for (int i = 0; i < 256; i += 2) {
        for (int j = 1; j < 256; j += 2) {
            // X is fixed at half the white's 0.95, while Y and Z sweep up to the white's 1 and
            // 1.09.
            const ColorTriple xyz = {0.475L, i * (1.0L / 255), j * (1.09L / 255)};
            ColorTriple rgb{};
            Color().ToRGB(xyz, rgb, ColorSpace::XYZ);
            for (int c = 0; c < 3; ++c) {
                const long double linear =
                    inverse[c][0] * xyz[0] + inverse[c][1] * xyz[1] + inverse[c][2] * xyz[2];
                // The reference uses std::pow on the same linear value, with 0 at or below zero as
                // Compress gives.
                const long double expected = linear > 0 ? 255 * std::pow(linear, 0.45L) : 0;
                ASSERT_LD_NEAR(rgb[c], expected,
                               8 * std::numeric_limits<long double>::epsilon() * expected)
                    << i << "," << j;
                ASSERT_EQ(toByte(rgb[c]), toByte(expected)) << i << "," << j;
            }
        }
    }
}

TEST(QivColor, NonFiniteInputIsAnArithmeticError) {
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    const long double inf = std::numeric_limits<long double>::infinity();
    for (const auto space : {ColorSpace::HSB, ColorSpace::XYZ, ColorSpace::UCS}) {
        ColorTriple out{1, 2, 3};
        EXPECT_THROW(Color().ToRGB({nan, 50, 50}, out, space), QivArithmeticError);
        EXPECT_THROW(Color().ToRGB({10, inf, 50}, out, space), QivArithmeticError);
        EXPECT_THROW(Color().FromRGB({10, 20, -inf}, out, space), QivArithmeticError);
        // A conversion that throws leaves its output untouched.
        EXPECT_EQ(out, (ColorTriple{1, 2, 3}));
    }
}

TEST(QivColor, DivisionByZeroIsAnArithmeticErrorAndLeavesOutput) {
    // A brightest channel of 0 above a negative one: saturation divides by 0.
    ColorTriple out{1, 2, 3};
    try {
        Color().RGBToHSB({0, -10, -20}, out);
        FAIL() << "no error";
    } catch (const QivArithmeticError& e) {
        // The exact text of the error is part of what is tested.
        EXPECT_STREQ(e.what(), "Floating point division by zero");
    }
    EXPECT_EQ(out, (ColorTriple{1, 2, 3}));
}

TEST(QivColor, FlagsRaisedBeforeDoNotFailAConversion) {
    // A flag raised before the call must not be taken as the conversion's own error.
    std::feraiseexcept(FE_DIVBYZERO);
    ColorTriple out{};
    EXPECT_NO_THROW(Color().ToRGB({50, 20, 30}, out, ColorSpace::LAB));
    // The conversion also leaves the earlier flag standing rather than clearing it.
    EXPECT_TRUE(std::fetestexcept(FE_DIVBYZERO));
    // Cleared so that later tests start with no flags raised.
    std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace
