/*
 * Places the chart's patch grid in a picture and reads each patch's colour from it. FromHandles
 * fits a projective map from the corner patches' chart coordinates (column, row) to the four
 * handles and keeps its inverse as well. PatchQuad maps a square around a patch centre into the
 * picture. QivSampleChart runs SamplePatch on every patch: it scans the bounding box of the
 * patch's sampling square and keeps each pixel whose centre maps back inside the square. It
 * reduces those pixels to a trimmed mean per channel, the largest channel deviation, and flags for
 * clipping or spread.
 */
#include "chart/QivChartGrid.h"

#include <algorithm>
#include <cmath>

#include "base/QivBitmap.h"

namespace {

// Patch 13 lies in row 13 / 6 = 2, column 13 % 6 = 1, so its centre is (1, 2).
QivPlanePoint PatchCentre(std::int32_t patch) {
    return {static_cast<long double>(patch % kQivChartColumns),
            static_cast<long double>(patch / kQivChartColumns)};
}

// The mean of values without their lowest and highest 5 %.
long double TrimmedMean(std::vector<std::uint8_t>& values) {
    // Sorts in place, so the caller's vector is reordered. With 100 values, drop is 5 and indices
    // 5..94 are averaged over 90 values. Below 20 values, drop is 0 and this is the plain mean.
    // SamplePatch calls it only with at least kQivMinSamplePixels values, so the divisor is never
    // zero.
    std::sort(values.begin(), values.end());
    const std::size_t drop = values.size() / 20;
    long double sum = 0.0L;
    for (std::size_t i = drop; i < values.size() - drop; ++i) {
        sum += values[i];
    }
    return sum / static_cast<long double>(values.size() - 2 * drop);
}

// The population deviation (divided by n, not n - 1), taken over all values, including those
// TrimmedMean drops.
long double Deviation(const std::vector<std::uint8_t>& values) {
    long double sum = 0.0L;
    for (auto v : values) {
        sum += v;
    }
    const long double mean = sum / static_cast<long double>(values.size());
    long double squares = 0.0L;
    for (auto v : values) {
        squares += (v - mean) * (v - mean);
    }
    return std::sqrt(squares / static_cast<long double>(values.size()));
}

QivPatchSample SamplePatch(const QivBitmap& picture, const QivChartGrid& grid, std::int32_t patch) {
    const auto quad = grid.PatchQuad(patch, kQivSampleSide);
    // The mapped square is in general a skewed quadrilateral, so the scan covers its axis-aligned
    // bounding box and the test below trims it.
    long double left = quad[0].x, right = quad[0].x, top = quad[0].y, bottom = quad[0].y;
    for (const auto& p : quad) {
        left = std::min(left, p.x), right = std::max(right, p.x);
        top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
    // The end bounds get + 1 so they stay exclusive yet include the last pixel touched: right =
    // 41.3 gives x1 = 42, so column 41 is scanned. Clamping keeps both bounds inside the picture.
    const auto first = [](long double v, std::int32_t size) {
        return std::clamp<long double>(std::floor(v), 0, size);
    };
    const auto x0 = static_cast<std::int32_t>(first(left, picture.Width()));
    const auto x1 = static_cast<std::int32_t>(first(right + 1, picture.Width()));
    const auto y0 = static_cast<std::int32_t>(first(top, picture.Height()));
    const auto y1 = static_cast<std::int32_t>(first(bottom + 1, picture.Height()));

    const QivPlanePoint centre = PatchCentre(patch);
    // With kQivSampleSide = 0.4, half is 0.2 in chart units.
    const long double half = kQivSampleSide / 2;
    std::array<std::vector<std::uint8_t>, 3> channels;  // red, green, blue
    std::int32_t clipped = 0;
    for (std::int32_t y = y0; y < y1; ++y) {
        const std::uint8_t* row = picture.ScanLine(y);
        for (std::int32_t x = x0; x < x1; ++x) {
            // Testing the pixel centre in chart coordinates follows the exact perspective shape of
            // the square rather than its bounding box.
            const QivPlanePoint at = grid.ToChart({x + 0.5L, y + 0.5L});
            // Written so that a pixel on the grid's horizon (no finite chart
            // point) is left out too.
            if (!(std::fabs(at.x - centre.x) <= half && std::fabs(at.y - centre.y) <= half)) {
                continue;
            }
            // Pixels are stored blue, green, red, so bgr[2 - c] puts red into channels[0].
            const std::uint8_t* bgr = row + 3 * static_cast<std::size_t>(x);
            bool edge = false;
            for (int c = 0; c < 3; ++c) {
                const std::uint8_t v = bgr[2 - c];
                channels[c].push_back(v);
                edge = edge || v == 0 || v == 255;
            }
            clipped += edge ? 1 : 0;
        }
    }
    QivPatchSample sample;
    sample.pixels = static_cast<std::int32_t>(channels[0].size());
    // With too few pixels, mean and spread stay zero and spreadOff alone flags the sample.
    if (sample.pixels < kQivMinSamplePixels) {
        sample.spreadOff = true;
        return sample;
    }
    for (int c = 0; c < 3; ++c) {
        sample.spread = std::max(sample.spread, Deviation(channels[c]));
        sample.mean[c] = TrimmedMean(channels[c]);
    }
    // Flags more than 1 %: with 200 pixels, 3 clipped gives 300 > 200 and is flagged, while 2
    // gives 200 and is not.
    sample.clipped = clipped * 100 > sample.pixels;
    sample.spreadOff = sample.spread > kQivSpreadLimit;
    return sample;
}

}  // namespace

// kQivCornerPatches {0, 5, 18, 23} give chart corners (0,0), (5,0), (0,3), (5,3), which are paired
// with the handles in that order.
std::optional<QivChartGrid> QivChartGrid::FromHandles(const QivChartHandles& handles) {
    std::array<QivPlanePoint, 4> corners;
    for (std::size_t i = 0; i < 4; ++i) {
        corners[i] = PatchCentre(kQivCornerPatches[i]);
    }
    const auto toPicture = QivHomography::FromFour(corners, handles);
    if (!toPicture) {
        return std::nullopt;
    }
    // The inverse is what ToChart uses when sampling and drawing.
    const auto toChart = toPicture->Inverse();
    if (!toChart) {
        return std::nullopt;
    }
    return QivChartGrid(*toPicture, *toChart);
}

// For patch 0 with side 0.4, the chart corners are (-0.2,-0.2), (0.2,-0.2), (0.2,0.2), (-0.2,0.2),
// running round the square.
std::array<QivPlanePoint, 4> QivChartGrid::PatchQuad(std::int32_t patch, long double side) const {
    const QivPlanePoint c = PatchCentre(patch);
    const long double h = side / 2;
    return {ToPicture({c.x - h, c.y - h}), ToPicture({c.x + h, c.y - h}),
            ToPicture({c.x + h, c.y + h}), ToPicture({c.x - h, c.y + h})};
}

std::array<QivPatchSample, kQivChartPatches> QivSampleChart(const QivBitmap& picture,
                                                            const QivChartGrid& grid) {
    std::array<QivPatchSample, kQivChartPatches> samples;
    for (std::int32_t p = 0; p < kQivChartPatches; ++p) {
        // One sample per patch, in patch order, so index p matches the names and references of
        // QivChartColors.
        samples[static_cast<std::size_t>(p)] = SamplePatch(picture, grid, p);
    }
    return samples;
}
