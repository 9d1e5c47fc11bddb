#include "levels/QivHistograms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "levels/QivGamma.h"
#include "math/QivError.h"

namespace {

// A picture of one row holding the given red, green and blue values.
struct Picture {
    QivBitmap bitmap;
    QivMatrix pixels;

    Picture(const std::vector<std::uint8_t>& red, std::uint8_t green = 0, std::uint8_t blue = 0)
        : bitmap(static_cast<std::int32_t>(red.size()), 1), pixels(bitmap) {
        for (std::size_t x = 0; x < red.size(); ++x) {
            pixels.AtPixel(0, static_cast<std::int32_t>(x)) = {blue, green, red[x]};
        }
    }
};

std::vector<std::uint8_t> Repeat(std::uint8_t value, int times) {
    return std::vector<std::uint8_t>(times, value);
}

std::vector<std::uint8_t> Join(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Height of the black bar in one column of a histogram picture, checking that
// the column is black from there down and silver above.
int DrawnHeight(const QivBitmap& picture, int column) {
    int height = 0;
    for (int y = picture.Height() - 1; y >= 0; --y) {
        const std::uint8_t* p = picture.ScanLine(y) + 3 * column;
        if (p[0] == 0 && p[1] == 0 && p[2] == 0 && height == picture.Height() - 1 - y) {
            ++height;
        } else {
            EXPECT_EQ(p[0], 192);
            EXPECT_EQ(p[1], 192);
            EXPECT_EQ(p[2], 192);
        }
    }
    return height;
}

TEST(QivHistograms, CountsEveryChannelAndTheirSum) {
    QivBitmap bitmap(3, 2);
    QivMatrix pixels(bitmap);
    // blue, green, red
    pixels.AtPixel(0, 0) = {1, 2, 3};
    pixels.AtPixel(0, 1) = {3, 3, 3};
    pixels.AtPixel(0, 2) = {255, 0, 9};
    pixels.AtPixel(1, 0) = {1, 1, 1};
    pixels.AtPixel(1, 1) = {0, 2, 3};
    pixels.AtPixel(1, 2) = {7, 8, 9};
    QivHistograms h;
    std::vector<std::int32_t> rows;
    h.ComputeHistograms(pixels, [&](std::int32_t row) { rows.push_back(row); });
    EXPECT_EQ(rows, (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(h.Count(QivHistograms::kRed, 3), 3);
    EXPECT_EQ(h.Count(QivHistograms::kRed, 9), 2);
    EXPECT_EQ(h.Count(QivHistograms::kGreen, 2), 2);
    EXPECT_EQ(h.Count(QivHistograms::kBlue, 1), 2);
    EXPECT_EQ(h.Count(QivHistograms::kBlue, 255), 1);
    EXPECT_EQ(h.Count(QivHistograms::kSum, 3), 5);
    EXPECT_EQ(h.Count(QivHistograms::kSum, 1), 4);
    std::int64_t total = 0;
    for (int v = 0; v < 256; ++v) {
        total += h.Count(QivHistograms::kSum, v);
    }
    EXPECT_EQ(total, 18);
}

TEST(QivHistograms, SingleValueChannelDrawsOneBarOfTheReferenceHeight) {
    Picture picture(Repeat(77, 50), 200, 0);
    QivHistograms h;
    h.ComputeHistograms(picture.pixels);
    for (const int channel : {QivHistograms::kRed, QivHistograms::kGreen}) {
        EXPECT_EQ(h.ReferenceCount(channel), 50);
        const QivBitmap& drawn = h.Picture(channel);
        ASSERT_EQ(drawn.Width(), 256);
        ASSERT_EQ(drawn.Height(), 120);
        const int value = channel == QivHistograms::kRed ? 77 : 200;
        for (int v = 0; v < 256; ++v) {
            EXPECT_EQ(DrawnHeight(drawn, v), v == value ? 100 : 0) << "column " << v;
        }
    }
}

// Value v of red occurs v + 1 times: no empty value, so the reference is the
// 231st smallest count, 231, and the tallest count 256 draws 111 pixels.
TEST(QivHistograms, ReferenceSitsAtTheNinetiethPercentileOfOccupiedValues) {
    std::vector<std::uint8_t> red;
    for (int v = 0; v < 256; ++v) {
        red = Join(red, Repeat(static_cast<std::uint8_t>(v), v + 1));
    }
    Picture full(red);
    QivHistograms h;
    h.ComputeHistograms(full.pixels);
    EXPECT_EQ(h.ReferenceCount(QivHistograms::kRed), 231);
    const QivBitmap& drawn = h.Picture(QivHistograms::kRed);
    EXPECT_EQ(DrawnHeight(drawn, 230), 100);
    EXPECT_EQ(DrawnHeight(drawn, 255), 111);
    EXPECT_EQ(DrawnHeight(drawn, 1), 1);  // 0.87
    EXPECT_EQ(DrawnHeight(drawn, 0), 0);  // 0.43

    // 100 occupied values (counts 1..100 at 0..99) leave 156 empty ones: the
    // reference moves to position 230 + 15, the 90th occupied count.
    std::vector<std::uint8_t> part;
    for (int v = 0; v < 100; ++v) {
        part = Join(part, Repeat(static_cast<std::uint8_t>(v), v + 1));
    }
    Picture sparse(part);
    h.ComputeHistograms(sparse.pixels);
    EXPECT_EQ(h.ReferenceCount(QivHistograms::kRed), 90);
}

TEST(QivHistograms, DominantValuesAreCutAt119) {
    // 20 values occupied once, one value 1000 times: 235 empty, position 253
    // holds a count of 1, so the dominant value would be 100000 pixels tall.
    std::vector<std::uint8_t> red = Repeat(128, 1000);
    for (int v = 0; v < 20; ++v) {
        red.push_back(static_cast<std::uint8_t>(v));
    }
    Picture picture(red);
    QivHistograms h;
    h.ComputeHistograms(picture.pixels);
    EXPECT_EQ(h.ReferenceCount(QivHistograms::kRed), 1);
    EXPECT_EQ(DrawnHeight(h.Picture(QivHistograms::kRed), 128), 119);
    EXPECT_EQ(DrawnHeight(h.Picture(QivHistograms::kRed), 5), 100);
}

TEST(QivHistograms, BarHeightRoundsHalvesUp) {
    const struct {
        std::int64_t count, reference;
        std::int32_t height;
    } cases[] = {
        {231, 231, 100}, {1, 200, 1},
        {1, 201, 0},     {3, 2, 119},
        {0, 0, 0},       {1, 0, 100},
        {119, 100, 119}, {120, 100, 119},
        {23, 20, 115},   {4'000'000'000'000'000'000, 7, 119},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QivHistograms::BarHeight(c.count, c.reference), c.height)
            << c.count << " against " << c.reference;
    }
}

// On a display of two device pixels per logical one the bars are measured in
// device pixels: half a logical pixel shows, which the picture at scale 1
// rounds away or doubles.
TEST(QivHistograms, BarHeightAtAScaleCountsTheFinerPixels) {
    const struct {
        std::int64_t count, reference;
        std::int32_t scale, height;
    } cases[] = {
        {1, 200, 2, 1},  // 0.5 logical: 1 at scale 1, 2 device pixels if doubled
        {3, 200, 2, 3}, {231, 231, 2, 200}, {1, 401, 2, 0},
        {3, 2, 2, 238}, {7, 400, 3, 5},     {4'000'000'000'000'000'000, 7, 2, 238},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QivHistograms::BarHeight(c.count, c.reference, c.scale), c.height)
            << c.count << " against " << c.reference << " at scale " << c.scale;
    }
}

TEST(QivHistograms, ScaledPictureHasWideBarsOfFineHeights) {
    // Value 3 occurs 200 times, the reference count, and 9 once: 9's bar is
    // half a logical pixel.
    std::vector<std::uint8_t> red = Repeat(3, 200);
    red.push_back(9);
    Picture picture(red);
    QivHistograms h;
    h.ComputeHistograms(picture.pixels);
    ASSERT_EQ(h.ReferenceCount(QivHistograms::kRed), 200);
    const QivBitmap drawn = h.Picture(QivHistograms::kRed, 2);
    ASSERT_EQ(drawn.Width(), 512);
    ASSERT_EQ(drawn.Height(), 240);
    for (int x = 0; x < 512; ++x) {
        const int v = x / 2;
        const int want = v == 3 ? 200 : v == 9 ? 1 : 0;
        EXPECT_EQ(DrawnHeight(drawn, x), want) << "device column " << x;
    }
    EXPECT_THROW(h.Picture(QivHistograms::kRed, 0), QivError);
}

TEST(QivHistograms, EmptyHistogramsDrawSilver) {
    QivHistograms h;
    for (int c = 0; c < QivHistograms::kChannels; ++c) {
        for (int v = 0; v < 256; v += 51) {
            EXPECT_EQ(DrawnHeight(h.Picture(c), v), 0);
        }
    }
}

TEST(QivHistograms, RefusesAMatrixOfNumbers) {
    QivMatrix numbers(2, 2);
    QivHistograms h;
    EXPECT_THROW(h.ComputeHistograms(numbers), QivError);
}

TEST(AutoMinMax, ClipsOnePerCentAtEachEnd) {
    QivHistograms h;
    Picture twoValues(Join(Repeat(10, 1000), Repeat(240, 1000)));
    h.ComputeHistograms(twoValues.pixels);
    EXPECT_EQ(h.AutoMinMax(QivHistograms::kRed).minimum, 10);
    EXPECT_EQ(h.AutoMinMax(QivHistograms::kRed).maximum, 240);

    // 1000 pixels: 10 may go at each end. The 10th from the bottom is the
    // first of value 4, the 10th from the top the last of value 251.
    std::vector<std::uint8_t> red = Join(Repeat(0, 3), Repeat(3, 6));
    red = Join(red, Repeat(4, 2));
    red = Join(red, Repeat(128, 978));
    red = Join(red, Repeat(251, 4));
    red = Join(red, Repeat(255, 7));
    ASSERT_EQ(red.size(), 1000u);
    Picture spread(red);
    h.ComputeHistograms(spread.pixels);
    EXPECT_EQ(h.AutoMinMax(QivHistograms::kRed).minimum, 4);
    EXPECT_EQ(h.AutoMinMax(QivHistograms::kRed).maximum, 251);
}

TEST(AutoMinMax, FewerThanAHundredCountsKeepTheFullRange) {
    QivHistograms h;
    Picture small(Join(Repeat(50, 20), Repeat(200, 13)), 128, 128);
    h.ComputeHistograms(small.pixels);
    for (int c = 0; c < QivHistograms::kChannels; ++c) {
        EXPECT_EQ(h.AutoMinMax(c).minimum, 0) << c;
        EXPECT_EQ(h.AutoMinMax(c).maximum, 255) << c;
    }
    // 34 pixels make 102 sums: the threshold becomes 1.
    Picture larger(Join(Repeat(50, 21), Repeat(200, 13)), 128, 128);
    h.ComputeHistograms(larger.pixels);
    EXPECT_EQ(h.AutoMinMax(QivHistograms::kRed).minimum, 0);
    EXPECT_EQ(h.AutoMinMax(QivHistograms::kSum).minimum, 50);
    EXPECT_EQ(h.AutoMinMax(QivHistograms::kSum).maximum, 200);
}

TEST(AutoMinMax, MinimumNeverReachesTheTopValue) {
    QivHistograms h;
    Picture white(Repeat(255, 500));
    h.ComputeHistograms(white.pixels);
    EXPECT_EQ(h.AutoMinMax(QivHistograms::kRed).minimum, 255);
    EXPECT_EQ(h.AutoMinMax(QivHistograms::kRed).maximum, 255);
}

TEST(AutoGamma, PutsTheMarkerOnTheMedian) {
    QivHistograms h;
    Picture picture(Join(Join(Repeat(10, 40), Repeat(64, 20)), Repeat(250, 40)));
    h.ComputeHistograms(picture.pixels);
    const auto gamma = h.AutoGamma(QivHistograms::kRed, 0, 255);
    ASSERT_TRUE(gamma.has_value());
    EXPECT_NEAR(static_cast<double>(*gamma), std::log(64.0 / 255.0) / std::log(0.5), 1e-15);
    EXPECT_EQ(QivFormatGamma(*gamma), "1.99");
    EXPECT_EQ(GammaMarkerPosition(*gamma, 0, 255), 64);

    const auto between = h.AutoGamma(QivHistograms::kRed, 32, 96);
    ASSERT_TRUE(between.has_value());
    EXPECT_NEAR(static_cast<double>(*between), 1.0, 1e-18);
}

TEST(AutoGamma, FailsWithoutAMedianStrictlyInsideTheBounds) {
    QivHistograms h;
    EXPECT_FALSE(h.AutoGamma(QivHistograms::kRed, 0, 255).has_value());  // nothing counted
    // 3 pixels: the running sum first exceeds 1 at 64.
    Picture picture(std::vector<std::uint8_t>{0, 64, 255});
    h.ComputeHistograms(picture.pixels);
    EXPECT_TRUE(h.AutoGamma(QivHistograms::kRed, 0, 255).has_value());
    EXPECT_FALSE(h.AutoGamma(QivHistograms::kRed, 64, 255).has_value());
    EXPECT_FALSE(h.AutoGamma(QivHistograms::kRed, 100, 255).has_value());
    EXPECT_FALSE(h.AutoGamma(QivHistograms::kRed, 0, 64).has_value());
    EXPECT_FALSE(h.AutoGamma(QivHistograms::kRed, 0, 10).has_value());
}

}  // namespace
