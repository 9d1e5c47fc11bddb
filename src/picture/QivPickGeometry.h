#pragma once

#include <cstdint>

#include "base/QivBitmap.h"
#include "mapping/QivPoints.h"
#include "picture/QivViewGeometry.h"

// The arithmetic of a picture window's colour list and of picking colours
// from its picture, apart from the widgets.

// A position on a picture box as a fraction of its extent. Positions beyond
// either edge count as the edge itself, so a drag that leaves the picture
// ends where the mouse left it.
long double QivClampedFraction(std::int32_t position, std::int32_t extent);

// The picture-box column (or row) of fraction f of a box extent pixels long,
// relative to origin; never past the box's last pixel, so a rectangle that
// reaches the far edge stays in sight.
std::int32_t QivOverlayPosition(long double f, std::int32_t extent, std::int32_t origin);

// Full-size pixels covered by a pick, both corners inclusive.
struct QivPickArea {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;

    std::int64_t PixelCount() const {
        return std::int64_t{x1 - x0 + 1} * std::int64_t{y1 - y0 + 1};
    }
    bool operator==(const QivPickArea&) const = default;
};

// The pixels between two corners given in full-size pixel coordinates (in
// any order): outward to whole pixels, kept inside a width x height picture.
// False when nothing is left, which includes a click exactly on a pixel
// corner.
bool QivPickBounds(long double px1, long double py1, long double px2, long double py2,
                   std::int32_t width, std::int32_t height, QivPickArea& area);

// Where a pick area lies on the zoomed picture, in device pixels relative to
// (originX, originY), all four edges inclusive: the outline drawn round it
// touches the first and last screen pixels of its picture pixels. Never
// thinner than one pixel.
QivViewRect QivPickOnScreen(const QivPickArea& area, QivZoomStep step, std::int32_t originX,
                            std::int32_t originY);

// The picture pixel (column or row) under a device position on the zoomed
// picture, or -1 beside a picture of size pixels.
std::int32_t QivPixelUnder(long double position, QivZoomStep step, std::int32_t size);

// The mean colour of the area, per channel rounded half up. Large areas sum
// in extended reals, where 32-bit sums could overflow.
QivRGB QivMeanColour(const QivBitmap& picture, const QivPickArea& area);
constexpr std::int64_t kQivExtendedSumPixels = std::int64_t{1} << 23;

// Colour list rows: 32 pixels high, each followed by a one-pixel separator.
constexpr std::int32_t kQivListRowPitch = 33;
constexpr std::int32_t kQivListRowHeight = 32;

// The list box's height for count rows: no separator after the last.
std::int32_t QivListHeight(std::int32_t count);

// The row under y, or -1 on a separator or outside the count rows.
std::int32_t QivListRowAt(std::int32_t y, std::int32_t count);

// Where a list row's swatches go. Rectangles are right- and bottom-exclusive.
struct QivListItemLayout {
    QivViewRect source;
    QivViewRect destination;  // empty for a flat colour
    std::int32_t arrowX = 0;
    std::int32_t arrowY = 0;
};
QivListItemLayout QivListItem(const QivViewRect& row, bool pair, std::int32_t arrowGap);

// The scroll position that brings row selected fully into a view of client
// pixels now scrolled to position; false when it is in view already.
bool QivListScrollTarget(std::int32_t selected, std::int32_t position, std::int32_t client,
                         std::int32_t& target);
