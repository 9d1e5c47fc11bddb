#include "levels/QivBeforePicture.h"

#include <algorithm>
#include <vector>

#include "math/QivError.h"

namespace {

// The smallest side of any reduced copy of a picture.
constexpr std::int32_t kMinimumSide = 8;

// Block reduction to fit targetWidth x targetHeight: each destination pixel
// is the truncated mean of a d x d block (cut by the picture's edge), and
// pixels beyond the picture, which only the minimum size can add, are black.
QivBitmap ReduceBlocks(const QivMatrix& source, std::int32_t targetWidth, std::int32_t targetHeight,
                       const QivBeforeProgress& progress) {
    const std::int64_t w = source.Columns();
    const std::int64_t h = source.Rows();
    const std::int64_t d =
        std::max((h + targetHeight - 1) / targetHeight, (w + targetWidth - 1) / targetWidth);
    const auto width =
        static_cast<std::int32_t>(std::max<std::int64_t>((w + d - 1) / d, kMinimumSide));
    const auto height =
        static_cast<std::int32_t>(std::max<std::int64_t>((h + d - 1) / d, kMinimumSide));
    QivBitmap result(width, height);
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(width) * 3);
    for (std::int32_t y = 0; y < height; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        const std::int64_t top = y * d;
        const std::int64_t bottom = std::min(top + d, h);
        for (std::int64_t r = top; r < bottom; ++r) {
            const QivPixel* row = source.PixelRow(static_cast<std::int32_t>(r));
            std::uint64_t* sum = sums.data();
            for (std::int64_t left = 0; left < w; left += d, sum += 3) {
                const std::int64_t right = std::min(left + d, w);
                for (std::int64_t x = left; x < right; ++x) {
                    sum[0] += row[x].b;
                    sum[1] += row[x].g;
                    sum[2] += row[x].r;
                }
            }
        }
        std::uint8_t* out = result.ScanLine(y);
        for (std::int32_t x = 0; x < width; ++x) {
            const std::int64_t left = x * d;
            const std::int64_t right = std::min(left + d, w);
            const std::int64_t covered =
                std::max<std::int64_t>(right - left, 0) * std::max<std::int64_t>(bottom - top, 0);
            for (int k = 0; k < 3; ++k) {
                out[3 * x + k] = covered == 0 ? 0
                                              : static_cast<std::uint8_t>(std::min<std::uint64_t>(
                                                    sums[3 * x + k] / covered, 255));
            }
        }
        if (progress) {
            progress(static_cast<double>(y) / height);
        }
    }
    return result;
}

}  // namespace

QivBitmap MakeBeforePicture(const QivMatrix& pixels, const QivBeforeProgress& progress) {
    if (pixels.Kind() != QivKind::Pixel || pixels.Rows() <= 0 || pixels.Columns() <= 0) {
        throw QivError("Levels/Not a picture");
    }
    return ReduceBlocks(pixels, kQivBeforeWidth, kQivBeforeHeight, progress);
}
