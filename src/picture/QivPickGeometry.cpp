/*
 * Does the pure arithmetic of picking colours from a picture window and of laying out its colour
 * list. It converts between picture-box fractions, full-size pixel rectangles and device
 * rectangles at a zoom step of numerator screen pixels per denominator picture pixels. It averages
 * the picked pixels and maps y positions to list rows on a 33-pixel pitch. The functions share no
 * state.
 */
#include "picture/QivPickGeometry.h"

#include <algorithm>
#include <cmath>

long double QivClampedFraction(std::int32_t position, std::int32_t extent) {
    // An extent of zero or less counts as 1, so the division never divides by zero. A position of
    // 150 in a 100-pixel box gives 1.0, and -5 gives 0.
    const std::int32_t length = std::max(extent, 1);
    return static_cast<long double>(std::clamp(position, 0, length)) / length;
}

std::int32_t QivOverlayPosition(long double f, std::int32_t extent, std::int32_t origin) {
    const auto at = static_cast<std::int32_t>(std::floor(f * extent));
    // Fraction 1.0 of a 100-pixel box gives 100, which is capped to 99 before origin is
    // subtracted.
    return std::min(at, std::max(extent - 1, 0)) - origin;
}

bool QivPickBounds(long double px1, long double py1, long double px2, long double py2,
                   std::int32_t width, std::int32_t height, QivPickArea& area) {
    if (px1 > px2) {
        std::swap(px1, px2);
    }
    if (py1 > py2) {
        std::swap(py1, py2);
    }
    // Far outside the picture the corners only need to stay outside it; this
    // keeps the conversion to integers in range.
    const auto whole = [](long double v, long double limit) {
        // Values are clamped to between -1 and limit + 1 before the integer cast, which keeps the
        // cast in range for huge or infinite inputs.
        return static_cast<std::int32_t>(std::clamp(v, -1.0L, limit + 1.0L));
    };
    // The corners round outward. Corners 2.3 and 5.0 in a picture 10 wide give x0 = 2 and x1 = 5.
    area.x0 = std::max(whole(std::floor(px1), width), 0);
    area.y0 = std::max(whole(std::floor(py1), height), 0);
    area.x1 = std::min(whole(std::ceil(px2), width), width - 1);
    area.y1 = std::min(whole(std::ceil(py2), height), height - 1);
    // A click exactly on a corner, such as 3.0 to 3.0, gives x0 = x1 = 3 and false.
    return area.x0 < area.x1 && area.y0 < area.y1;
}

QivViewRect QivPickOnScreen(const QivPickArea& area, QivZoomStep step, std::int32_t originX,
                            std::int32_t originY) {
    const auto at = [step](std::int64_t pixel) {
        // The product is formed in 64 bits before dividing, so large pixel indices times the
        // numerator do not overflow.
        return static_cast<std::int32_t>(pixel * step.numerator / step.denominator);
    };
    QivViewRect r;
    r.left = at(area.x0) - originX;
    r.top = at(area.y0) - originY;
    // The right edge is the last screen pixel before the next picture pixel begins. At 2/1, x0 = 3
    // and x1 = 4 give left 6 and right 9. At 1/4, x0 = x1 = 1 gives right -1, which max raises to
    // left, 0.
    r.right = std::max(at(std::int64_t{area.x1} + 1) - 1 - originX, r.left);
    r.bottom = std::max(at(std::int64_t{area.y1} + 1) - 1 - originY, r.top);
    return r;
}

std::int32_t QivPixelUnder(long double position, QivZoomStep step, std::int32_t size) {
    if (position < 0) {
        return -1;
    }
    // Inverts the zoom and floors the result. At 2/1, position 7.5 falls on pixel 3.
    const long double pixel = std::floor(position * step.denominator / step.numerator);
    return pixel < size ? static_cast<std::int32_t>(pixel) : -1;
}

QivRGB QivMeanColour(const QivBitmap& picture, const QivPickArea& area) {
    const std::int64_t count = area.PixelCount();
    const auto mean = [count](long double sum) {
        // Rounds half up by flooring x + 0.5.
        return static_cast<std::int32_t>(std::floor(sum / count + 0.5L));
    };
    const auto sumUp = [&](auto zero) {
        decltype(zero) sums[3] = {zero, zero, zero};
        for (std::int32_t y = area.y0; y <= area.y1; ++y) {
            const std::uint8_t* pixel = picture.ScanLine(y) + 3 * area.x0;
            for (std::int32_t x = area.x0; x <= area.x1; ++x, pixel += 3) {
                // Bytes are stored blue, green, red, so sums[0] is red.
                sums[0] += pixel[2];
                sums[1] += pixel[1];
                sums[2] += pixel[0];
            }
        }
        return QivRGB{mean(sums[0]), mean(sums[1]), mean(sums[2])};
    };
    // Below 2^23 pixels a channel sum is at most 255 * 8388608 = 2139095040, which fits in int32.
    // From that count on, the sums are taken in long double.
    if (count >= kQivExtendedSumPixels) {
        return sumUp(0.0L);
    }
    return sumUp(std::int32_t{0});
}

std::int32_t QivListHeight(std::int32_t count) {
    // Three rows give 3 * 33 - 1 = 98. Zero rows give -1.
    return count * kQivListRowPitch - 1;
}

std::int32_t QivListRowAt(std::int32_t y, std::int32_t count) {
    if (y < 0) {
        return -1;
    }
    const std::int32_t row = y / kQivListRowPitch;
    // Offsets 0 to 31 in a row are the row itself and offset 32 is its separator. y = 32 and y =
    // 65 both return -1.
    if (row >= count || y - row * kQivListRowPitch >= kQivListRowHeight) {
        return -1;
    }
    return row;
}

QivListItemLayout QivListItem(const QivViewRect& row, bool pair, std::int32_t arrowGap) {
    QivListItemLayout item;
    // Swatches are inset 6 pixels at the top and bottom. A single swatch also keeps 6 pixels on
    // the left and 26 on the right.
    const std::int32_t top = row.top + 6;
    const std::int32_t bottom = row.bottom - 6;
    if (!pair) {
        item.source = {row.left + 6, top, row.right - 26, bottom};
        return item;
    }
    // For a row 200 wide with arrowGap 20, w = 76. The source runs from left + 6 to left + 78 and
    // the destination from right - 98 to right - 26. That leaves arrowGap + 4 = 24 pixels between
    // them for the arrow, which starts at source.right + 3.
    const std::int32_t w = (row.right - row.left - 28 - arrowGap) / 2;
    item.source = {row.left + 6, top, row.left + w + 2, bottom};
    item.destination = {row.right - w - 22, top, row.right - 26, bottom};
    item.arrowX = item.source.right + 3;
    item.arrowY = item.source.top;
    return item;
}

bool QivListScrollTarget(std::int32_t selected, std::int32_t position, std::int32_t client,
                         std::int32_t& target) {
    // Row 10 spans 330 to 362. With a client of 100 scrolled to 0, the row lies below the view and
    // the target is 362 - 100 = 262. A row above the view scrolls to its own top instead.
    const std::int32_t top = selected * kQivListRowPitch;
    const std::int32_t bottom = top + kQivListRowHeight;
    if (client + position < bottom) {
        target = std::max(bottom - client, 0);
        return true;
    }
    if (top < position) {
        target = top;
        return true;
    }
    return false;
}
