/*
 * Tests the geometry that places the chart. A homography from four point pairs must map each
 * handle onto its partner and back, and degenerate handle sets must be refused. QivSampleChart
 * then samples a synthetic picture through the grid built from its handles. It must return the
 * drawn colours exactly, keep a trimmed mean that resists a few specks while still flagging
 * clipped pixels, and flag the spread when the grid sits half a patch off or outside the picture.
 */
#include "chart/QivChartGrid.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/QivBitmap.h"
#include "chart/QivSyntheticChart.h"

namespace {

TEST(QivHomography, MapsTheFourHandlesToTheirPartnersAndBack) {
    // Grid coordinates are patch centres: columns 0 to 5 and rows 0 to 3 of the 24 patches, so the
    // handles are the centres of the four corner patches.
    const std::array<QivPlanePoint, 4> from = {{{0, 0}, {5, 0}, {0, 3}, {5, 3}}};
    const std::array<QivPlanePoint, 4> cases[] = {
        {{{10, 20}, {110, 20}, {10, 80}, {110, 80}}},    // scaled and moved
        {{{40, 30}, {300, 55}, {25, 210}, {330, 260}}},  // perspective
        {{{300, 40}, {300, 290}, {80, 40}, {80, 290}}},  // turned a quarter
        {{{310, 20}, {20, 35}, {290, 230}, {40, 200}}},  // mirrored, perspective
        {{{1e4, 2e4}, {1.9e4, 2.1e4}, {0.9e4, 2.7e4}, {2e4, 2.6e4}}},
    };
    for (const auto& to : cases) {
        const auto h = QivHomography::FromFour(from, to);
        ASSERT_TRUE(h.has_value());
        const auto inverse = h->Inverse();
        ASSERT_TRUE(inverse.has_value());
        for (std::size_t i = 0; i < 4; ++i) {
            const QivPlanePoint at = h->Map(from[i]);
            const long double size = std::fabs(to[i].x) + std::fabs(to[i].y);
            EXPECT_NEAR(static_cast<double>(at.x), static_cast<double>(to[i].x),
                        static_cast<double>(size * 1e-15L));
            EXPECT_NEAR(static_cast<double>(at.y), static_cast<double>(to[i].y),
                        static_cast<double>(size * 1e-15L));
            const QivPlanePoint back = inverse->Map(to[i]);
            // The grid side has small coordinates, so the inverse is held to a fixed 1e-12.
            EXPECT_NEAR(static_cast<double>(back.x), static_cast<double>(from[i].x), 1e-12);
            EXPECT_NEAR(static_cast<double>(back.y), static_cast<double>(from[i].y), 1e-12);
        }
    }
}

TEST(QivHomography, RefusesThreeHandlesOnALine) {
    const std::array<QivPlanePoint, 4> from = {{{0, 0}, {5, 0}, {0, 3}, {5, 3}}};
    // The first three points are collinear, and the next case has two coincident points; neither
    // gives a homography.
    EXPECT_FALSE(QivHomography::FromFour(from, {{{0, 0}, {10, 10}, {20, 20}, {0, 30}}}));
    EXPECT_FALSE(QivHomography::FromFour(from, {{{5, 5}, {5, 5}, {0, 30}, {40, 7}}}));
    // With all four handles on one line, no grid is built.
    EXPECT_FALSE(QivChartGrid::FromHandles({{{0, 0}, {10, 0}, {20, 0}, {30, 0}}}));
}

// A chart without distortion in a 240 by 170 picture. Its handles are 36 pixels apart each way,
// since (210 − 30) / 5 = 36 and (138 − 30) / 3 = 36.
QivSyntheticChartPlan Flat() {
    QivSyntheticChartPlan plan;
    plan.width = 240;
    plan.height = 170;
    plan.handles = {{{30, 30}, {210, 30}, {30, 138}, {210, 138}}};
    return plan;
}

TEST(QivChartGrid, SamplesTheDrawnColoursOfAnUndistortedChart) {
    const QivSyntheticChartPlan plan = Flat();
    const QivBitmap picture = QivDrawSyntheticChart(plan);
    const auto samples = QivSampleChart(picture, *QivChartGrid::FromHandles(plan.handles));
    for (std::int32_t p = 0; p < kQivChartPatches; ++p) {
        const auto& sample = samples[p];
        // Without distortion the drawn colour of each patch is its reference bytes, and the sample
        // must match them exactly.
        const QivRGB expected = QivReferenceFromLab(QivChartPublishedLabs()[p]).bytes;
        EXPECT_GT(sample.pixels, 100);
        // Cyan's red is 0 at sRGB's edge: clipped, as a camera would give it.
        EXPECT_EQ(sample.clipped, p == 17) << QivChartPatchNames()[p];
        EXPECT_FALSE(sample.spreadOff) << QivChartPatchNames()[p];
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_EQ(sample.mean[c], expected[c]) << QivChartPatchNames()[p];
        }
    }
}

TEST(QivChartGrid, TrimmedMeanIgnoresAFewOutliersButFlagsClippedPixels) {
    QivSyntheticChartPlan plan = Flat();
    QivBitmap picture = QivDrawSyntheticChart(plan);
    const auto grid = *QivChartGrid::FromHandles(plan.handles);
    // Three pure white pixels (specks of dust) in the middle of dark skin:
    // under 5 % of its area and over 1 %.
    const QivPlanePoint centre = grid.ToPicture({0, 0});
    for (int i = 0; i < 3; ++i) {
        // ScanLine gives the start of a row; each pixel takes three bytes, so the three specks sit
        // side by side to the right of the centre.
        std::uint8_t* pixel = picture.ScanLine(static_cast<std::int32_t>(centre.y)) +
                              3 * (static_cast<std::int32_t>(centre.x) + i);
        pixel[0] = pixel[1] = pixel[2] = 255;
    }
    const auto samples = QivSampleChart(picture, grid);
    const QivRGB expected = QivReferenceFromLab(QivChartPublishedLabs()[0]).bytes;
    // Together these bound the area to 61 to 299 pixels, so 3 pixels are between 1 % and 5 % of
    // it: 3 / 60 is 5 % and 3 / 300 is 1 %.
    EXPECT_LT(3 * 20, samples[0].pixels);
    EXPECT_GT(3 * 100, samples[0].pixels);
    // The trimmed mean drops the specks, yet their 255s still raise the clipped flag.
    EXPECT_EQ(samples[0].mean[0], expected[0]);
    EXPECT_TRUE(samples[0].clipped);
    EXPECT_FALSE(samples[1].clipped);
}

TEST(QivChartGrid, AGridOffByHalfAPatchIsFlaggedForItsSpread) {
    QivSyntheticChartPlan plan = Flat();
    const QivBitmap picture = QivDrawSyntheticChart(plan);
    QivChartHandles off = plan.handles;
    for (auto& handle : off) {
        handle.x += 18;  // half the pitch of 36 pixels
    }
    const auto samples = QivSampleChart(picture, *QivChartGrid::FromHandles(off));
    int flagged = 0;
    for (const auto& sample : samples) {
        flagged += sample.spreadOff ? 1 : 0;
    }
    // Half a patch off, most sampling areas straddle two colours; at least 20 of the 24 must be
    // flagged.
    EXPECT_GE(flagged, 20);
}

TEST(QivChartGrid, AnAreaOutsideThePictureHasTooFewPixels) {
    QivSyntheticChartPlan plan = Flat();
    const QivBitmap picture = QivDrawSyntheticChart(plan);
    QivChartHandles outside = plan.handles;
    for (auto& handle : outside) {
        // Shifted 400 pixels right, the grid lies wholly beyond the 240-pixel width.
        handle.x += 400;
    }
    const auto samples = QivSampleChart(picture, *QivChartGrid::FromHandles(outside));
    EXPECT_EQ(samples[0].pixels, 0);
    EXPECT_TRUE(samples[0].spreadOff);
}

}  // namespace
