/*
 * Tests RenderGradient, which fills a 256 by 256 pixel matrix with one plane of a colour space.
 * One channel is fixed, the lower-numbered free channel runs down the rows and the other across
 * the columns. Each component is clamped to 0..255 and rounded by QivGradientByte. A pixel whose
 * conversion fails is left black while the rest is drawn, and a bad channel or too small a plane
 * is refused with QivError.
 */
#include "mapping/QivGradient.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "base/QivBitmap.h"
#include "math/QivError.h"
#include "math/QivMatrix.h"

namespace {

// One default-constructed QivColor, made on first use and shared by every test.
const QivColor& Color() {
    static const QivColor color;
    return color;
}

// bitmap is declared before pixels, so it is built first and the matrix can be made over it.
struct Plane {
    QivBitmap bitmap{256, 256};
    QivMatrix pixels{bitmap};

    // Red, green, blue of pixel (row, column).
    std::array<int, 3> At(int row, int column) const {
        const QivPixel& p = pixels.AtPixel(row, column);
        return {p.r, p.g, p.b};
    }
};

// The ranges come from GetChannelRanges for the space; for RGB they put row i and column j on
// components i and j, as the first test checks.
QivGradientRequest Request(ColorSpace space, std::int32_t fixedChannel, long double fixedValue) {
    QivGradientRequest request;
    Color().GetChannelRanges(request.ranges, space);
    request.space = static_cast<std::int32_t>(space);
    request.fixedChannel = fixedChannel;
    request.fixedValue = fixedValue;
    return request;
}

TEST(QivGradient, RgbWithRedFixedRunsGreenDownAndBlueAcross) {
    Plane plane;
    RenderGradient(plane.pixels, Request(ColorSpace::RGB, 0, 255.0L), Color());
    for (int i = 0; i < 256; ++i) {
        for (int j = 0; j < 256; ++j) {
            ASSERT_EQ(plane.At(i, j), (std::array<int, 3>{255, i, j})) << i << ", " << j;
        }
    }
}

TEST(QivGradient, TheLowerNumberedFreeChannelFollowsTheRows) {
    struct Case {
        std::int32_t fixed;
        std::array<int, 3> at37;  // pixel (row 3, column 7)
    };
    for (const Case& c : {Case{1, {3, 100, 7}}, Case{2, {3, 7, 100}}}) {
        Plane plane;
        RenderGradient(plane.pixels, Request(ColorSpace::RGB, c.fixed, 100.0L), Color());
        EXPECT_EQ(plane.At(3, 7), c.at37) << "fixed channel " << c.fixed;
    }
}

// Half rounds up (0.5 to 1, 254.5 to 255), NaN and negative zero give 0, and anything past 255,
// even 1e4000L, gives 255.
TEST(QivGradient, ComponentsAreClampedThenRounded) {
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    const struct {
        long double value;
        int byte;
    } cases[] = {{-3.2L, 0}, {260.0L, 255}, {nan, 0},       {-0.0L, 0},    {0.49L, 0},
                 {0.5L, 1},  {254.5L, 255}, {254.49L, 254}, {255.0L, 255}, {1e4000L, 255}};
    for (const auto& c : cases) {
        EXPECT_EQ(QivGradientByte(c.value), c.byte) << static_cast<double>(c.value);
    }
}

TEST(QivGradient, OutOfGamutColoursOfAPlaneAreClamped) {
    // HSI with hue 0: saturation down, intensity across. (0, 100, 100) is
    // (425, 170, 170); at intensity 25/2.55 green and blue fall below 0.
    Plane plane;
    RenderGradient(plane.pixels, Request(ColorSpace::HSI, 0, 0.0L), Color());
    EXPECT_EQ(plane.At(255, 255), (std::array<int, 3>{255, 170, 170}));
    EXPECT_EQ(plane.At(255, 25), (std::array<int, 3>{195, 0, 0}));
    EXPECT_EQ(plane.At(0, 0), (std::array<int, 3>{0, 0, 0}));
}

TEST(QivGradient, APixelWhoseConversionFailsIsBlackAndTheRestIsDrawn) {
    // X runs down to the largest value: beyond about a third of it the
    // inverse matrix overflows, so the lower rows fail while the upper rows
    // are still drawn, out of gamut and clamped.
    Plane plane;
    QivGradientRequest request = Request(ColorSpace::XYZ, 1, 0.5L);
    request.ranges[1] = LDBL_MAX;
    ASSERT_NO_THROW(RenderGradient(plane.pixels, request, Color()));
    // Row 50 still converts and is clamped, while rows 200 and 255 fail and stay black.
    EXPECT_EQ(plane.At(50, 0), (std::array<int, 3>{255, 0, 255}));
    EXPECT_EQ(plane.At(255, 0), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(plane.At(200, 128), (std::array<int, 3>{0, 0, 0}));
    // Row 0, column 0 puts both free channels at zero, so that pixel must equal the direct
    // conversion of (0, 0.5, 0) through the same byte rule.
    ColorTriple rgb;
    Color().ToRGB({0.0L, 0.5L, 0.0L}, rgb, ColorSpace::XYZ);
    EXPECT_EQ(plane.At(0, 0), (std::array<int, 3>{QivGradientByte(rgb[0]), QivGradientByte(rgb[1]),
                                                  QivGradientByte(rgb[2])}));
}

TEST(QivGradient, RefusesABadChannelOrASmallPlane) {
    Plane plane;
    // Channel 3 is past the last of the three channels.
    EXPECT_THROW(RenderGradient(plane.pixels, Request(ColorSpace::RGB, 3, 0.0L), Color()),
                 QivError);
    // One column short of the 256 the plane needs.
    QivBitmap small(255, 256);
    QivMatrix pixels(small);
    EXPECT_THROW(RenderGradient(pixels, Request(ColorSpace::RGB, 0, 0.0L), Color()), QivError);
}

}  // namespace
