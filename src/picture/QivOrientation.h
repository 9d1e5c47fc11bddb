#pragma once

#include "base/QivBitmap.h"

// Turns a picture as its EXIF orientation (1 to 8) asks, so that it stands
// the way the camera was held: 2 mirrors it left to right, 3 turns it half
// round, 4 mirrors it top to bottom, 5 mirrors it along the main diagonal,
// 6 turns it a quarter clockwise, 7 mirrors it along the other diagonal and
// 8 turns it a quarter anticlockwise. 1 and values outside 1 to 8 leave it
// as it is. Orientations 5 to 8 swap width and height and need a second
// picture for a moment; the others work in place.
void QivApplyOrientation(QivBitmap& bitmap, int orientation);
