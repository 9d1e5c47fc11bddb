/*
 * Tests the level dialog's gamma helpers: where the gamma marker sits between a minimum and a
 * maximum, how a marker position turns back into a gamma, and how a gamma is written as text.
 * GammaFromMarker is checked as the inverse of GammaMarkerPosition across many positions.
 */
#include "levels/QivGamma.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct MarkerCase {
    long double gamma;
    std::int32_t minimum;
    std::int32_t maximum;
    std::int32_t position;
};

TEST(GammaMarkerPosition, SitsBetweenMinimumAndMaximum) {
    // Expected positions follow minimum + (maximum - minimum) * 0.5^gamma, rounded: gamma 2
    // between 0 and 255 gives 63.75, so 64, and gamma 0.01 gives 253.2, so 253.
    const MarkerCase cases[] = {
        {1.0L, 0, 255, 128},  // 127.5 rounds up
        {2.0L, 0, 255, 64},   // 63.75
        {0.5L, 0, 255, 180},  // 180.3
        {1.0L, 10, 110, 60},
        {1.0L, 200, 100, 150},  // a minimum above the maximum is allowed
        {9.99L, 0, 255, 0},
        {0.01L, 0, 255, 253},
        {0.0099L, 100, 200, 0},  // below 0.01 the marker goes to 0
        {-3.0L, 100, 200, 0},
        {std::numeric_limits<long double>::quiet_NaN(), 100, 200, 0},
        {1.0L, -2147483647, 2147483647, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GammaMarkerPosition(c.gamma, c.minimum, c.maximum), c.position)
            << "gamma " << static_cast<double>(c.gamma) << " between " << c.minimum << " and "
            << c.maximum;
    }
}

TEST(GammaFromMarker, InvertsTheMarkerPosition) {
    const auto gamma = GammaFromMarker(64, 0, 255);
    ASSERT_TRUE(gamma.has_value());
    // The gamma that puts the marker at 64 is log(64/255)/log(0.5), about 1.994.
    EXPECT_NEAR(static_cast<double>(*gamma), std::log(64.0 / 255.0) / std::log(0.5), 1e-15);
    EXPECT_EQ(QivFormatGamma(*gamma), "1.99");
    // Each interior position, turned into a gamma and back, lands on itself.
    for (std::int32_t v = 11; v < 200; v += 7) {
        const auto g = GammaFromMarker(v, 10, 200);
        ASSERT_TRUE(g.has_value());
        EXPECT_EQ(GammaMarkerPosition(*g, 10, 200), v);
    }
    // 128 is the exact midpoint of 1 and 255, so the gamma is exactly 1.
    EXPECT_EQ(*GammaFromMarker(128, 1, 255), 1.0L);
}

TEST(GammaFromMarker, UndefinedOnAndBeyondTheBounds) {
    EXPECT_FALSE(GammaFromMarker(0, 0, 255).has_value());
    EXPECT_FALSE(GammaFromMarker(255, 0, 255).has_value());
    EXPECT_FALSE(GammaFromMarker(5, 10, 200).has_value());
    // Reversed bounds give no gamma, though GammaMarkerPosition accepts them.
    EXPECT_FALSE(GammaFromMarker(100, 200, 10).has_value());
}

TEST(QivFormatGamma, ThreeSignificantDigitsThenTwoDecimals) {
    const struct {
        long double gamma;
        const char* text;
    } cases[] = {
        {1.0L, "1.00"},       {1.5L, "1.50"},     {1.234L, "1.23"},   {1.235001L, "1.24"},
        {9.999L, "10.00"},    {9.994L, "9.99"},   {12.345L, "12.30"}, {99.96L, "100.00"},
        {1234.5L, "1230.00"}, {0.456L, "0.46"},   {0.0149L, "0.01"},  {0.0L, "0.00"},
        {-0.001L, "0.00"},    {-2.346L, "-2.35"}, {300.0L, "300.00"},
    };
    // 12.345 keeps three significant digits, 12.3, then is padded to two decimals.
    for (const auto& c : cases) {
        EXPECT_EQ(QivFormatGamma(c.gamma), c.text) << static_cast<double>(c.gamma);
    }
    EXPECT_EQ(QivFormatGamma(1.994L, ','), "1,99");
}

}  // namespace
