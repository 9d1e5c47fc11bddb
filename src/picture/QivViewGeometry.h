#pragma once

#include <array>
#include <cstdint>

// The arithmetic of the picture view, kept apart from the widgets so that it
// can be checked on its own. Sizes and positions are in pixels: "picture"
// pixels of the full-size picture, "screen" pixels of the zoomed picture box.

struct QivZoomStep {
    std::int32_t numerator;    // screen pixels ...
    std::int32_t denominator;  // ... per this many picture pixels
};

constexpr std::int32_t kQivZoomCount = 25;
constexpr std::int32_t kQivZoomOneToOne = 12;
extern const std::array<QivZoomStep, kQivZoomCount> kQivZoomSteps;

// size * numerator div denominator of the step, rounding down.
std::int32_t QivZoomedSize(std::int32_t size, std::int32_t zoom);

// The largest zoom (smallest index) at which the whole zoomed picture fits
// an area of areaWidth x areaHeight device pixels, edge to edge; 1:1 when
// none does.
std::int32_t QivFitZoom(std::int32_t pictureWidth, std::int32_t pictureHeight,
                        std::int32_t areaWidth, std::int32_t areaHeight);

// The zoom a picture opens at: the largest one, never above 1:1, at which it
// fits the area (device pixels); the smallest step when even that is too
// large.
std::int32_t QivOpenZoom(std::int32_t pictureWidth, std::int32_t pictureHeight,
                         std::int32_t areaWidth, std::int32_t areaHeight);

// Device pixels and the window system's logical pixels, at a device pixel
// ratio. A logical extent covers whole device pixels only: rounded down; a
// device extent needs the logical pixels that cover it: rounded up.
std::int32_t QivDeviceExtent(std::int32_t logical, long double ratio);
std::int32_t QivLogicalExtent(std::int32_t device, long double ratio);

// The picture area a window has room for in a workspace, after what the
// window needs beside and below it (its chrome: frame, title, right column,
// zoom row, status bar); never negative.
struct QivExtent {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const QivExtent&) const = default;
};
QivExtent QivRoomForPicture(QivExtent workspace, QivExtent chrome);

// Which fraction of the content sits at the centre of a view of client
// pixels scrolled to position over content range pixels long; the middle
// when the content does not scroll.
long double QivCentreFraction(std::int32_t position, std::int32_t range, std::int32_t client);
// Its inverse: the scroll position that puts fraction f at the centre,
// rounded to the nearest pixel so that a position survives the round trip.
std::int32_t QivCentrePosition(long double f, std::int32_t range, std::int32_t client);

struct QivViewRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::int32_t Width() const { return right - left; }
    std::int32_t Height() const { return bottom - top; }
    bool operator==(const QivViewRect&) const = default;
};

// The picture pixels that a scroll box at (h, v) shows, widened to whole
// pixels and kept within the zoomed picture.
QivViewRect QivVisibleRect(std::int32_t h, std::int32_t v, std::int32_t boxWidth,
                           std::int32_t boxHeight, std::int32_t pictureWidth,
                           std::int32_t pictureHeight, QivZoomStep step);

// Where those picture pixels lie on the picture box.
QivViewRect QivScreenRect(const QivViewRect& visible, QivZoomStep step);

// Screen columns (or rows) of the grid line that ends picture pixel i - 1:
// from first up to, not including, last.
struct QivGridLine {
    std::int32_t first;
    std::int32_t last;
};
QivGridLine QivGridLineAt(std::int32_t i, long double screenPerPicture);
// A grid is drawn only when a picture pixel is wider than 11 screen pixels.
bool QivGridShown(long double screenPerPicture);

// The scroll position that keeps the point at the centre of a view of width
// client where it was when the content grows (or shrinks) from range to
// newRange; 0 when the old content did not scroll.
std::int32_t QivKeepCentre(std::int32_t position, std::int32_t range, std::int32_t client,
                           std::int32_t newRange);

// The scroll position that puts the fraction f of the content at the centre.
std::int32_t QivCentreOn(long double f, std::int32_t range, std::int32_t client);

// The navigator's red frame around the visible part, in navigator pixels.
struct QivNavigatorLayout {
    std::int32_t x0 = 0;  // where the thumbnail is drawn
    std::int32_t y0 = 0;
};
QivNavigatorLayout QivNavigatorOrigin(std::int32_t navigatorWidth, std::int32_t navigatorHeight,
                                      std::int32_t thumbWidth, std::int32_t thumbHeight);
QivViewRect QivNavigatorFrame(const QivNavigatorLayout& origin, std::int32_t thumbWidth,
                              std::int32_t thumbHeight, std::int32_t pictureWidth, QivZoomStep step,
                              std::int32_t h, std::int32_t v, std::int32_t clientWidth,
                              std::int32_t clientHeight);

// A navigator position as fractions of the picture; false off the thumbnail.
bool QivNavigatorToFraction(const QivNavigatorLayout& origin, std::int32_t thumbWidth,
                            std::int32_t thumbHeight, std::int32_t x, std::int32_t y,
                            long double& fx, long double& fy);

// A position on the picture (fractions 0..1 of its width and height) in
// normalised picture coordinates: origin at the centre, y downward, the
// longer side from -1 to 1.
void QivFractionToNormalised(std::int32_t pictureWidth, std::int32_t pictureHeight, long double fx,
                             long double fy, long double& x, long double& y);

// The zoom step that turning the mouse wheel by this many notches leads to:
// away from the user (positive) shows the picture larger, which is a smaller
// index. Kept within the 25 steps.
std::int32_t QivWheelZoom(std::int32_t zoom, std::int32_t notches);

// The scroll position, along one axis, that keeps the picture point under
// the pointer under it when the zoomed picture changes from oldSize to
// newSize screen pixels. pointer is the pointer's offset in the client area
// of width client; a pointer beside a picture smaller than the view holds
// the nearer edge. Kept within 0 .. newSize - client.
std::int32_t QivKeepPoint(std::int32_t position, std::int32_t pointer, std::int32_t oldSize,
                          std::int32_t newSize, std::int32_t client);
