#pragma once

#include <string>

#include "base/QivBitmap.h"
#include "base/QivSafeSave.h"

// Saving a picture never destroys the file it replaces until the new one is
// complete: the picture is written to a temporary file beside the target,
// flushed to disk and renamed over it. On any failure the old file is left
// as it was, the temporary file is removed, and QivSaveError says what went
// wrong in words that can be shown to the user.

// As an uncompressed 24-bit BMP, bottom-up.
void SavePictureBmp(const QivBitmap& bitmap, const std::string& fileName);

// As a JPEG of the given quality, 0 (lowest) to 100 (highest).
void SavePictureJpeg(const QivBitmap& bitmap, const std::string& fileName, int quality);
