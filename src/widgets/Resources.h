#pragma once

#include <QIcon>
#include <QImage>

// The program's pictures, compiled in and found by their number or index.

// Bitmap resources 1000 to 1005; a null image for any other number.
QImage QivBitmapResource(int number);
// Image index of ImageList1, 0 to 12.
QIcon QivToolBarImage(int index);
QIcon QivProgramIcon();
// The glyph of a picture window's fit button.
QIcon QivFitGlyph();
