#pragma once

#include <cstdint>

#include "base/QivBitmap.h"
#include "math/QivMatrix.h"

// One rung of a picture's ladder of reduced copies: the copy's pixels, a pixel
// matrix over them, and where the copy lies in normalised picture
// coordinates. Those coordinates put the origin at the centre of the
// full-size picture, x to the right and y downward, with the longer side
// spanning -1 to +1; a copy's extent may reach past the picture's own edge
// where its last pixels cover more than the picture.
class QivPictureBitmapOne {
  public:
    // Takes the bitmap over; scale is the number of full-size pixels one copy
    // pixel stands for. Throws QivError for an empty bitmap or picture size.
    QivPictureBitmapOne(QivBitmap bitmap, std::int32_t pictureWidth, std::int32_t pictureHeight,
                        long double scale);

    // The matrix borrows the bitmap's rows, so a copy stays where it is made.
    QivPictureBitmapOne(const QivPictureBitmapOne&) = delete;
    QivPictureBitmapOne& operator=(const QivPictureBitmapOne&) = delete;

    const QivBitmap& Bitmap() const { return bitmap_; }
    QivBitmap& Bitmap() { return bitmap_; }
    const QivMatrix& Pixels() const { return pixels_; }
    QivMatrix& Pixels() { return pixels_; }

    std::int32_t PictureWidth() const { return pictureWidth_; }
    std::int32_t PictureHeight() const { return pictureHeight_; }
    long double Scale() const { return scale_; }
    long double Left() const { return left_; }
    long double Top() const { return top_; }
    long double Right() const { return right_; }
    long double Bottom() const { return bottom_; }
    // Width and height of one copy pixel in normalised units.
    long double PixelSize() const { return pixelSize_; }

  private:
    void ComputeExtent();

    QivBitmap bitmap_;
    QivMatrix pixels_;
    std::int32_t pictureWidth_;
    std::int32_t pictureHeight_;
    long double scale_;
    long double left_ = 0;
    long double top_ = 0;
    long double right_ = 0;
    long double bottom_ = 0;
    long double pixelSize_ = 0;
};
