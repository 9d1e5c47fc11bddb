/*
 * Tests for QivMarkLadder, which keeps a byte mask of marks together with reduced copies sized
 * like QivPictureBitmap's copy ladder. The main test draws random marks as white pixels on black,
 * builds both ladders and checks, for copies 0 to 7, that sizes match and that a reduced copy is
 * marked exactly where the picture copy is not black. Other tests check that a lone edge mark
 * survives to the smallest copy, and that masks of the wrong size or an index past the last throw
 * QivError.
 */
#include "picture/QivMarkLadder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/QivBitmap.h"
#include "math/QivError.h"
#include "picture/QivPictureBitmap.h"

namespace {

// Marks drawn as a picture, white where marked: as long as a block is small
// enough that one white pixel in it does not average away (15 x 15), the
// picture ladder's copy is not black exactly where the mark ladder marks.
TEST(QivMarkLadder, FollowsThePictureLadderCopyForCopy) {
    // A fixed seed makes the marks the same on every run.
    std::mt19937 random(7);
    for (const auto& [width, height] : {std::pair{1, 1}, {9, 7}, {37, 23}, {100, 3}}) {
        std::vector<std::uint8_t> marks(static_cast<std::size_t>(width) * height, 0);
        QivBitmap picture(width, height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // About one pixel in 17 is marked, and the bottom-right pixel always is, so every
                // size, including 1 x 1, has at least one mark.
                const bool marked = random() % 17 == 0 || (x == width - 1 && y == height - 1);
                marks[static_cast<std::size_t>(y) * width + x] = marked ? 1 : 0;
                // All three bytes of pixel x are set, so any channel of the reduced picture can be
                // compared.
                std::fill_n(picture.ScanLine(y) + 3 * x, 3, marked ? 255 : 0);
            }
        }
        QivMarkLadder ladder(marks, width, height);
        QivPictureBitmap pictures(std::move(picture), 0);
        for (std::int32_t k = 0; k <= 7; ++k) {
            pictures.EnsureCopies(k);
            const QivBitmap& copy = pictures.Copy(k).Bitmap();
            const QivMarkLadder::Copy& reduced = ladder.At(k);
            ASSERT_EQ(reduced.width, copy.Width()) << width << " x " << height << " copy " << k;
            ASSERT_EQ(reduced.height, copy.Height()) << width << " x " << height << " copy " << k;
            for (int y = 0; y < copy.Height(); ++y) {
                for (int x = 0; x < copy.Width(); ++x) {
                    EXPECT_EQ(reduced.Row(y)[x] != 0, copy.ScanLine(y)[3 * x] != 0)
                        << width << " x " << height << " copy " << k << " at " << x << ", " << y;
                }
            }
        }
    }
}

TEST(QivMarkLadder, ASinglePixelStaysMarkedAtTheSmallestCopy) {
    std::vector<std::uint8_t> marks(300 * 200, 0);
    // The one mark sits on the last column at row 150, where a reduction that dropped edge pixels
    // would lose it.
    marks[150 * 300 + 299] = 1;
    QivMarkLadder ladder(std::move(marks), 300, 200);
    const QivMarkLadder::Copy& smallest = ladder.At(QivPictureBitmap::kLastPossibleIndex);
    EXPECT_NE(std::count(smallest.marks.begin(), smallest.marks.end(), 1), 0);
}

TEST(QivMarkLadder, RefusesMarksThatDoNotFitTheSize) {
    // Five marks for 2 x 3 = 6 pixels throws, and so does an empty 0 x 0 mask; six marks for 2 x 3
    // is accepted.
    EXPECT_THROW(QivMarkLadder(std::vector<std::uint8_t>(5), 2, 3), QivError);
    EXPECT_THROW(QivMarkLadder({}, 0, 0), QivError);
    QivMarkLadder ladder(std::vector<std::uint8_t>(6), 2, 3);
    EXPECT_THROW(ladder.At(QivPictureBitmap::kLastPossibleIndex + 1), QivError);
}

}  // namespace
