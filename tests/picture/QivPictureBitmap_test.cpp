/*
 * Checks the ladder of reduced copies kept for a picture. Copy 0 is the picture itself and copy 1
 * a two-thirds reduction by a fixed weight table. The higher copies are block means of copy 0 or
 * copy 1, padded with black to at least 8 x 8. Tests pin the sizes, scales and normalised extents
 * of the copies, and compare both reductions with plain transcriptions on random pictures,
 * including ones large enough to be shared among threads. They also check that EnsureCopies makes
 * only a requested copy and its base, reporting progress once per destination row, in order.
 */
#include "picture/QivPictureBitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <vector>

#include "math/QivError.h"
#include "picture/QivPictureReduction.h"

namespace {

// Fills a w x h bitmap from a function of (x, y), writing each pixel as blue, green, red bytes,
// the order the tests read back as QivPixel b, g, r.
QivBitmap Picture(std::int32_t w, std::int32_t h,
                  const std::function<QivPixel(std::int32_t x, std::int32_t y)>& pixel) {
    QivBitmap bitmap(w, h);
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            const QivPixel p = pixel(x, y);
            std::uint8_t* at = bitmap.ScanLine(y) + 3 * x;
            at[0] = p.b;
            at[1] = p.g;
            at[2] = p.r;
        }
    }
    return bitmap;
}

// AtPixel takes the row first, so At swaps to the x, y order used in the tests.
QivPixel At(const QivPictureBitmapOne& copy, std::int32_t x, std::int32_t y) {
    return copy.Pixels().AtPixel(y, x);
}

struct Size {
    std::int32_t w;
    std::int32_t h;
};

// Reports of one reduction: one per destination row, row / height, in order.
void ExpectRowReports(const std::vector<double>& reports, std::size_t& at, std::int32_t height,
                      std::int32_t copy) {
    // The at index carries over between calls, so several reductions can be checked one after
    // another against a single list, in the order they ran.
    for (std::int32_t row = 0; row < height; ++row, ++at) {
        ASSERT_LT(at, reports.size()) << "copy " << copy;
        ASSERT_DOUBLE_EQ(reports[at], static_cast<double>(row) / height) << "copy " << copy;
    }
}

// ---- sizes of the copies

struct LadderCase {
    Size picture;
    std::vector<Size> copies;  // copy 0, 1, 2, ...
};

class LadderSizes : public ::testing::TestWithParam<LadderCase> {};

TEST_P(LadderSizes, CopiesHaveTheirSizes) {
    const LadderCase& c = GetParam();
    // last is the highest copy index, one below the number of expected sizes.
    const auto last = static_cast<std::int32_t>(c.copies.size()) - 1;
    QivPictureBitmap ladder(QivBitmap(c.picture.w, c.picture.h), last);
    ASSERT_EQ(ladder.Count(), last + 1);
    for (std::int32_t k = 0; k <= last; ++k) {
        SCOPED_TRACE("copy " + std::to_string(k));
        EXPECT_EQ(ladder.Copy(k).Bitmap().Width(), c.copies[k].w);
        EXPECT_EQ(ladder.Copy(k).Bitmap().Height(), c.copies[k].h);
        EXPECT_EQ(ladder.Copy(k).Pixels().Columns(), c.copies[k].w);
        EXPECT_EQ(ladder.Copy(k).Pixels().Rows(), c.copies[k].h);
        // Each copy still reports the whole picture's size, whatever the size of its own bitmap.
        EXPECT_EQ(ladder.Copy(k).PictureWidth(), c.picture.w);
        EXPECT_EQ(ladder.Copy(k).PictureHeight(), c.picture.h);
    }
}

// For 640 x 480, copy 1 is two thirds rounded up: 426.7 gives 427. Even copies divide the picture,
// and odd copies divide copy 1, by 2, 4, 8 and so on, rounding up. For example, copy 7 is 427 / 8
// = 53.4, so 54.
INSTANTIATE_TEST_SUITE_P(
    Pictures, LadderSizes,
    ::testing::Values(
        // Copy 5: copy 1 by 4, blocks of 4; copy 12: copy 0 by 64, target 10 x 8,
        // blocks of max(60, 64) = 64.
        LadderCase{{640, 480},
                   {{640, 480},
                    {427, 320},
                    {320, 240},
                    {214, 160},
                    {160, 120},
                    {107, 80},
                    {80, 60},
                    {54, 40},
                    {40, 30},
                    {27, 20},
                    {20, 15},
                    {14, 10},
                    {10, 8}}},
        // Only 12 wide: copy 1 is exactly 8 wide; nothing falls below 8.
        LadderCase{{12, 30}, {{12, 30}, {8, 20}, {8, 15}, {8, 10}, {8, 8}, {8, 8}, {8, 8}}},
        LadderCase{{20, 20},
                   {{20, 20}, {14, 14}, {10, 10}, {8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}}},
        LadderCase{{1, 1}, {{1, 1}, {8, 8}, {8, 8}, {8, 8}}},
        // Portrait and odd sizes: the block size follows the side that needs
        // the larger block.
        LadderCase{{333, 1001}, {{333, 1001}, {222, 668}, {167, 501}, {111, 334}, {84, 251}}}),
    [](const ::testing::TestParamInfo<LadderCase>& info) {
        return std::to_string(info.param.picture.w) + "x" + std::to_string(info.param.picture.h);
    });

// ---- contents of the two-thirds reduction

// Blue follows the column, green the row, red is constant: each channel then
// shows one direction of the filter.
QivBitmap Gradient(std::int32_t w, std::int32_t h) {
    return Picture(w, h, [](std::int32_t x, std::int32_t y) {
        // x * 20 stays below 256 for these widths, so no channel wraps.
        return QivPixel{static_cast<std::uint8_t>(x * 20), static_cast<std::uint8_t>(y * 20), 255};
    });
}

TEST(QivReduceTwoThirds, FiltersTwoOneAndOneTwo) {
    QivBitmap source = Gradient(12, 12);
    const QivBitmap reduced = QivReduceTwoThirds(QivMatrix(source));
    ASSERT_EQ(reduced.Width(), 8);
    ASSERT_EQ(reduced.Height(), 8);
    // (2*0 + 20)/3, (20 + 2*40)/3, (2*60 + 80)/3, ... rounded.
    const std::uint8_t expected[8] = {7, 33, 67, 93, 127, 153, 187, 213};
    for (int i = 0; i < 8; ++i) {
        // Blue varies only with x and green only with y, so row 0's blue bytes show the horizontal
        // filter and column 0's green bytes show the vertical one.
        EXPECT_EQ(reduced.ScanLine(0)[3 * i], expected[i]) << "column " << i;
        EXPECT_EQ(reduced.ScanLine(i)[1], expected[i]) << "row " << i;
        EXPECT_EQ(reduced.ScanLine(i)[3 * 5 + 2], 255);
    }
}

TEST(QivReduceTwoThirds, FarEdgeTakesTheNearestPixel) {
    // 11 wide: destination column 7 starts at source column 10, the last one.
    QivBitmap source = Gradient(11, 11);
    const QivBitmap reduced = QivReduceTwoThirds(QivMatrix(source));
    ASSERT_EQ(reduced.Width(), 8);
    // Source column 10 has blue 10 * 20 = 200 and, being the last column, is taken alone.
    EXPECT_EQ(reduced.ScanLine(0)[3 * 7], 200);
    EXPECT_EQ(reduced.ScanLine(7)[1], 200);
    EXPECT_EQ(reduced.ScanLine(7)[3 * 7], 200);
}

TEST(QivReduceTwoThirds, TinyPictureRepeatsItsLastPixelsInsteadOfReadingBeyond) {
    // 5 x 1: columns 3 and up start at or beyond the last source column.
    QivBitmap source = Picture(5, 1, [](std::int32_t x, std::int32_t) {
        return QivPixel{static_cast<std::uint8_t>(x * 50), 9, 9};
    });
    const QivBitmap reduced = QivReduceTwoThirds(QivMatrix(source));
    ASSERT_EQ(reduced.Width(), 8);
    ASSERT_EQ(reduced.Height(), 8);
    // Column 2 starts at source column 3 with column 4 still inside, so (2 * 150 + 200) / 3 =
    // 166.7 gives 167. From column 3 on, the start is at or past column 4 and the value is that
    // pixel's 200. The single source row serves every output row.
    const std::uint8_t expected[8] = {17, 83, 167, 200, 200, 200, 200, 200};
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(reduced.ScanLine(y)[3 * x], expected[x]) << x << ", " << y;
            EXPECT_EQ(reduced.ScanLine(y)[3 * x + 1], 9);
        }
    }
}

// A plain transcription of the weight table, with the normaliser applied as a
// double, for random pictures.
std::uint8_t TableValue(const QivMatrix& s, std::int32_t X, std::int32_t Y, int channel) {
    const std::int32_t W = s.Columns(), H = s.Rows();
    // Destination (X, Y) starts at source (3X / 2, 3Y / 2), so X = 3 starts at column 4.
    const std::int32_t c = 3 * X / 2, r = 3 * Y / 2;
    // Phase 2 marks a start on the last source row or column, where only the start pixel counts.
    // Otherwise even indices weight the start and next pixels 2:1 and odd ones 1:2.
    const int rowPhase = (r + 1 >= H) ? 2 : Y % 2;
    const int columnPhase = (c + 1 >= W) ? 2 : X % 2;
    // Each entry multiplies the row and column weights for the pixels (c, r), (c + 1, r), (c, r +
    // 1) and (c + 1, r + 1). Two even phases give (2, 1) by (2, 1), that is 4, 2, 2, 1 over 9.
    static const int kWeights[3][3][4] = {
        {{4, 2, 2, 1}, {2, 4, 1, 2}, {2, 0, 1, 0}},
        {{2, 1, 4, 2}, {1, 2, 2, 4}, {1, 0, 2, 0}},
        {{2, 1, 0, 0}, {1, 2, 0, 0}, {1, 0, 0, 0}},
    };
    static const double kNormaliser[3][3] = {
        {1.0 / 9, 1.0 / 9, 1.0 / 3}, {1.0 / 9, 1.0 / 9, 1.0 / 3}, {1.0 / 3, 1.0 / 3, 1.0}};
    const int* weight = kWeights[rowPhase][columnPhase];
    const std::int32_t xs[4] = {c, c + 1, c, c + 1}, ys[4] = {r, r, r + 1, r + 1};
    int sum = 0;
    for (int i = 0; i < 4; ++i) {
        // Skipping zero weights keeps a phase-2 start from reading column c + 1 or row r + 1.
        if (weight[i] != 0) {
            const QivPixel& p = s.AtPixel(ys[i], xs[i]);
            sum += weight[i] * (channel == 0 ? p.b : channel == 1 ? p.g : p.r);
        }
    }
    const double value = std::min(sum * kNormaliser[rowPhase][columnPhase], 255.0);
    // Adding 0.5 before floor rounds halves up, so 0.5 becomes 1 and 66.7 becomes 67.
    return static_cast<std::uint8_t>(std::floor(value + 0.5));
}

TEST(QivReduceTwoThirds, MatchesTheWeightTableOnRandomPictures) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    // An 11 side ends on the last source pixel alone and a 12 side does not. 13 rows give 9 output
    // rows, whose last row again starts alone.
    for (const Size size : {Size{11, 11}, Size{12, 13}, Size{64, 17}, Size{101, 98}}) {
        QivBitmap source = Picture(size.w, size.h, [&](std::int32_t, std::int32_t) {
            return QivPixel{static_cast<std::uint8_t>(byte(random)),
                            static_cast<std::uint8_t>(byte(random)),
                            static_cast<std::uint8_t>(byte(random))};
        });
        const QivMatrix pixels(source);
        QivBitmap reduced = QivReduceTwoThirds(pixels);
        const QivMatrix out(reduced);
        for (std::int32_t y = 0; y < out.Rows(); ++y) {
            for (std::int32_t x = 0; x < out.Columns(); ++x) {
                const QivPixel& p = out.AtPixel(y, x);
                ASSERT_EQ(p.b, TableValue(pixels, x, y, 0)) << size.w << "x" << size.h;
                ASSERT_EQ(p.g, TableValue(pixels, x, y, 1));
                ASSERT_EQ(p.r, TableValue(pixels, x, y, 2));
            }
        }
    }
}

// ---- block reduction

TEST(QivReduceBlocks, TwentyWideUsesBlocksOfSevenAndBlackBeyond) {
    // Copy 6 of a 20 x 20 picture: factor 8, target 3 x 3, blocks of 7.
    QivPictureBitmap ladder(Picture(20, 20,
                                    [](std::int32_t x, std::int32_t y) {
                                        return QivPixel{static_cast<std::uint8_t>(x * 10),
                                                        static_cast<std::uint8_t>(y * 10), 77};
                                    }),
                            6);
    const QivPictureBitmapOne& copy = ladder.Copy(6);
    ASSERT_EQ(copy.Bitmap().Width(), 8);
    ASSERT_EQ(copy.Bitmap().Height(), 8);
    // Means of 0..60, 70..130 and 140..190 (a block cut by the edge).
    const std::uint8_t means[3] = {30, 100, 165};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(At(copy, i, 0).b, means[i]);
        EXPECT_EQ(At(copy, 0, i).g, means[i]);
        EXPECT_EQ(At(copy, i, i).r, 77);
    }
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Only the top-left 3 x 3 comes from the picture; the rest of the 8 x 8 copy must be
            // black, which is checked through the channel sum.
            if (x >= 3 || y >= 3) {
                const QivPixel p = At(copy, x, y);
                EXPECT_EQ(p.b + p.g + p.r, 0) << x << ", " << y;
            }
        }
    }
}

TEST(QivReduceBlocks, MeanTruncates) {
    // One block of 2 x 2 with blue 1, 1, 1, 2: mean 1.25 gives 1; 254, 255,
    // 255, 255 gives 254.
    QivBitmap source = Picture(2, 2, [](std::int32_t x, std::int32_t y) {
        const bool corner = x == 1 && y == 1;
        return QivPixel{static_cast<std::uint8_t>(corner ? 2 : 1), 255,
                        static_cast<std::uint8_t>(corner ? 254 : 255)};
    });
    // A 1 x 1 target still makes an 8 x 8 bitmap, with the single block's truncated mean at (0,
    // 0).
    QivBitmap reduced = QivReduceBlocks(QivMatrix(source), 1, 1);
    ASSERT_EQ(reduced.Width(), 8);
    EXPECT_EQ(reduced.ScanLine(0)[0], 1);
    EXPECT_EQ(reduced.ScanLine(0)[1], 255);
    EXPECT_EQ(reduced.ScanLine(0)[2], 254);
    // A zero target side is refused with std::invalid_argument.
    EXPECT_THROW(QivReduceBlocks(QivMatrix(source), 0, 1), std::invalid_argument);
}

// Plain sums and integer division, for random pictures and block sizes from
// 1 to 400 (blocks of up to 160,000 pixels).
TEST(QivReduceBlocks, MatchesPlainMeansOnRandomPictures) {
    struct Case {
        Size picture;
        Size target;
    };
    std::mt19937 random(3);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const Case c :
         {Case{{50, 40}, {50, 40}}, Case{{97, 61}, {33, 21}}, Case{{200, 150}, {7, 5}},
          Case{{1000, 10}, {1, 1}}, Case{{400, 400}, {1, 1}}, Case{{255, 255}, {2, 2}}}) {
        QivBitmap source = Picture(c.picture.w, c.picture.h, [&](std::int32_t, std::int32_t) {
            return QivPixel{static_cast<std::uint8_t>(byte(random)),
                            static_cast<std::uint8_t>(byte(random)), 255};
        });
        const QivMatrix pixels(source);
        QivBitmap reduced = QivReduceBlocks(pixels, c.target.w, c.target.h);
        // d is the block side, the larger of the two rounded-up ratios: 200 x 150 into 7 x 5 gives
        // max(30, 29) = 30.
        const std::int32_t d = std::max((c.picture.h + c.target.h - 1) / c.target.h,
                                        (c.picture.w + c.target.w - 1) / c.target.w);
        const QivMatrix out(reduced);
        for (std::int32_t y = 0; y < out.Rows(); ++y) {
            for (std::int32_t x = 0; x < out.Columns(); ++x) {
                std::uint64_t b = 0, g = 0, r = 0, n = 0;
                // Each output pixel sums its d x d block, cut at the picture's edge. A block
                // wholly outside has n = 0 and must be black.
                for (std::int32_t j = y * d; j < std::min((y + 1) * d, c.picture.h); ++j) {
                    for (std::int32_t i = x * d; i < std::min((x + 1) * d, c.picture.w); ++i) {
                        const QivPixel& p = pixels.AtPixel(j, i);
                        b += p.b;
                        g += p.g;
                        r += p.r;
                        ++n;
                    }
                }
                const QivPixel& p = out.AtPixel(y, x);
                // Integer division truncates, matching how the reduction computes its mean.
                ASSERT_EQ(p.b, n ? b / n : 0) << c.picture.w << "x" << c.picture.h;
                ASSERT_EQ(p.g, n ? g / n : 0);
                ASSERT_EQ(p.r, n ? r / n : 0);
            }
        }
    }
}

// A picture of more than a million pixels is reduced by several threads, a
// band of rows each: the same bytes as the plain formulas, and the progress
// still sees every row in order.
TEST(QivReduceBlocks, LargePicturesSharedAmongThreadsGiveThePlainMeans) {
    std::mt19937 random(4);
    std::uniform_int_distribution<int> byte(0, 255);
    QivBitmap source = Picture(1203, 1001, [&](std::int32_t, std::int32_t) {
        return QivPixel{static_cast<std::uint8_t>(byte(random)),
                        static_cast<std::uint8_t>(byte(random)),
                        static_cast<std::uint8_t>(byte(random))};
    });
    const QivMatrix pixels(source);
    for (const std::int32_t d : {1, 3, 7, 45}) {
        std::vector<double> reports;
        // Rounded-up targets make the block side exactly d. With d = 7 there are 172 columns, the
        // last holding 1203 - 171 * 7 = 6 pixels.
        QivBitmap reduced = QivReduceBlocks(pixels, (1203 + d - 1) / d, (1001 + d - 1) / d,
                                            [&](double done) { reports.push_back(done); });
        const QivMatrix out(reduced);
        std::size_t at = 0;
        // Although bands of rows go to different threads, progress must report every destination
        // row once, in order, and nothing more, which at reaching the end confirms.
        ExpectRowReports(reports, at, out.Rows(), d);
        EXPECT_EQ(at, reports.size());
        for (std::int32_t y = 0; y < out.Rows(); ++y) {
            for (std::int32_t x = 0; x < out.Columns(); ++x) {
                std::uint64_t sums[3] = {0, 0, 0};
                std::uint64_t n = 0;
                for (std::int32_t j = y * d; j < std::min((y + 1) * d, 1001); ++j) {
                    for (std::int32_t i = x * d; i < std::min((x + 1) * d, 1203); ++i) {
                        const QivPixel& p = pixels.AtPixel(j, i);
                        sums[0] += p.b;
                        sums[1] += p.g;
                        sums[2] += p.r;
                        ++n;
                    }
                }
                const QivPixel& p = out.AtPixel(y, x);
                ASSERT_EQ(p.b, n ? sums[0] / n : 0) << d << ": " << x << ", " << y;
                ASSERT_EQ(p.g, n ? sums[1] / n : 0) << d << ": " << x << ", " << y;
                ASSERT_EQ(p.r, n ? sums[2] / n : 0) << d << ": " << x << ", " << y;
            }
        }
    }
}

TEST(QivReduceTwoThirds, LargePicturesSharedAmongThreadsMatchTheWeightTable) {
    std::mt19937 random(6);
    std::uniform_int_distribution<int> byte(0, 255);
    QivBitmap source = Picture(1201, 1000, [&](std::int32_t, std::int32_t) {
        return QivPixel{static_cast<std::uint8_t>(byte(random)),
                        static_cast<std::uint8_t>(byte(random)),
                        static_cast<std::uint8_t>(byte(random))};
    });
    const QivMatrix pixels(source);
    std::vector<double> reports;
    QivBitmap reduced = QivReduceTwoThirds(pixels, [&](double done) { reports.push_back(done); });
    const QivMatrix out(reduced);
    std::size_t at = 0;
    // Progress here is one report per row of the two-thirds copy, in order.
    ExpectRowReports(reports, at, out.Rows(), 1);
    EXPECT_EQ(at, reports.size());
    for (std::int32_t y = 0; y < out.Rows(); ++y) {
        for (std::int32_t x = 0; x < out.Columns(); ++x) {
            const QivPixel& p = out.AtPixel(y, x);
            ASSERT_EQ(p.b, TableValue(pixels, x, y, 0)) << x << ", " << y;
            ASSERT_EQ(p.g, TableValue(pixels, x, y, 1)) << x << ", " << y;
            ASSERT_EQ(p.r, TableValue(pixels, x, y, 2)) << x << ", " << y;
        }
    }
}

// ---- uniform pictures

class UniformGrey : public ::testing::TestWithParam<Size> {};

TEST_P(UniformGrey, StaysGreyApartFromBlackBeyondThePicture) {
    const Size size = GetParam();
    QivPictureBitmap ladder(Picture(size.w, size.h,
                                    [](std::int32_t, std::int32_t) {
                                        return QivPixel{93, 93, 93};
                                    }),
                            12);
    for (std::int32_t k = 0; k < ladder.Count(); ++k) {
        const QivPictureBitmapOne& copy = ladder.Copy(k);
        for (std::int32_t y = 0; y < copy.Bitmap().Height(); ++y) {
            for (std::int32_t x = 0; x < copy.Bitmap().Width(); ++x) {
                const QivPixel p = At(copy, x, y);
                const bool grey = p.b == 93 && p.g == 93 && p.r == 93;
                const bool black = p.b == 0 && p.g == 0 && p.r == 0;
                // A uniform 93 stays 93 under every weighting. Copies 0 and 1 must be grey
                // throughout, copy 1 because the two-thirds filter repeats edge pixels, while from
                // copy 2 on the padding to 8 x 8 may be black.
                ASSERT_TRUE(grey || (black && k >= 2))
                    << "copy " << k << " at " << x << ", " << y << ": " << int(p.b);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, UniformGrey,
                         ::testing::Values(Size{1, 1}, Size{5, 3}, Size{7, 10}, Size{11, 11},
                                           Size{12, 30}, Size{20, 20}, Size{641, 479}),
                         [](const ::testing::TestParamInfo<Size>& info) {
                             return std::to_string(info.param.w) + "x" +
                                    std::to_string(info.param.h);
                         });

// ---- normalised extents

struct ExtentCase {
    Size picture;
    std::int32_t copy;
    long double left, top, right, bottom, pixelSize;
};

class Extents : public ::testing::TestWithParam<ExtentCase> {};

TEST_P(Extents, FollowTheLongerSide) {
    const ExtentCase& c = GetParam();
    QivPictureBitmap ladder(QivBitmap(c.picture.w, c.picture.h), c.copy);
    const QivPictureBitmapOne& copy = ladder.Copy(c.copy);
    // Values such as 2.003125 / 427 are compared within 1e-15 rather than exactly.
    constexpr long double kTolerance = 1e-15L;
    EXPECT_NEAR(copy.Left(), c.left, kTolerance);
    EXPECT_NEAR(copy.Top(), c.top, kTolerance);
    EXPECT_NEAR(copy.Right(), c.right, kTolerance);
    EXPECT_NEAR(copy.Bottom(), c.bottom, kTolerance);
    EXPECT_NEAR(copy.PixelSize(), c.pixelSize, kTolerance);
}

// Left and top stay at the picture's corner, while right and bottom follow the pixels a copy
// covers. For 5 x 3, one full-size pixel is 2 / 5 = 0.4, so top is -1.5 * 0.4 = -0.6, and 16
// pixels reach -1 + 6.4 = 5.4 across and -0.6 + 6.4 = 5.8 down.
INSTANTIATE_TEST_SUITE_P(Pictures, Extents,
                         ::testing::Values(
                             // Copy 0 spans the picture, one pixel being 2/max(W, H).
                             ExtentCase{{640, 480}, 0, -1, -0.75L, 1, 0.75L, 2.0L / 640},
                             ExtentCase{{480, 640}, 0, -0.75L, -1, 0.75L, 1, 2.0L / 640},
                             ExtentCase{{300, 300}, 0, -1, -1, 1, 1, 2.0L / 300},
                             // Copy 1 of 640 x 480 is 427 x 320 at scale 1.5: it covers 641 x 480
                             // full-size pixels, one more column than the picture.
                             ExtentCase{
                                 {640, 480}, 1, -1, -0.75L, 1.003125L, 0.75L, 2.003125L / 427},
                             // Copy 3 of 640 x 480 is 214 x 160 at scale 3: 642 x 480 pixels.
                             ExtentCase{{640, 480}, 3, -1, -0.75L, 1.00625L, 0.75L, 2.00625L / 214},
                             // A 5 x 3 picture's copy 2 is 8 x 8 at scale 2: 16 x 16 pixels.
                             ExtentCase{{5, 3}, 2, -1, -0.6L, 5.4L, 5.8L, 6.4L / 8}),
                         [](const ::testing::TestParamInfo<ExtentCase>& info) {
                             return std::to_string(info.param.picture.w) + "x" +
                                    std::to_string(info.param.picture.h) + "Copy" +
                                    std::to_string(info.param.copy);
                         });

// ---- making copies on demand

// A copy is made when it is asked for, with the copy it is reduced from, and
// nothing in between: opening at 1:6 needs copies 1 and 5, not 2 to 4.
TEST(QivPictureBitmap, EnsureCopiesMakesTheCopyAskedForAndItsBaseOnlyOnce) {
    QivPictureBitmap ladder(QivBitmap(640, 480), 0);
    EXPECT_EQ(ladder.Count(), 1);

    std::vector<double> reports;
    const QivReductionProgress progress = [&](double done) { reports.push_back(done); };
    // Asking for copy 9 with only copy 0 present makes copy 1, its base, and then copy 9. Count
    // rises to 10, with copies 2 to 8 absent.
    ladder.EnsureCopies(9, progress);
    ASSERT_EQ(ladder.Count(), 10);
    for (std::int32_t k = 0; k <= 9; ++k) {
        EXPECT_EQ(ladder.Has(k), k == 0 || k == 1 || k == 9) << k;
    }
    // Copy throws std::out_of_range for an absent copy instead of making it.
    EXPECT_THROW(ladder.Copy(4), std::out_of_range);
    std::size_t at = 0;
    // Copy 1's rows are reported before copy 9's, so the base is made first.
    ExpectRowReports(reports, at, ladder.Copy(1).Bitmap().Height(), 1);
    ExpectRowReports(reports, at, ladder.Copy(9).Bitmap().Height(), 9);
    EXPECT_EQ(at, reports.size());

    // Copy 9's address is kept to show that later calls neither rebuild nor move it.
    const QivPictureBitmapOne* ninth = &ladder.Copy(9);
    reports.clear();
    ladder.EnsureCopies(9, progress);
    ladder.EnsureCopies(1, progress);
    // Copies that are already present produce no reports.
    EXPECT_TRUE(reports.empty());
    ladder.EnsureCopies(4, progress);
    at = 0;
    // Copy 4, at scale 4, needs only copy 0, so only its own rows are reported.
    ExpectRowReports(reports, at, ladder.Copy(4).Bitmap().Height(), 4);
    EXPECT_EQ(at, reports.size());
    EXPECT_EQ(ladder.Count(), 10);
    EXPECT_EQ(&ladder.Copy(9), ninth);
    // Copy 9's scale is copy 1's 1.5 times 16.
    EXPECT_EQ(ladder.Copy(9).Scale(), 24.0L);
    EXPECT_EQ(ladder.Copy(4).Scale(), 4.0L);
}

// Made alone, a copy has the pixels it has when the whole ladder is made.
TEST(QivPictureBitmap, ACopyMadeAloneEqualsTheOneOfAWholeLadder) {
    std::mt19937 random(9);
    std::uniform_int_distribution<int> byte(0, 255);
    const auto noise = [&](std::int32_t, std::int32_t) {
        return QivPixel{static_cast<std::uint8_t>(byte(random)),
                        static_cast<std::uint8_t>(byte(random)),
                        static_cast<std::uint8_t>(byte(random))};
    };
    QivBitmap picture = Picture(301, 203, noise);
    QivPictureBitmap whole(picture.Clone(), 9);
    for (const std::int32_t k : {2, 5, 9}) {
        QivPictureBitmap alone(picture.Clone(), 0);
        // Made alone and without a progress callback, the copy must equal the whole ladder's copy
        // byte for byte.
        alone.EnsureCopies(k);
        const QivBitmap& a = alone.Copy(k).Bitmap();
        const QivBitmap& b = whole.Copy(k).Bitmap();
        ASSERT_EQ(a.Width(), b.Width()) << k;
        ASSERT_EQ(a.Height(), b.Height()) << k;
        for (std::int32_t y = 0; y < a.Height(); ++y)
            ASSERT_EQ(0, std::memcmp(a.ScanLine(y), b.ScanLine(y), 3 * a.Width()))
                << "copy " << k << ", row " << y;
    }
}

TEST(QivPictureBitmap, ConstructionReportsTheTwoThirdsReduction) {
    std::vector<double> reports;
    QivPictureBitmap ladder(QivBitmap(30, 12), 1, [&](double done) { reports.push_back(done); });
    ASSERT_EQ(reports.size(), 8u);  // copy 1 is 20 x 8
    EXPECT_EQ(reports.front(), 0.0);
    // Each report is the fraction done before a row, so eight rows run from 0 to 7/8 and never
    // reach 1.
    EXPECT_EQ(reports.back(), 7.0 / 8);
}

TEST(QivPictureBitmap, RefusesAnEmptyPictureAndUnknownCopies) {
    EXPECT_THROW(QivPictureBitmap{QivBitmap{}}, QivError);
    // Without a last-copy argument the ladder holds copies 0 and 1, as the Count of 2 below shows.
    QivPictureBitmap ladder(QivBitmap(16, 16));
    EXPECT_THROW(ladder.Copy(2), std::out_of_range);
    EXPECT_THROW(ladder.EnsureCopies(QivPictureBitmap::kLastPossibleIndex + 1), QivError);
    // The refused request leaves the ladder as it was.
    EXPECT_EQ(ladder.Count(), 2);
}

TEST(QivPictureBitmap, CopyZeroIsThePictureItself) {
    QivBitmap picture = Gradient(12, 12);
    const std::uint8_t* bits = picture.Bits();
    QivPictureBitmap ladder(std::move(picture));
    // Moving the picture in keeps its buffer. Copy 0's bitmap has the same bits, and its matrix
    // reads rows directly from them, with row 3 lying 3 strides in.
    EXPECT_EQ(ladder.Copy(0).Bitmap().Bits(), bits);
    EXPECT_EQ(ladder.Copy(0).Pixels().Row(3),
              reinterpret_cast<const std::byte*>(bits) + 3 * ladder.Copy(0).Bitmap().Stride());
    EXPECT_EQ(ladder.Copy(0).Scale(), 1.0L);
    EXPECT_EQ(ladder.Copy(1).Scale(), 1.5L);
}

}  // namespace
