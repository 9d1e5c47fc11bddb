#include "picture/QivPictureReduction.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

#include "mapping/QivWorkers.h"

namespace {

void Report(const QivReductionProgress& progress, std::int32_t row, std::int32_t height) {
    if (progress) {
        progress(static_cast<double>(row) / static_cast<double>(height));
    }
}

// Below this many source pixels a reduction is not worth a thread.
constexpr std::int64_t kPixelsWorthThreads = 1 << 20;

// Runs rows(first, end) over the destination rows 0 to height - 1 in bands,
// on the cores when the source is large: every destination row depends on
// its own source rows alone, so the bytes are those of one pass. The
// progress sees every row in order, on the calling thread.
void RunInBands(std::int64_t sourcePixels, std::int32_t height, std::int32_t band,
                const QivReductionProgress& progress,
                const std::function<void(std::int32_t, std::int32_t)>& rows) {
    const std::int32_t bands = (height + band - 1) / band;
    const QivWorkers workers(sourcePixels >= kPixelsWorthThreads ? 0 : 1);
    workers.Run(
        bands, [&](std::int32_t i) { rows(i * band, std::min(height, (i + 1) * band)); },
        [&](std::int32_t i) {
            for (std::int32_t y = i * band; y < std::min(height, (i + 1) * band); ++y) {
                Report(progress, y, height);
            }
        });
}

const std::uint8_t* SourceRow(const QivMatrix& source, std::int64_t row) {
    return reinterpret_cast<const std::uint8_t*>(source.PixelRow(static_cast<std::int32_t>(row)));
}

// ---- two-thirds reduction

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

// Rounds sum / divisor to the nearest integer, the divisor being 1, 3 or 9.
// The weighted sums are integers, so sum / divisor never lies exactly halfway
// between two integers; adding divisor div 2 before the integer division
// therefore gives the same byte as rounding the exact quotient, and the
// weights never let the result exceed 255.
template <std::uint32_t kDivisor>
std::uint8_t Rounded(std::uint32_t sum) {
    return static_cast<std::uint8_t>((sum + kDivisor / 2) / kDivisor);
}

std::uint8_t Rounded(std::uint32_t sum, std::uint32_t divisor) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>((sum + divisor / 2) / divisor, 255));
}

// The columns whose two taps both fall inside the source, in pairs: source
// columns 3m, 3m+1, 3m+2 give destination columns 2m (weights 2, 1) and 2m+1
// (weights 1, 2). kDivisor is 3 times the row weights' sum.
template <std::uint32_t kDivisor>
void InteriorColumns(const std::uint32_t* blended, std::uint8_t* out, std::int32_t count) {
    std::int32_t x = 0;
    for (; x + 1 < count; x += 2) {
        const std::uint32_t* a = blended + 9 * static_cast<std::size_t>(x / 2);
        std::uint8_t* p = out + 3 * static_cast<std::size_t>(x);
        for (int c = 0; c < 3; ++c) {
            p[c] = Rounded<kDivisor>(2 * a[c] + a[c + 3]);
            p[c + 3] = Rounded<kDivisor>(a[c + 3] + 2 * a[c + 6]);
        }
    }
    if (x < count) {
        const std::uint32_t* a = blended + 9 * static_cast<std::size_t>(x / 2);
        for (int c = 0; c < 3; ++c) {
            out[3 * x + c] = Rounded<kDivisor>(2 * a[c] + a[c + 3]);
        }
    }
}

// ---- block reduction

// Exact n div c by a multiplication and a shift, for n <= 255 c: with
// m = ceil(2^41 / c) = (2^41 + r) / c, 0 <= r < c, the product n m / 2^41
// exceeds n / c by n r / (c 2^41) < 1 / c whenever 255 c^2 <= 2^41, which
// cannot carry it past the next integer. Larger blocks divide plainly.
class BlockDivider {
  public:
    explicit BlockDivider(std::uint64_t count) : count_(count) {
        constexpr std::uint64_t kLimit = (std::uint64_t{1} << kShift) / 255;
        if (count <= kLimit / count) {
            multiplier_ = ((std::uint64_t{1} << kShift) + count - 1) / count;
        }
    }
    std::uint8_t Mean(std::uint64_t sum) const {
        const std::uint64_t mean = multiplier_ != 0 ? (sum * multiplier_) >> kShift : sum / count_;
        return static_cast<std::uint8_t>(std::min<std::uint64_t>(mean, 255));
    }

  private:
    static constexpr int kShift = 41;
    std::uint64_t count_;
    std::uint64_t multiplier_ = 0;
};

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
    std::int32_t interior = 0;  // columns before the first edge column
    for (std::int32_t x = 0; x < w; ++x) {
        columns[x] = TwoThirdsTaps(x, sw);
        if (columns[x].sum == 3 && interior == x) {
            ++interior;
        }
    }
    const std::size_t samples = static_cast<std::size_t>(sw) * 3;
    const auto rows = [&](std::int32_t first, std::int32_t end) {
        // The vertical pass of one destination row, per source column and
        // channel.
        std::vector<std::uint32_t> blended(samples);
        for (std::int32_t y = first; y < end; ++y) {
            std::uint8_t* out = target.ScanLine(y);
            const Taps row = TwoThirdsTaps(y, sh);
            const std::uint8_t* upper = SourceRow(source, row.first);
            if (row.far == 0) {
                for (std::size_t i = 0; i < samples; ++i) {
                    blended[i] = upper[i];
                }
                InteriorColumns<3>(blended.data(), out, interior);
            } else {
                const std::uint8_t* lower = SourceRow(source, row.first + 1);
                const std::uint32_t near = row.near, far = row.far;
                for (std::size_t i = 0; i < samples; ++i) {
                    blended[i] = near * upper[i] + far * lower[i];
                }
                InteriorColumns<9>(blended.data(), out, interior);
            }
            for (std::int32_t x = interior; x < w; ++x) {
                const Taps& column = columns[x];
                std::uint8_t* pixel = out + 3 * static_cast<std::size_t>(x);
                const std::uint32_t* a =
                    blended.data() + 3 * static_cast<std::size_t>(column.first);
                for (int c = 0; c < 3; ++c) {
                    const std::uint32_t sum =
                        column.near * a[c] + (column.far != 0 ? column.far * a[c + 3] : 0);
                    pixel[c] = Rounded(sum, row.sum * column.sum);
                }
            }
        }
    };
    RunInBands(std::int64_t{sw} * sh, h, 32, progress, rows);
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

    const auto samples = static_cast<std::size_t>(sw) * 3;
    const std::int64_t covered = std::min<std::int64_t>(w, (sw + d - 1) / d);
    const std::int64_t whole = sw / d;  // blocks that the right edge does not cut
    const std::int64_t cutWidth = std::max<std::int64_t>(sw - whole * d, 1);
    const auto rows = [&](std::int32_t first, std::int32_t end) {
        // Column sums over the rows of one block: at most 65,500 rows of 255.
        std::vector<std::uint32_t> columnSums(samples);
        for (std::int32_t y = first; y < end; ++y) {
            std::uint8_t* out = target.ScanLine(y);
            const std::int64_t top = y * d;
            if (top >= sh) {
                std::memset(out, 0, static_cast<std::size_t>(w) * 3);
                continue;
            }
            const std::int64_t bottom = std::min(top + d, sh);
            std::fill(columnSums.begin(), columnSums.end(), 0);
            for (std::int64_t r = top; r < bottom; ++r) {
                const std::uint8_t* in = SourceRow(source, r);
                for (std::size_t i = 0; i < samples; ++i) {
                    columnSums[i] += in[i];
                }
            }
            const std::int64_t blockRows = bottom - top;
            const BlockDivider wholeBlock(static_cast<std::uint64_t>(d * blockRows));
            const BlockDivider cutBlock(static_cast<std::uint64_t>(cutWidth * blockRows));
            for (std::int64_t x = 0; x < covered; ++x) {
                const std::int64_t left = x * d;
                const std::int64_t right = std::min(left + d, sw);
                std::uint64_t sums[3] = {0, 0, 0};
                for (std::int64_t c = left; c < right; ++c) {
                    const std::uint32_t* s = columnSums.data() + 3 * c;
                    sums[0] += s[0];
                    sums[1] += s[1];
                    sums[2] += s[2];
                }
                const BlockDivider& divider = x < whole ? wholeBlock : cutBlock;
                std::uint8_t* pixel = out + 3 * x;
                for (int c = 0; c < 3; ++c) {
                    pixel[c] = divider.Mean(sums[c]);
                }
            }
            // Beyond the picture, where only the minimum size puts pixels.
            std::memset(out + 3 * covered, 0, static_cast<std::size_t>(w - covered) * 3);
        }
    };
    // A band of destination rows reads about 32 rows of the source.
    const auto band = static_cast<std::int32_t>(std::max<std::int64_t>(1, 32 / d));
    RunInBands(sw * sh, h, band, progress, rows);
    return target;
}
