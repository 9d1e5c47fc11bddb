/*
 * Tests QivColorHue's row table. SetRange sizes the table to Last − First + 1 empty rows, SetRow
 * gives a row arrays of hi − lo + 1 entries, and a new range or ReleaseRows drops them. A row
 * outside the range or reversed bounds throws QivError.
 */
#include "color/QivColorHue.h"

#include <gtest/gtest.h>

#include "math/QivError.h"

namespace {

TEST(QivColorHue, StartsEmpty) {
    const QivColorHue hue;
    EXPECT_EQ(hue.First(), 0);
    EXPECT_EQ(hue.Last(), 0);
    EXPECT_EQ(hue.RowCount(), 0);
}

TEST(QivColorHue, RangeRowsAndRelease) {
    QivColorHue hue;
    hue.SetRange(2, 5);
    EXPECT_EQ(hue.First(), 2);
    EXPECT_EQ(hue.Last(), 5);
    // The range 2 to 5 holds four rows, and Row indexes them from 0, not from First, so Row(3) is
    // the last.
    ASSERT_EQ(hue.RowCount(), 4);
    EXPECT_EQ(hue.Row(3).lo, 0);
    EXPECT_EQ(hue.Row(3).hi, 0);
    EXPECT_EQ(hue.Row(3).mapped, nullptr);

    hue.SetRow(1, -1, 3);
    ASSERT_NE(hue.Row(1).mapped, nullptr);
    ASSERT_NE(hue.Row(1).hues, nullptr);
    // Span is hi − lo, here 3 − (−1) = 4.
    EXPECT_EQ(hue.Row(1).Span(), 4);
    hue.Row(1).mapped[4] = 7;  // five entries, -1..3
    hue.Row(1).hues[4] = 8;
    // Setting a row again replaces its arrays.
    hue.SetRow(1, 10, 10);
    EXPECT_EQ(hue.Row(1).lo, 10);
    // Equal bounds give Span 0, one entry.
    EXPECT_EQ(hue.Row(1).Span(), 0);

    // A new range drops the old rows.
    hue.SetRange(0, 1);
    EXPECT_EQ(hue.RowCount(), 2);
    EXPECT_EQ(hue.Row(1).mapped, nullptr);

    hue.ReleaseRows();
    EXPECT_EQ(hue.First(), 0);
    EXPECT_EQ(hue.Last(), 0);
    EXPECT_EQ(hue.RowCount(), 0);
}

TEST(QivColorHue, RowsOutsideTheRangeAreRefused) {
    QivColorHue hue;
    hue.SetRange(0, 2);
    EXPECT_THROW(hue.SetRow(3, 0, 1), QivError);
    EXPECT_THROW(hue.SetRow(-1, 0, 1), QivError);
    // A row whose hi lies below its lo is refused, just as a range whose last lies below its first
    // is.
    EXPECT_THROW(hue.SetRow(0, 5, 4), QivError);
    EXPECT_THROW(hue.SetRange(3, 2), QivError);
}

}  // namespace
