#pragma once

#include <cstdint>
#include <vector>

#include "base/QivBitmap.h"
#include "picture/QivPictureCompanions.h"
#include "picture/QivReadProgress.h"

class QivSafeSave;

// JPEG through libjpeg-turbo. libjpeg reports errors by calling back into
// this code, which jumps back to the call that started the work: no C++
// exception ever crosses libjpeg's frames.

// Decodes the JPEG file open on descriptor fd into bitmap (24-bit, BGR).
// Returns a LoadPicture code; grayscale pictures decode to 24-bit, a colour
// model that cannot become RGB (CMYK, YCCK, unknown) gives kQivNot24Bit.
// Warnings about minor corrupt data (stray bytes, a missing end marker) do
// not stop the decoding; more than 100 scans do. A file whose picture data
// ends early still decodes, the rest filled in as libjpeg does, and gives
// kQivDataEndsEarly.
int QivReadJpeg(int fd, QivBitmap& bitmap, QivReadProgress& progress);

// Encodes bitmap into the temporary file of save with the given quality
// (0 lowest to 100 highest) and chroma sampling, with iccProfile (when given
// and not empty) in APP2 chunks. Throws QivSaveError.
void QivWriteJpeg(const QivBitmap& bitmap, int quality, QivSafeSave& save,
                  QivChroma chroma = QivChroma::k420,
                  const std::vector<std::uint8_t>* iccProfile = nullptr);
