/*
 * Counts the three channels of a pixel matrix row by row into lane tables, folds them into the
 * 256-entry histogram with a sum column, then derives each channel's reference count from its
 * sorted counts. Picture and DrawPicture paint bars scaled against that reference through
 * BarHeight. AutoMinMax and AutoGamma read only the stored counts, so until ComputeHistograms has
 * run they see the all-zero histogram.
 */
#include "levels/QivHistograms.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "levels/QivSort.h"
#include "math/QivError.h"

namespace {
// Grey written into every byte of every scan line before the bars are cut in black.
constexpr std::uint8_t kSilver = 192;
}

void QivHistograms::ComputeHistograms(const QivMatrix& pixels, const QivRowProgress& progress) {
    if (pixels.Kind() != QivKind::Pixel) {
        throw QivError("Histogram/Not a pixel matrix");
    }
    // Four interleaved tables per channel let neighbouring pixels of the same
    // value count without waiting on each other's increment.
    constexpr int kLanes = 4;
    using Table = std::array<std::array<std::uint64_t, 256>, kLanes>;
    Table red{};
    Table green{};
    Table blue{};
    const std::int32_t rows = pixels.Rows();
    const std::int32_t columns = pixels.Columns();
    for (std::int32_t r = 0; r < rows; ++r) {
        if (progress) {
            progress(r);
        }
        const QivPixel* row = pixels.PixelRow(r);
        std::int32_t x = 0;
        // Whole groups of four columns go to lanes 0..3; the 1 to 3 columns left over go to lane
        // 0, which the lane sum below makes harmless. With 10 columns, x = 0 and 4 fill all lanes,
        // and columns 8 and 9 go to lane 0.
        for (; x + kLanes <= columns; x += kLanes) {
            for (int lane = 0; lane < kLanes; ++lane) {
                const QivPixel& p = row[x + lane];
                ++red[lane][p.r];
                ++green[lane][p.g];
                ++blue[lane][p.b];
            }
        }
        for (; x < columns; ++x) {
            ++red[0][row[x].r];
            ++green[0][row[x].g];
            ++blue[0][row[x].b];
        }
    }
    for (int v = 0; v < 256; ++v) {
        std::uint64_t sums[3] = {0, 0, 0};
        for (int lane = 0; lane < kLanes; ++lane) {
            sums[0] += red[lane][v];
            sums[1] += green[lane][v];
            sums[2] += blue[lane][v];
        }
        auto& entry = histogram_[v];
        entry[kRed] = static_cast<std::int64_t>(sums[0]);
        entry[kGreen] = static_cast<std::int64_t>(sums[1]);
        entry[kBlue] = static_cast<std::int64_t>(sums[2]);
        // The sum column adds the three channels, so its total is three times the pixel count.
        entry[kSum] = entry[kRed] + entry[kGreen] + entry[kBlue];
    }
    for (int c = 0; c < kChannels; ++c) {
        // The reference reads the folded histogram, so it must come after the loop above.
        reference_[c] = ComputeReference(c);
    }
    if (progress) {
        progress(rows);
    }
}

// Sorts pointers to the 256 counts of one channel and reads the count at a position that depends
// on how many values are empty. With no pixels at all, every count is 0 and the reference is 0,
// which BarHeight treats as 1.
std::int64_t QivHistograms::ComputeReference(int channel) const {
    QivSort sort;
    for (int v = 0; v < 256; ++v) {
        sort.Add(&histogram_[v][channel]);
    }
    sort.Sort();
    // Empty values sort first; skipping a tenth of them moves the reference
    // from the 230th of 256 towards the top as fewer values are occupied.
    std::int32_t zeros = 0;
    // The cap keeps At within 0..255 even when all 256 counts are zero.
    while (zeros < 255 && *sort.At(zeros) == 0) {
        ++zeros;
    }
    // With 56 empty values the reference is the count at sorted position 235; with all 256 empty
    // it is position 255.
    const std::int32_t position = std::min(230 + zeros / 10, 255);
    return *sort.At(position);
}

std::int32_t QivHistograms::BarHeight(std::int64_t count, std::int64_t reference,
                                      std::int32_t scale) {
    const std::int64_t ref = std::max<std::int64_t>(reference, 1);
    const std::int64_t tallest = static_cast<std::int64_t>(kTallestBar) * scale;
    // floor(count * 100 * scale / ref + 1/2) in integers; cut before
    // multiplying so that no count of any picture size can overflow.
    if (count / ref > kTallestBar) {
        return static_cast<std::int32_t>(tallest);
    }
    // For count 1, ref 200, scale 1: (200 + 200) / 400 gives 1, so half a pixel rounds up. For
    // count 300, ref 200: 60200 / 400 gives 150, which the cut brings down to 119.
    const std::int64_t height = (2 * kReferenceHeight * scale * count + ref) / (2 * ref);
    return static_cast<std::int32_t>(std::min<std::int64_t>(height, tallest));
}

QivBitmap QivHistograms::Picture(int channel, std::int32_t scale) const {
    if (scale < 1 || scale > 16) {
        throw QivError("Histogram/Scale out of range");
    }
    // The scale check above keeps the bitmap within 4096 x 1920 pixels.
    QivBitmap picture(kPictureWidth * scale, kPictureHeight * scale);
    DrawPicture(channel, scale, picture);
    return picture;
}

void QivHistograms::DrawPicture(int channel, std::int32_t scale, QivBitmap& picture) const {
    const std::int32_t width = picture.Width();
    const std::int32_t height = picture.Height();
    for (std::int32_t y = 0; y < height; ++y) {
        std::memset(picture.ScanLine(y), kSilver, static_cast<std::size_t>(width) * 3);
    }
    // Value v owns scale columns starting at byte 3 * v * scale. Its bar fills rows from height -
    // bar to the bottom, and a bar of 0 draws nothing.
    for (std::int32_t v = 0; v < 256; ++v) {
        const std::int32_t bar = BarHeight(histogram_[v][channel], reference_[channel], scale);
        for (std::int32_t y = height - bar; y < height; ++y) {
            std::memset(picture.ScanLine(y) + 3 * v * scale, 0,
                        3 * static_cast<std::size_t>(scale));
        }
    }
}

QivMinMax QivHistograms::AutoMinMax(int channel) const {
    std::int64_t total = 0;
    for (int v = 0; v < 256; ++v) {
        total += histogram_[v][channel];
    }
    // The threshold is rounded down. An empty channel gives 0, which the first value meets at once
    // from both ends, so the result is minimum 0, maximum 255.
    const std::int64_t threshold = total / 100;
    QivMinMax result{255, 0};
    std::int64_t running = 0;
    // The upward search stops at 254. If every pixel is 255 (1000 of them, threshold 10), the
    // minimum stays at its starting 255 and the maximum is 255.
    for (std::int32_t v = 0; v <= 254; ++v) {
        running += histogram_[v][channel];
        if (running >= threshold) {
            result.minimum = v;
            break;
        }
    }
    running = 0;
    for (std::int32_t v = 255; v >= 0; --v) {
        running += histogram_[v][channel];
        if (running >= threshold) {
            result.maximum = v;
            break;
        }
    }
    return result;
}

std::optional<long double> QivHistograms::AutoGamma(int channel, std::int32_t lo,
                                                    std::int32_t hi) const {
    std::int64_t total = 0;
    for (int v = 0; v < 256; ++v) {
        total += histogram_[v][channel];
    }
    const std::int64_t half = total / 2;
    std::int64_t running = 0;
    std::int32_t median = -1;
    for (std::int32_t v = 0; v < 256; ++v) {
        running += histogram_[v][channel];
        // The median is the first value whose running count passes half the total. An empty
        // channel never passes 0, so the median stays -1.
        if (running > half) {
            median = v;
            break;
        }
    }
    // Strict bounds keep the share inside (0, 1), so the result is a finite positive gamma. With
    // lo 0, hi 255 and median 64: 64 / 255 is about 0.251, giving a gamma of about 1.99.
    if (median < 0 || lo >= median || median >= hi) {
        return std::nullopt;
    }
    QivFloatScope scope;
    const long double share =
        (static_cast<long double>(median) - lo) / (static_cast<long double>(hi) - lo);
    const long double gamma = std::log(share) / std::log(0.5L);
    scope.Check();
    return gamma;
}
