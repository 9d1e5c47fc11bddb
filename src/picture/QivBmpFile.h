#pragma once

#include <optional>

#include "base/QivBitmap.h"
#include "picture/QivPictureCompanions.h"
#include "picture/QivReadProgress.h"
#include "picture/QivRowSink.h"

class QivSafeSave;

// Our own reader and writer of Windows BMP files. Every header field is
// checked against the file before anything is allocated.

// Reads the BMP file open on descriptor fd into bitmap. Uncompressed 24-bit
// files open, bottom-up and top-down; palette, 16-bit and 32-bit files give
// kQivNot24Bit; a truncated file or a header that contradicts the file gives
// kQivLoadFailed.
int QivReadBmp(int fd, QivBitmap& bitmap, QivReadProgress& progress);

// QivReadBmp with the rows handed to sink from the top, each read from its
// place in the file; the same result codes (a sink that stops the rows gives
// kQivLoadFailed).
int QivReadBmpRows(int fd, QivRowSink& sink, QivReadProgress& progress);

// Reads the resolution a BMP file's header states, if any. False when the
// header cannot be read. The descriptor's position is left alone.
bool QivReadBmpCompanions(int fd, QivPictureCompanions& companions);

// Writes bitmap as an uncompressed 24-bit bottom-up BMP, the layout every
// reader understands, into the temporary file of save, stating resolution
// (72 pixels per inch without one). Throws QivSaveError.
void QivWriteBmp(const QivBitmap& bitmap, QivSafeSave& save,
                 const std::optional<QivResolution>& resolution = std::nullopt);

// QivWriteBmp for a picture whose rows are not all at hand: rows(y) gives row
// y, asked in order from the top, and each is written at its place; an
// exception it throws ends the writing and is rethrown.
void QivWriteBmpRows(std::int32_t width, std::int32_t height, const QivRowSource& rows,
                     QivSafeSave& save,
                     const std::optional<QivResolution>& resolution = std::nullopt);
