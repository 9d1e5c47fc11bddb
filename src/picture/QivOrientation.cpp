/*
 * Turns a 3-byte-per-pixel bitmap upright for an EXIF orientation. The left-right mirror, the
 * top-bottom mirror and the half turn (both mirrors in turn) swap pixels inside the existing
 * bitmap. The quarter turns and the diagonal mirrors build a new bitmap through Transposed.
 * Transposed is given a lambda that names, for each output pixel, the source pixel to copy, and
 * the result replaces the caller's bitmap.
 */
#include "picture/QivOrientation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Swaps pixels from both ends of each row towards its middle. For width 5 the pairs are (0,4) and
// (1,3), and pixel 2 stays where it is.
void MirrorRows(QivBitmap& bitmap) {
    for (std::int32_t y = 0; y < bitmap.Height(); ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (std::int32_t left = 0, right = bitmap.Width() - 1; left < right; ++left, --right) {
            std::swap_ranges(row + 3 * left, row + 3 * left + 3, row + 3 * right);
        }
    }
}

// Swaps whole rows from the top and bottom inwards, moving only the 3 * width pixel bytes of each
// row; a middle row of an odd height stays put.
void FlipColumns(QivBitmap& bitmap) {
    const std::size_t bytes = 3 * static_cast<std::size_t>(bitmap.Width());
    for (std::int32_t top = 0, bottom = bitmap.Height() - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(bitmap.ScanLine(top), bitmap.ScanLine(top) + bytes,
                         bitmap.ScanLine(bottom));
    }
}

// Output pixel (x, y) of a picture turned by a quarter (or mirrored along a
// diagonal) comes from source pixel (sourceX, sourceY); the source's width
// is the output's height. Walked in blocks, so that the columns read from
// the source stay in the cache.
template <typename Source>
QivBitmap Transposed(const QivBitmap& source, Source from) {
    // The output's width is the source's height and its height the source's width. The loops below
    // write every output pixel, so nothing needs clearing first.
    QivBitmap out = QivBitmap::ForOverwrite(source.Height(), source.Width());
    constexpr std::int32_t kBlock = 64;
    for (std::int32_t by = 0; by < out.Height(); by += kBlock) {
        const std::int32_t yEnd = std::min(out.Height(), by + kBlock);
        for (std::int32_t bx = 0; bx < out.Width(); bx += kBlock) {
            const std::int32_t xEnd = std::min(out.Width(), bx + kBlock);
            for (std::int32_t y = by; y < yEnd; ++y) {
                std::uint8_t* row = out.ScanLine(y);
                for (std::int32_t x = bx; x < xEnd; ++x) {
                    // The lambda returns source coordinates inside the source's width and height;
                    // no bounds check is made here.
                    const auto [sx, sy] = from(x, y);
                    std::memcpy(row + 3 * x, source.ScanLine(sy) + 3 * sx, 3);
                }
            }
        }
    }
    return out;
}

}  // namespace

void QivApplyOrientation(QivBitmap& bitmap, int orientation) {
    // An empty bitmap returns early, so the transposing cases never see a zero width or height.
    if (bitmap.Empty()) {
        return;
    }
    // The source's width and height are captured before bitmap is replaced, because the lambdas
    // index the old picture.
    const std::int32_t w = bitmap.Width();
    const std::int32_t h = bitmap.Height();
    struct Point {
        std::int32_t x, y;
    };
    switch (orientation) {
        case 2:
            MirrorRows(bitmap);
            break;
        case 3:
            MirrorRows(bitmap);
            FlipColumns(bitmap);
            break;
        case 4:
            FlipColumns(bitmap);
            break;
        case 5:
            // Output (x, y) takes source (y, x).
            bitmap = Transposed(bitmap, [](std::int32_t x, std::int32_t y) { return Point{y, x}; });
            break;
        case 6:
            // For a 4 x 3 source the output is 3 x 4, and output (0, 0) takes source (0, 2). The
            // bottom-left pixel comes to the top-left, which is a clockwise quarter turn.
            bitmap = Transposed(bitmap, [h](std::int32_t x, std::int32_t y) {
                return Point{y, h - 1 - x};
            });
            break;
        case 7:
            bitmap = Transposed(bitmap, [w, h](std::int32_t x, std::int32_t y) {
                return Point{w - 1 - y, h - 1 - x};
            });
            break;
        case 8:
            // Output (0, 0) takes source (w - 1, 0), so the top-right pixel comes to the top-left:
            // an anticlockwise quarter turn.
            bitmap = Transposed(bitmap, [w](std::int32_t x, std::int32_t y) {
                return Point{w - 1 - y, x};
            });
            break;
        default:
            break;
    }
}
