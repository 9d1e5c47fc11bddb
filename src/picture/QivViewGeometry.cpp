/*
 * Works out the picture view's zoom, scroll and navigator arithmetic from a fixed table of 25 zoom
 * ratios. The table runs from 64:1 down to 1:64, with index 12 at 1:1. The zoom searches, the
 * visible and screen rectangles and the wheel step all index this table. The scroll helpers turn a
 * scroll position into the fraction of the content at the centre of the view and back, so that a
 * spot can be kept in place when the zoom changes. The navigator functions map between the
 * thumbnail and fractions of the picture. Every function is stateless; the only shared data is the
 * table.
 */
#include "picture/QivViewGeometry.h"

#include <algorithm>
#include <cmath>

#include "math/QivError.h"

// Ordered from the largest magnification to the smallest, so a smaller index shows the picture
// larger. The searches below rely on this order to return the first step that fits.
const std::array<QivZoomStep, kQivZoomCount> kQivZoomSteps = {{
    {64, 1}, {48, 1}, {32, 1}, {24, 1}, {16, 1}, {12, 1}, {8, 1},  {6, 1}, {4, 1},
    {3, 1},  {2, 1},  {3, 2},  {1, 1},  {2, 3},  {1, 2},  {1, 3},  {1, 4}, {1, 6},
    {1, 8},  {1, 12}, {1, 16}, {1, 24}, {1, 32}, {1, 48}, {1, 64},
}};

namespace {
// Ceiling for non-negative a and positive b: 7 and 2 give 8 / 2 = 4.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
    return (a + b - 1) / b;
}

// Done in 64 bits so that a size times 64 cannot overflow before the division, which rounds down:
// 1001 at 2:3 gives 2002 / 3 = 667.
std::int32_t Scale(std::int64_t size, QivZoomStep step) {
    return static_cast<std::int32_t>(size * step.numerator / step.denominator);
}
}  // namespace

std::int32_t QivZoomedSize(std::int32_t size, std::int32_t zoom) {
    // An index outside the table is clamped to its nearer end: -3 uses 64:1.
    return Scale(size, kQivZoomSteps[std::clamp(zoom, 0, kQivZoomCount - 1)]);
}

std::int32_t QivFitZoom(std::int32_t pictureWidth, std::int32_t pictureHeight,
                        std::int32_t areaWidth, std::int32_t areaHeight) {
    // Searching from 64:1 downwards makes the first fitting step the largest zoom.
    for (std::int32_t i = 0; i < kQivZoomCount; ++i) {
        if (Scale(pictureWidth, kQivZoomSteps[i]) <= areaWidth &&
            Scale(pictureHeight, kQivZoomSteps[i]) <= areaHeight) {
            return i;
        }
    }
    return kQivZoomOneToOne;
}

std::int32_t QivOpenZoom(std::int32_t pictureWidth, std::int32_t pictureHeight,
                         std::int32_t areaWidth, std::int32_t areaHeight) {
    // Starting at 1:1 means a small picture never opens magnified. For 4000x3000 in 1600x1000: 2:3
    // gives 2666 and 1:2 gives 2000x1500, both too wide, while 1:3 gives 1333x1000, so the result
    // is index 15.
    for (std::int32_t i = kQivZoomOneToOne; i < kQivZoomCount; ++i) {
        if (Scale(pictureWidth, kQivZoomSteps[i]) <= areaWidth &&
            Scale(pictureHeight, kQivZoomSteps[i]) <= areaHeight) {
            return i;
        }
    }
    return kQivZoomCount - 1;
}

// A ratio such as 1.25 times 400 may land a hair below 500 in binary; the
// slack keeps such products whole without reaching the next pixel.
std::int32_t QivDeviceExtent(std::int32_t logical, long double ratio) {
    return static_cast<std::int32_t>(std::floor(logical * ratio + 1e-6L));
}

std::int32_t QivLogicalExtent(std::int32_t device, long double ratio) {
    // The slack works the other way here: 500 device pixels at 1.25 give exactly 400 even if the
    // quotient lands a hair above, while 501 gives 400.8, rounded up to 401.
    return static_cast<std::int32_t>(std::ceil(device / ratio - 1e-6L));
}

QivExtent QivRoomForPicture(QivExtent workspace, QivExtent chrome) {
    // Chrome larger than the workspace gives an empty area rather than a negative one.
    return {std::max(workspace.width - chrome.width, 0),
            std::max(workspace.height - chrome.height, 0)};
}

long double QivCentreFraction(std::int32_t position, std::int32_t range, std::int32_t client) {
    // The test on range also keeps the division below away from zero.
    if (range <= client || range <= 0) {
        return 0.5L;
    }
    // The view's middle over the range: position 300, client 400 and range 1000 give 500 / 1000 =
    // 0.5.
    return std::clamp((position + client * 0.5L) / range, 0.0L, 1.0L);
}

QivViewRect QivVisibleRect(std::int32_t h, std::int32_t v, std::int32_t boxWidth,
                           std::int32_t boxHeight, std::int32_t pictureWidth,
                           std::int32_t pictureHeight, QivZoomStep step) {
    // Widened so that (position + box) * den cannot overflow int32.
    const std::int64_t num = step.numerator;
    const std::int64_t den = step.denominator;
    // All operands are non-negative, so integer division is the floor.
    const auto far = [&](std::int64_t position, std::int64_t box, std::int64_t size) {
        // Rounds up so that a picture pixel only partly on screen is included: at 3:2, h 0 and box
        // 100 give ceil(200 / 3) = 67.
        std::int64_t end = CeilDiv((position + box) * den, num);
        if (end > size) {
            // Past the picture, the end becomes the picture pixels covering the zoomed picture's
            // last screen pixel: 1000 at 3:2 gives 1500 screen pixels, then ceil(3000 / 3) = 1000.
            end = CeilDiv(CeilDiv(size * num, den) * den, num);
        }
        return static_cast<std::int32_t>(end);
    };
    QivViewRect r;
    // Rounds down, so the partly shown first pixel is included: h 100 at 3:2 gives 200 / 3 = 66.
    r.left = static_cast<std::int32_t>(h * den / num);
    r.top = static_cast<std::int32_t>(v * den / num);
    r.right = far(h, boxWidth, pictureWidth);
    r.bottom = far(v, boxHeight, pictureHeight);
    return r;
}

QivViewRect QivScreenRect(const QivViewRect& visible, QivZoomStep step) {
    // Scaling back rounds down, so the rectangle can start before the scroll position: left 66 at
    // 3:2 gives 99 for h 100.
    return {Scale(visible.left, step), Scale(visible.top, step), Scale(visible.right, step),
            Scale(visible.bottom, step)};
}

QivGridLine QivGridLineAt(std::int32_t i, long double screenPerPicture) {
    // A line one screen pixel wide, ending where pixel i starts: 16 screen pixels per picture
    // pixel and i = 3 give 47 to 48, and 12.5 gives 36 to 37.
    return {static_cast<std::int32_t>(std::trunc(i * screenPerPicture - 1)),
            static_cast<std::int32_t>(std::trunc(i * screenPerPicture))};
}

bool QivGridShown(long double screenPerPicture) {
    return screenPerPicture > 11;
}

std::int32_t QivKeepCentre(std::int32_t position, std::int32_t range, std::int32_t client,
                           std::int32_t newRange) {
    // When the old content did not scroll, the view starts at 0.
    if (range - client <= 0) {
        return 0;
    }
    // Unlike QivCentreFraction this fraction is not clamped. Position 300, client 400, range 1000
    // and newRange 2000 give 0.5 * 2000 - 200 = 800.
    const long double c = (position + client * 0.5L) / range;
    return static_cast<std::int32_t>(std::trunc(c * newRange - client * 0.5L));
}

std::int32_t QivCentreOn(long double f, std::int32_t range, std::int32_t client) {
    // Truncates where QivCentrePosition rounds: 0.5, 2000 and 400 give 800.
    return static_cast<std::int32_t>(std::trunc(f * range - client * 0.5L));
}

QivNavigatorLayout QivNavigatorOrigin(std::int32_t navigatorWidth, std::int32_t navigatorHeight,
                                      std::int32_t thumbWidth, std::int32_t thumbHeight) {
    QivNavigatorLayout origin;
    // Centres a thumbnail smaller than the navigator, the odd pixel going to the far side: 200 and
    // 151 give 24.
    origin.x0 = thumbWidth < navigatorWidth ? (navigatorWidth - thumbWidth) / 2 : 0;
    origin.y0 = thumbHeight < navigatorHeight ? (navigatorHeight - thumbHeight) / 2 : 0;
    return origin;
}

QivViewRect QivNavigatorFrame(const QivNavigatorLayout& origin, std::int32_t thumbWidth,
                              std::int32_t thumbHeight, std::int32_t pictureWidth, QivZoomStep step,
                              std::int32_t h, std::int32_t v, std::int32_t clientWidth,
                              std::int32_t clientHeight) {
    QivFloatScope scope;
    // Guards the division below against a zero picture width or numerator.
    QivCheckDivisor(static_cast<long double>(pictureWidth) * step.numerator);
    // Thumbnail pixels per screen pixel, derived from widths alone and used for both axes.
    const long double k = static_cast<long double>(thumbWidth) * step.denominator /
                          (static_cast<long double>(pictureWidth) * step.numerator);
    // Rounds halves up, also for negative values.
    const auto round = [](long double x) {
        return static_cast<std::int32_t>(std::floor(x + 0.5L));
    };
    QivViewRect r;
    r.left = round(h * k) + origin.x0;
    r.top = round(v * k) + origin.y0;
    r.right = round((h + clientWidth) * k) + origin.x0;
    r.bottom = round((v + clientHeight) * k) + origin.y0;
    scope.Check();
    // Keeps the frame on the thumbnail: the near edges stay inside it and the far edges at most at
    // its size.
    r.left = std::clamp(r.left, 0, std::max(thumbWidth - 1, 0));
    r.top = std::clamp(r.top, 0, std::max(thumbHeight - 1, 0));
    r.right = std::min(r.right, thumbWidth);
    r.bottom = std::min(r.bottom, thumbHeight);
    // The frame stays at least one pixel wide and high, however small the view is against the
    // picture.
    if (r.left >= r.right) {
        r.right = r.left + 1;
    }
    if (r.top >= r.bottom) {
        r.bottom = r.top + 1;
    }
    return r;
}

bool QivNavigatorToFraction(const QivNavigatorLayout& origin, std::int32_t thumbWidth,
                            std::int32_t thumbHeight, std::int32_t x, std::int32_t y,
                            long double& fx, long double& fy) {
    x -= origin.x0;
    y -= origin.y0;
    // The far edge itself is accepted and gives fraction 1; a thumbnail with no width or height is
    // refused before it could be divided by.
    if (x < 0 || y < 0 || x > thumbWidth || y > thumbHeight || thumbWidth <= 0 ||
        thumbHeight <= 0) {
        return false;
    }
    fx = static_cast<long double>(x) / thumbWidth;
    fy = static_cast<long double>(y) / thumbHeight;
    return true;
}

void QivFractionToNormalised(std::int32_t pictureWidth, std::int32_t pictureHeight, long double fx,
                             long double fy, long double& x, long double& y) {
    QivFloatScope scope;
    const long double w = pictureWidth;
    const long double h = pictureHeight;
    long double left, top, right, bottom;
    // The longer side spans -1 to 1. For 400x200, fx 0.25 and fy 0.5 give x -0.5 and y 0. A square
    // picture takes the else branch.
    if (pictureWidth > pictureHeight) {
        QivCheckDivisor(w);
        left = -1;
        right = 1;
        top = -h / w;
        bottom = h / w;
    } else {
        QivCheckDivisor(h);
        left = -w / h;
        right = w / h;
        top = -1;
        bottom = 1;
    }
    x = left + fx * (right - left);
    y = top + fy * (bottom - top);
    scope.Check();
}

std::int32_t QivWheelZoom(std::int32_t zoom, std::int32_t notches) {
    // Positive notches lower the index: zoom 12 with 3 notches gives 9, which is 3:1.
    return std::clamp(zoom - notches, 0, kQivZoomCount - 1);
}

std::int32_t QivKeepPoint(std::int32_t position, std::int32_t pointer, std::int32_t oldSize,
                          std::int32_t newSize, std::int32_t client) {
    // The largest scroll position; 0 when the new picture is narrower than the view.
    const std::int32_t last = std::max(newSize - client, 0);
    if (oldSize <= 0) {
        return 0;
    }
    // Clamping maps a pointer beside a picture narrower than the view to the nearer edge, fraction
    // 0 or 1.
    const long double f =
        std::clamp(static_cast<long double>(position + pointer) / oldSize, 0.0L, 1.0L);
    // Position 100, pointer 200, sizes 1000 to 2000 and client 800 give f 0.3, then 600 - 200 =
    // 400, within the limit of 1200.
    const long double wanted = std::floor(f * newSize - pointer + 0.5L);
    return static_cast<std::int32_t>(std::clamp(wanted, 0.0L, static_cast<long double>(last)));
}

std::int32_t QivCentrePosition(long double f, std::int32_t range, std::int32_t client) {
    // Rounding to nearest lets QivCentreFraction's result come back whole: 300 with client 400
    // over 1000 gives 0.5, then floor(500 - 200 + 0.5) = 300.
    return static_cast<std::int32_t>(std::floor(f * range - client * 0.5L + 0.5L));
}
