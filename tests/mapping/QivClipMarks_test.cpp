#include "mapping/QivClipMarks.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/QivBitmap.h"
#include "mapping/QivRender.h"
#include "math/QivError.h"
#include "math/QivMatrix.h"

namespace {

// Mid-grey lifted hard and a dark grey pushed to black: greys from about
// 150 to 248 are pushed past white, greys below 40 past black.
std::shared_ptr<const QivFit> StrongFit() {
    return QivFit::Make({{{0, 0, 0}, {0, 0, 0}},
                         {{255, 0, 0}, {255, 0, 0}},
                         {{0, 255, 0}, {0, 255, 0}},
                         {{0, 0, 255}, {0, 0, 255}},
                         {{255, 255, 255}, {255, 255, 255}},
                         {{128, 128, 128}, {230, 230, 230}},
                         {{40, 40, 40}, {0, 0, 0}}},
                        {1, 1, 1});
}

QivBitmap Greys(const std::vector<std::int32_t>& greys, std::int32_t width) {
    const auto height = static_cast<std::int32_t>(greys.size()) / width;
    QivBitmap bitmap(width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t* bgr = bitmap.ScanLine(y) + 3 * x;
            bgr[0] = bgr[1] = bgr[2] = static_cast<std::uint8_t>(greys[y * width + x]);
        }
    }
    return bitmap;
}

// Every pixel at a limit after the render, only some of them clipped: 184
// and 248 past white, 24 past black; 249 rounds to white, 255 and 40 are
// controls at white and black. The rows repeat colours, which are tested
// once.
TEST(QivClipMarks, MarkTheClippedPixelsOfARender) {
    const auto fit = StrongFit();
    QivBitmap source = Greys({184, 249, 24, 255, 40, 96, 248, 184, 24}, 3);
    const QivMatrix pixels(source);
    const auto corrected = QivRender(1).Render(pixels, fit, 8);
    const std::vector<std::uint8_t> expected = {1, 0, 1, 0, 0, 0, 1, 1, 1};
    for (const std::int32_t threads : {1, 2}) {
        EXPECT_EQ(QivClipMarks(pixels, QivMatrix(*corrected), *fit, {}, threads), expected);
    }

    // The same pixels as the window system keeps them, in rows with room
    // after them.
    constexpr std::size_t kStride = 5;
    std::vector<std::uint32_t> in(3 * kStride, 0xff000000u);
    std::vector<std::uint32_t> out(3 * kStride, 0xff000000u);
    for (std::int32_t y = 0; y < 3; ++y) {
        for (std::int32_t x = 0; x < 3; ++x) {
            const std::uint8_t* a = source.ScanLine(y) + 3 * x;
            const std::uint8_t* b = corrected->ScanLine(y) + 3 * x;
            in[y * kStride + x] = 0xff000000u | (a[2] << 16) | (a[1] << 8) | a[0];
            out[y * kStride + x] = 0xff000000u | (b[2] << 16) | (b[1] << 8) | b[0];
        }
    }
    EXPECT_EQ(QivClipMarks32(in.data(), kStride, out.data(), kStride, 3, 3, *fit), expected);
}

TEST(QivClipMarks, PicturesOfDifferentSizesAreRefused) {
    QivBitmap a = Greys({1, 2, 3, 4}, 2);
    QivBitmap b = Greys({1, 2, 3, 4}, 4);
    EXPECT_THROW(QivClipMarks(QivMatrix(a), QivMatrix(b), *StrongFit()), QivError);
}

TEST(QivClipMarks, APollThatThrowsStopsTheMarking) {
    QivBitmap source = Greys({184, 249, 24, 255}, 2);
    const QivMatrix pixels(source);
    const auto fit = StrongFit();
    const auto corrected = QivRender(1).Render(pixels, fit, 8);
    EXPECT_THROW(QivClipMarks(pixels, QivMatrix(*corrected), *fit, [] { throw QivCancelled(); }),
                 QivCancelled);
}

}  // namespace
