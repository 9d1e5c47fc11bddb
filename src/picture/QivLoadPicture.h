#pragma once

#include <string>

#include "base/QivBitmap.h"
#include "base/QivProgressCallbacks.h"
#include "picture/QivLoadResult.h"

// Reads a JPEG (extension .jpg or .jpeg), PNG (.png), TIFF (.tif or .tiff)
// or 24-bit BMP (.bmp) file into bitmap; the extension alone, in any case,
// chooses the reader. Any other extension gives kQivLoadFailed. On success,
// and with kQivDataEndsEarly, bitmap holds the picture; on any other result
// it is empty. Never throws: every error becomes a result code.
//
// The progress scope is opened with maximum 256 and the caption "Opening JPEG
// file", "Opening PNG file", "Opening TIFF file" or "Opening BMP file"; the
// position is 256 x (percent done) div 100.
QivLoadResult LoadPicture(QivBitmap& bitmap, const std::string& fileName,
                          const QivProgressCallbacks& progress = {});
