#include "picture/QivPictureReduction.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

void Report(const QivReductionProgress& progress, std::int32_t row, std::int32_t height) {
    if (progress) {
        progress(static_cast<double>(row) / static_cast<double>(height));
    }
}

// Taps of the two-thirds filter along one direction for destination index i
// of a source with n samples: first source index, the two weights and their
// sum. Where the second tap falls outside, the first alone is used; where
// both do (only below the minimum size), the last sample stands in.
struct Taps {
    std::int32_t first;
    std::uint32_t near;
    std::uint32_t far;
    std::uint32_t sum;
};

Taps TwoThirdsTaps(std::int32_t i, std::int32_t n) {
    const auto first = static_cast<std::int32_t>((3 * static_cast<std::int64_t>(i)) / 2);
    if (first >= n) {
        return {n - 1, 1, 0, 1};
    }
    if (first + 1 >= n) {
        return {first, 1, 0, 1};
    }
    return (i % 2 == 0) ? Taps{first, 2, 1, 3} : Taps{first, 1, 2, 3};
}

// Rounds sum / divisor to the nearest integer, where the divisor is 1, 3 or 9.
// The weighted sums are integers, so sum / divisor never lies exactly halfway
// between two integers; adding divisor div 2 before the integer division
// therefore gives the same byte as rounding the exact quotient.
std::uint8_t RoundedQuotient(std::uint32_t sum, std::uint32_t divisor) {
    const std::uint32_t value = (sum + divisor / 2) / divisor;
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(value, 255));
}

}  // namespace

QivBitmap QivReduceTwoThirds(const QivMatrix& source, const QivReductionProgress& progress) {
    const std::int32_t sw = source.Columns();
    const std::int32_t sh = source.Rows();
    if (sw < 1 || sh < 1) {
        throw std::invalid_argument("QivReduceTwoThirds: empty source");
    }
    const std::int32_t w =
        std::max(static_cast<std::int32_t>((2 * std::int64_t{sw} + 2) / 3), kQivMinimumCopySide);
    const std::int32_t h =
        std::max(static_cast<std::int32_t>((2 * std::int64_t{sh} + 2) / 3), kQivMinimumCopySide);
    QivBitmap target = QivBitmap::ForOverwrite(w, h);

    std::vector<Taps> columns(static_cast<std::size_t>(w));
    for (std::int32_t x = 0; x < w; ++x) {
        columns[x] = TwoThirdsTaps(x, sw);
    }
    // The vertical pass of one destination row, per source column and channel.
    std::vector<std::uint32_t> blended(static_cast<std::size_t>(sw) * 3 + 3);

    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* out = target.ScanLine(y);
        const Taps row = TwoThirdsTaps(y, sh);
        const auto* upper = reinterpret_cast<const std::uint8_t*>(source.PixelRow(row.first));
        if (row.far == 0) {
            for (std::int32_t i = 0; i < sw * 3; ++i) {
                blended[i] = upper[i];
            }
        } else {
            const auto* lower =
                reinterpret_cast<const std::uint8_t*>(source.PixelRow(row.first + 1));
            for (std::int32_t i = 0; i < sw * 3; ++i) {
                blended[i] = row.near * upper[i] + row.far * lower[i];
            }
        }
        for (std::int32_t x = 0; x < w; ++x) {
            const Taps& column = columns[x];
            std::uint8_t* pixel = out + 3 * static_cast<std::size_t>(x);
            const std::uint32_t divisor = row.sum * column.sum;
            const std::uint32_t* a = blended.data() + 3 * static_cast<std::size_t>(column.first);
            for (int channel = 0; channel < 3; ++channel) {
                // column.far is 0 at the far edge, where a[channel + 3] is
                // the spare slot or the next column's value: weighted away.
                const std::uint32_t sum = column.near * a[channel] + column.far * a[channel + 3];
                pixel[channel] = RoundedQuotient(sum, divisor);
            }
        }
        Report(progress, y, h);
    }
    return target;
}

QivBitmap QivReduceBlocks(const QivMatrix& source, std::int32_t targetWidth,
                          std::int32_t targetHeight, const QivReductionProgress& progress) {
    if (targetWidth < 1 || targetHeight < 1) {
        throw std::invalid_argument("QivReduceBlocks: target size below 1");
    }
    const std::int64_t sw = source.Columns();
    const std::int64_t sh = source.Rows();
    const std::int64_t d =
        std::max<std::int64_t>({(sh + targetHeight - 1) / targetHeight,
                                (sw + targetWidth - 1) / targetWidth, std::int64_t{1}});
    const auto w =
        static_cast<std::int32_t>(std::max<std::int64_t>((sw + d - 1) / d, kQivMinimumCopySide));
    const auto h =
        static_cast<std::int32_t>(std::max<std::int64_t>((sh + d - 1) / d, kQivMinimumCopySide));
    QivBitmap target = QivBitmap::ForOverwrite(w, h);

    std::vector<std::uint64_t> sums(static_cast<std::size_t>(w) * 3);
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* out = target.ScanLine(y);
        const std::int64_t top = y * d;
        if (top >= sh) {
            std::memset(out, 0, static_cast<std::size_t>(w) * 3);
            Report(progress, y, h);
            continue;
        }
        const std::int64_t bottom = std::min(top + d, sh);
        std::fill(sums.begin(), sums.end(), 0);
        for (std::int64_t r = top; r < bottom; ++r) {
            const auto* in = reinterpret_cast<const std::uint8_t*>(
                source.PixelRow(static_cast<std::int32_t>(r)));
            for (std::int32_t x = 0; x < w && x * d < sw; ++x) {
                const std::int64_t end = std::min((x + 1) * d, sw);
                std::uint64_t b = 0, g = 0, red = 0;
                for (std::int64_t c = x * d; c < end; ++c) {
                    b += in[3 * c];
                    g += in[3 * c + 1];
                    red += in[3 * c + 2];
                }
                sums[3 * x] += b;
                sums[3 * x + 1] += g;
                sums[3 * x + 2] += red;
            }
        }
        for (std::int32_t x = 0; x < w; ++x) {
            std::uint8_t* pixel = out + 3 * static_cast<std::size_t>(x);
            const std::int64_t left = x * d;
            if (left >= sw) {
                pixel[0] = pixel[1] = pixel[2] = 0;
                continue;
            }
            const auto count =
                static_cast<std::uint64_t>((std::min(left + d, sw) - left) * (bottom - top));
            for (int channel = 0; channel < 3; ++channel) {
                pixel[channel] = static_cast<std::uint8_t>(
                    std::min<std::uint64_t>(sums[3 * x + channel] / count, 255));
            }
        }
        Report(progress, y, h);
    }
    return target;
}
