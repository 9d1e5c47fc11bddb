#include "levels/QivBeforePicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "math/QivError.h"

namespace {

struct Size {
    std::int32_t width, height;
};

TEST(MakeBeforePicture, FitsTheBoxByWholeBlocks) {
    const struct {
        Size picture, before;
    } cases[] = {
        {{640, 480}, {160, 120}},    // blocks of 4
        {{6000, 4000}, {200, 134}},  // blocks of 30 (27 by height)
        {{4000, 6000}, {100, 150}},  // blocks of 40
        {{200, 150}, {200, 150}},    // fits already
        {{201, 10}, {101, 8}},       // blocks of 2, height raised to 8
        {{20, 10}, {20, 10}},       {{3, 2}, {8, 8}},
    };
    for (const auto& c : cases) {
        QivBitmap bitmap(c.picture.width, c.picture.height);
        QivMatrix pixels(bitmap);
        const QivBitmap before = MakeBeforePicture(pixels);
        EXPECT_EQ(before.Width(), c.before.width) << c.picture.width << " x " << c.picture.height;
        EXPECT_EQ(before.Height(), c.before.height) << c.picture.width << " x " << c.picture.height;
    }
}

// For a display of twice the density the box holds twice the pixels each way,
// so smaller blocks fit it.
TEST(MakeBeforePicture, ScaleEnlargesTheBox) {
    const struct {
        Size picture;
        std::int32_t scale;
        Size before;
    } cases[] = {
        {{640, 480}, 2, {320, 240}},  // blocks of 2 instead of 4
        {{400, 300}, 2, {400, 300}},  // fits already
        {{6000, 4000}, 2, {400, 267}},
        {{640, 480}, 1, {160, 120}},
    };
    for (const auto& c : cases) {
        QivBitmap bitmap(c.picture.width, c.picture.height);
        QivMatrix pixels(bitmap);
        const QivBitmap before = MakeBeforePicture(pixels, {}, c.scale);
        EXPECT_EQ(before.Width(), c.before.width) << c.picture.width << " at " << c.scale;
        EXPECT_EQ(before.Height(), c.before.height) << c.picture.height << " at " << c.scale;
    }
    QivBitmap bitmap(4, 4);
    QivMatrix pixels(bitmap);
    EXPECT_THROW(MakeBeforePicture(pixels, {}, 0), QivError);
}

TEST(MakeBeforePicture, TruncatedBlockMeansAndBlackBeyondThePicture) {
    // 402 x 2 in blocks of 3: the first block holds 0, 1, 1 over 1, 1, 2
    // (mean 6/6 = 1 in red) and 0, 0, 0 over 1, 1, 1 (3/6 truncates to 0 in
    // green); the last block covers columns 399 to 401, the picture's edge.
    QivBitmap bitmap(402, 2);
    QivMatrix pixels(bitmap);
    for (int x = 0; x < 402; ++x) {
        pixels.AtPixel(0, x) = {200, 0, 255};
        pixels.AtPixel(1, x) = {200, 1, 255};
    }
    pixels.AtPixel(0, 0).r = 0;
    pixels.AtPixel(0, 1).r = 1;
    pixels.AtPixel(0, 2).r = 1;
    pixels.AtPixel(1, 0).r = 1;
    pixels.AtPixel(1, 1).r = 1;
    pixels.AtPixel(1, 2).r = 2;
    pixels.AtPixel(0, 401).b = 206;

    std::vector<double> shares;
    QivBitmap before = MakeBeforePicture(pixels, [&](double share) { shares.push_back(share); });
    ASSERT_EQ(before.Width(), 134);
    ASSERT_EQ(before.Height(), 8);
    QivMatrix out(before);
    EXPECT_EQ(out.AtPixel(0, 0).r, 1);
    EXPECT_EQ(out.AtPixel(0, 0).g, 0);
    EXPECT_EQ(out.AtPixel(0, 0).b, 200);
    EXPECT_EQ(out.AtPixel(0, 133).r, 255);
    EXPECT_EQ(out.AtPixel(0, 133).b, 201);
    for (int y = 1; y < 8; ++y) {
        for (int x = 0; x < 134; x += 19) {
            EXPECT_EQ(out.AtPixel(y, x).r, 0);
            EXPECT_EQ(out.AtPixel(y, x).g, 0);
            EXPECT_EQ(out.AtPixel(y, x).b, 0);
        }
    }
    ASSERT_EQ(shares.size(), 8u);
    EXPECT_EQ(shares.front(), 0.0);
    EXPECT_LT(shares.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
}

TEST(MakeBeforePicture, RefusesWhatIsNotAPicture) {
    QivMatrix numbers(4, 4);
    EXPECT_THROW(MakeBeforePicture(numbers), QivError);
    QivBitmap empty;
    QivMatrix none(empty);
    EXPECT_THROW(MakeBeforePicture(none), QivError);
}

}  // namespace
