#pragma once

#include "base/QivBitmap.h"
#include "picture/QivReadProgress.h"

class QivSafeSave;

// Our own reader and writer of Windows BMP files. Every header field is
// checked against the file before anything is allocated.

// Reads the BMP file open on descriptor fd into bitmap. Uncompressed 24-bit
// files open, bottom-up and top-down; palette, 16-bit and 32-bit files give
// kQivNot24Bit; a truncated file or a header that contradicts the file gives
// kQivLoadFailed.
int QivReadBmp(int fd, QivBitmap& bitmap, QivReadProgress& progress);

// Writes bitmap as an uncompressed 24-bit bottom-up BMP, the layout every
// reader understands, into the temporary file of save. Throws QivSaveError.
void QivWriteBmp(const QivBitmap& bitmap, QivSafeSave& save);
