/*
 * Holds one rung's pixels and, once at construction, works out the rectangle the rung covers in
 * normalised picture coordinates and the size of one of its pixels there.
 */
#include "picture/QivPictureBitmapOne.h"

#include <cmath>
#include <utility>

#include "math/QivError.h"

QivPictureBitmapOne::QivPictureBitmapOne(QivBitmap bitmap, std::int32_t pictureWidth,
                                         std::int32_t pictureHeight, long double scale)
    : bitmap_(std::move(bitmap)),
      pixels_(bitmap_),
      pictureWidth_(pictureWidth),
      pictureHeight_(pictureHeight),
      scale_(scale) {
    if (bitmap_.Empty() || pictureWidth <= 0 || pictureHeight <= 0) {
        throw QivError("Picture/Empty picture");
    }
    ComputeExtent();
}

void QivPictureBitmapOne::ComputeExtent() {
    QivFloatScope scope;
    const long double W = pictureWidth_;
    const long double H = pictureHeight_;
    // The copy's extent in full-size pixels.
    const long double a = std::ceil(scale_ * bitmap_.Width());
    const long double b = std::ceil(scale_ * bitmap_.Height());
    const long double longer = (pictureWidth_ > pictureHeight_) ? W : H;
    QivCheckDivisor(longer);
    if (pictureWidth_ > pictureHeight_) {
        // A picture 400 x 200 spans -1 to 1 across and -0.5 to 0.5 down. A copy of scale 3 is 134
        // pixels wide and covers ceil(402) = 402 full pixels, so its right edge is -1 + 804 / 400
        // = 1.01, past the picture's edge.
        left_ = -1;
        top_ = -H / W;
    } else {
        left_ = -W / H;
        top_ = -1;
    }
    right_ = left_ + 2 * a / longer;
    bottom_ = top_ + 2 * b / longer;
    pixelSize_ = (right_ - left_) / bitmap_.Width();
    scope.Check();
}
