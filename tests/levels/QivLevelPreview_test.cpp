/*
 * Tests QivRenderLevels, which maps a before bitmap into an after bitmap under LevelSettings.
 * Bitmaps store each pixel as blue, green, red; Rgb and SetRgb convert to and from red-first
 * order. The tests check that identity settings copy the picture and that the five control colours
 * reach their outputs exactly. They also check that a degenerate fit raises QivFitError and that a
 * zero gamma raises QivArithmeticError.
 */
#include "levels/QivLevelPreview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "../picture/QivPictureFiles.h"
#include "base/QivBitmap.h"
#include "math/QivError.h"

namespace {

// A fixed seed makes the picture the same on every run. Each row is filled with three bytes per
// pixel.
QivBitmap RandomPicture(int width, int height, unsigned seed) {
    QivBitmap bitmap(width, height);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, 255);
    for (int i = 0; i < height; ++i) {
        for (int j = 0; j < 3 * width; ++j) {
            bitmap.ScanLine(i)[j] = static_cast<std::uint8_t>(d(rng));
        }
    }
    return bitmap;
}

using qivtest::SamePixels;

// Reverses the stored blue, green, red bytes into red, green, blue.
std::array<int, 3> Rgb(const QivBitmap& bitmap, int row, int column) {
    const std::uint8_t* p = bitmap.ScanLine(row) + 3 * column;
    return {p[2], p[1], p[0]};
}

void SetRgb(QivBitmap& bitmap, int row, int column, std::array<int, 3> rgb) {
    std::uint8_t* p = bitmap.ScanLine(row) + 3 * column;
    p[0] = static_cast<std::uint8_t>(rgb[2]);
    p[1] = static_cast<std::uint8_t>(rgb[1]);
    p[2] = static_cast<std::uint8_t>(rgb[0]);
}

TEST(QivLevelPreview, IdentitySettingsGiveTheBeforePicture) {
    const QivBitmap before = RandomPicture(23, 17, 5);
    // The target starts at the wrong size, so SamePixels only passes if the render resizes it to
    // 23 by 17.
    QivBitmap after(3, 2);  // resized to the source
    QivRenderLevels(before, after, LevelSettings{});
    EXPECT_TRUE(SamePixels(before, after));
}

TEST(QivLevelPreview, TheFiveControlColoursReachTheirOutputs) {
    // Output maxima 128 and an output black of 10: each built-in colour's
    // source lands exactly on its destination.
    LevelSettings request;
    request.outMaxR = request.outMaxG = request.outMaxB = 128;
    request.outMinR = request.outMinG = request.outMinB = 10;
    // The expected outputs ignore gammaG 2.2, so this also checks that gamma does not move the
    // control colours.
    request.gammaG = 2.2L;
    QivBitmap before(5, 1);
    const std::array<std::array<int, 3>, 5> sources{
        {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};
    const std::array<std::array<int, 3>, 5> outputs{
        {{10, 10, 10}, {128, 0, 0}, {0, 128, 0}, {0, 0, 128}, {128, 128, 128}}};
    for (int k = 0; k < 5; ++k) {
        SetRgb(before, 0, k, sources[k]);
    }
    QivBitmap after;
    QivRenderLevels(before, after, request);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(Rgb(after, 0, k), outputs[k]) << "control colour " << k;
    }
}

TEST(QivLevelPreview, CoincidingControlColoursFailTheFit) {
    // inMaxR 0 puts the red control colour on black.
    LevelSettings request;
    request.inMaxR = 0;
    const QivBitmap before = RandomPicture(4, 4, 1);
    QivBitmap after;
    try {
        QivRenderLevels(before, after, request);
        FAIL() << "the fit should fail";
    } catch (const QivFitError& e) {
        // Besides the kind, the error names the rows of the fit that coincide.
        EXPECT_EQ(e.ErrorKind(), QivFitError::Kind::EqualSources);
        EXPECT_EQ(e.Rows(), (std::vector<std::int32_t>{1, 2}));
    }
}

TEST(QivLevelPreview, AGammaOfZeroIsAnArithmeticError) {
    LevelSettings request;
    // A zero gamma surfaces as an arithmetic error, not as a fit error.
    request.gammaB = 0.0L;
    const QivBitmap before = RandomPicture(4, 4, 2);
    QivBitmap after;
    EXPECT_THROW(QivRenderLevels(before, after, request), QivArithmeticError);
}

}  // namespace
