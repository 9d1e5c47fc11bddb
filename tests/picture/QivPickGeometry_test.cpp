/*
 * Checks the geometry behind colour picking and the colour list. It covers turning a dragged span
 * of picture coordinates into an inclusive pixel area, averaging a bitmap's colour over such an
 * area, converting positions between screen and picture at zoom ratios, and laying out,
 * hit-testing and scrolling list rows. Each test feeds fixed inputs and compares the result with
 * hand-worked values. The pick bounds run as a parameterised table against a 10 x 8 picture.
 */
#include "picture/QivPickGeometry.h"

#include <gtest/gtest.h>

namespace {

// One table row: a name for failure messages, the two drag ends in picture coordinates, whether
// any area is found, and the expected inclusive area, which is compared only when something is
// found.
struct BoundsCase {
    const char* name;
    long double px1, py1, px2, py2;
    bool found;
    QivPickArea area;
};

class QivPickBoundsTest : public ::testing::TestWithParam<BoundsCase> {};

// A 10 x 8 picture throughout.
TEST_P(QivPickBoundsTest, CoversWholePixelsInsideThePicture) {
    const BoundsCase& c = GetParam();
    QivPickArea area;
    // In every case below, the smaller end rounds down and the larger end rounds up, clamped to
    // columns 0..9 and rows 0..7. Nothing is found when either side collapses to one index: 9.5
    // gives 9 and 10, which clamp to 9 and 9.
    ASSERT_EQ(QivPickBounds(c.px1, c.py1, c.px2, c.py2, 10, 8, area), c.found) << c.name;
    if (c.found) {
        EXPECT_EQ(area, c.area) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QivPickBoundsTest,
    ::testing::Values(
        BoundsCase{"inside", 2.5L, 1.5L, 5.5L, 4.5L, true, {2, 1, 6, 5}},
        BoundsCase{"reversed", 5.5L, 4.5L, 2.5L, 1.5L, true, {2, 1, 6, 5}},
        BoundsCase{"reversed in x only", 5.5L, 1.5L, 2.5L, 4.5L, true, {2, 1, 6, 5}},
        BoundsCase{"click inside a pixel takes 2 x 2", 3.5L, 2.5L, 3.5L, 2.5L, true, {3, 2, 4, 3}},
        BoundsCase{"click on a corner takes nothing", 3.0L, 2.0L, 3.0L, 2.0L, false, {}},
        BoundsCase{"click on a column edge takes nothing", 3.0L, 2.5L, 3.0L, 2.5L, false, {}},
        BoundsCase{"whole pixel edges", 2.0L, 1.0L, 4.0L, 3.0L, true, {2, 1, 4, 3}},
        BoundsCase{"beyond every edge", -50.0L, -3.0L, 40.0L, 1e12L, true, {0, 0, 9, 7}},
        BoundsCase{"click inside the last pixel", 9.5L, 7.5L, 9.5L, 7.5L, false, {}},
        BoundsCase{"on the far edges", 10.0L, 8.0L, 10.0L, 8.0L, false, {}},
        BoundsCase{"left of the picture", -5.0L, 1.0L, -1.0L, 5.0L, false, {}}));

// Each pixel holds (x, y, x + y) as red, green and blue.
QivBitmap Ramp(std::int32_t width, std::int32_t height) {
    QivBitmap bitmap(width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (std::int32_t x = 0; x < width; ++x) {
            // Pixels are three bytes in blue, green, red order, so red sits at offset 2 and blue
            // at offset 0.
            row[3 * x + 2] = static_cast<std::uint8_t>(x % 256);
            row[3 * x + 1] = static_cast<std::uint8_t>(y % 256);
            row[3 * x + 0] = static_cast<std::uint8_t>((x + y) % 256);
        }
    }
    return bitmap;
}

TEST(QivMeanColour, AveragesPerChannelRoundingHalfUp) {
    const QivBitmap picture = Ramp(10, 8);
    // Columns 2..3, rows 1..2: red 2.5 -> 3, green 1.5 -> 2, blue 4 -> 4.
    EXPECT_EQ(QivMeanColour(picture, {2, 1, 3, 2}), (QivRGB{3, 2, 4}));
    // Columns 0..2: red mean 1, rows 0..1 green 0.5 -> 1, blue 1.5 -> 2.
    EXPECT_EQ(QivMeanColour(picture, {0, 0, 2, 1}), (QivRGB{1, 1, 2}));
    // Both corners are inclusive: a single column and row more would change it.
    EXPECT_EQ(QivMeanColour(picture, {9, 7, 9, 7}), (QivRGB{9, 7, 16}));
}

TEST(QivMeanColour, LargeAreasGiveTheSameMeanInExtendedSums) {
    // 4096 x 2048 is exactly the size where extended sums take over; the
    // 32-bit sums of one row fewer must agree with them.
    QivBitmap picture(4096, 2049);
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        std::uint8_t* row = picture.ScanLine(y);
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            row[3 * x + 2] = 255;
            row[3 * x + 1] = static_cast<std::uint8_t>(y % 2 == 0 ? 255 : 0);
            // Blue 2 in every fourth column averages exactly 0.5, and alternate green rows average
            // 127.5 over an even row count, so both results rely on the half rounding up.
            row[3 * x + 0] = static_cast<std::uint8_t>(x % 4 == 0 ? 2 : 0);
        }
    }
    const QivPickArea extended{0, 0, 4095, 2047};
    ASSERT_EQ(extended.PixelCount(), kQivExtendedSumPixels);
    EXPECT_EQ(QivMeanColour(picture, extended), (QivRGB{255, 128, 1}));
    // With 2047 rows, 1024 green rows give 261120 / 2047 = 127.56. With 2049 rows, 1025 give
    // 127.56 too, so all three areas expect 128.
    EXPECT_EQ(QivMeanColour(picture, {0, 0, 4095, 2046}), (QivRGB{255, 128, 1}));
    EXPECT_EQ(QivMeanColour(picture, {0, 0, 4095, 2048}), (QivRGB{255, 128, 1}));
}

TEST(QivPickGeometry, PositionsBeyondTheEdgesStayAtTheEdges) {
    // Fractions are the position over the length, clamped to 0..1, and a zero length gives 1.
    EXPECT_EQ(QivClampedFraction(-30, 200), 0.0L);
    EXPECT_EQ(QivClampedFraction(50, 200), 0.25L);
    EXPECT_EQ(QivClampedFraction(260, 200), 1.0L);
    EXPECT_EQ(QivClampedFraction(5, 0), 1.0L);
    // On screen the far edge is the last pixel of the box.
    EXPECT_EQ(QivOverlayPosition(1.0L, 200, 0), 199);
    // 0.25 of 200 is 50, and the third argument, 40, is taken off, leaving 10.
    EXPECT_EQ(QivOverlayPosition(0.25L, 200, 40), 10);
    EXPECT_EQ(QivOverlayPosition(0.0L, 200, 0), 0);
}

TEST(QivListGeometry, RowsAreThirtyTwoHighWithASeparatorBetween) {
    EXPECT_EQ(QivListHeight(5), 164);
    struct Case {
        std::int32_t y;
        std::int32_t row;
    };
    // Row k covers y = 33k to 33k + 31, and 33k + 32 is a separator. So 32 and 65 give -1, as do
    // -1 and 164, which lie outside the 5 * 32 + 4 = 164 list.
    const Case cases[] = {{0, 0},  {31, 0},  {32, -1},  {33, 1}, {65, -1},
                          {66, 2}, {163, 4}, {164, -1}, {-1, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(QivListRowAt(c.y, 5), c.row) << "y = " << c.y;
    }
}

TEST(QivListGeometry, SwatchesOfAFlatColourAndOfAPair) {
    const QivViewRect row{0, 66, 124, 98};
    const QivListItemLayout flat = QivListItem(row, false, 17);
    // The swatch keeps 6 pixels from the row's left, top and bottom and ends at x = 98. A pair
    // splits that span into source 6..41 and destination 63..98, with the arrow from x = 44 on the
    // top line.
    EXPECT_EQ(flat.source, (QivViewRect{6, 72, 98, 92}));
    const QivListItemLayout pair = QivListItem(row, true, 17);
    EXPECT_EQ(pair.source, (QivViewRect{6, 72, 41, 92}));
    EXPECT_EQ(pair.destination, (QivViewRect{63, 72, 98, 92}));
    EXPECT_EQ(pair.arrowX, 44);
    EXPECT_EQ(pair.arrowY, 72);
}

TEST(QivListGeometry, ScrollTargetBringsTheSelectedRowIntoView) {
    struct Case {
        const char* name;
        std::int32_t selected, position, client;
        bool scrolls;
        std::int32_t target;
    };
    // Row k spans 33k to 33k + 32. Row 2 ends at 98, so a 97-high view must scroll by 1. Row 3
    // starts at 99, above a view at 200, so its top is brought to 99. Row 0 is taller than a
    // 20-high view, so its bottom is aligned: 32 - 20 = 12.
    const Case cases[] = {
        {"in view", 1, 0, 100, false, 0},
        {"exactly fits at the bottom", 2, 0, 98, false, 0},
        {"one pixel below", 2, 0, 97, true, 1},
        {"bottom edge to the bottom", 19, 0, 200, true, 19 * 33 + 32 - 200},
        {"above the view", 3, 200, 150, true, 99},
        {"row taller than the view", 0, 10, 20, true, 12},
        {"first row when scrolled", 0, 5, 200, true, 0},
    };
    for (const Case& c : cases) {
        std::int32_t target = -7;
        EXPECT_EQ(QivListScrollTarget(c.selected, c.position, c.client, target), c.scrolls)
            << c.name;
        if (c.scrolls) {
            EXPECT_EQ(target, c.target) << c.name;
        }
    }
}

}  // namespace

TEST(QivPickGeometry, APickAreaIsOutlinedOnTheScreenPixelsOfItsPicturePixels) {
    // At 1:1 the offsets are subtracted, giving 10 - 5 = 5 to 19 - 5 = 14. At 1:4 integer division
    // gives 10 / 4 = 2 to 19 / 4 = 4 and 4 / 4 = 1 to 7 / 4 = 1.
    const QivPickArea area{10, 4, 19, 7};
    // 1:1 with the frame starting at (5, 0).
    EXPECT_EQ(QivPickOnScreen(area, {1, 1}, 5, 0), (QivViewRect{5, 4, 14, 7}));
    // 2:1: each picture pixel is two screen pixels, the last one included.
    EXPECT_EQ(QivPickOnScreen(area, {2, 1}, 0, 0), (QivViewRect{20, 8, 39, 15}));
    // 1:4: the area shrinks to a 3 x 1 rectangle, never to nothing.
    EXPECT_EQ(QivPickOnScreen(area, {1, 4}, 0, 0), (QivViewRect{2, 1, 4, 1}));
    // At 1:8, picture pixel 3 maps to screen 3 / 8 = 0, so even a one-pixel area yields a
    // one-pixel rectangle.
    EXPECT_EQ(QivPickOnScreen({3, 3, 3, 3}, {1, 8}, 0, 0), (QivViewRect{0, 0, 0, 0}));
}

TEST(QivPickGeometry, ThePixelUnderAPositionOrNone) {
    EXPECT_EQ(QivPixelUnder(0, {1, 1}, 10), 0);
    EXPECT_EQ(QivPixelUnder(9.5L, {1, 1}, 10), 9);
    EXPECT_EQ(QivPixelUnder(10, {1, 1}, 10), -1);
    // Negative positions are outside: -0.5 gives -1, not the pixel 0 that truncation would give.
    EXPECT_EQ(QivPixelUnder(-0.5L, {1, 1}, 10), -1);
    EXPECT_EQ(QivPixelUnder(7, {4, 1}, 10), 1);
    // At 2:3, screen position 7 is picture position 7 * 3 / 2 = 10.5, which is pixel 10 of 20. At
    // 4:1 above, 7 / 4 = 1.75 is pixel 1.
    EXPECT_EQ(QivPixelUnder(7, {2, 3}, 20), 10);
    EXPECT_EQ(QivPixelUnder(3, {1, 4}, 10), -1);  // 1:4: position 3 is pixels 12..15
}
