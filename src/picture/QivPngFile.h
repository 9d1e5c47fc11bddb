#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/QivBitmap.h"
#include "picture/QivLoadResult.h"
#include "picture/QivPictureCompanions.h"
#include "picture/QivReadProgress.h"
#include "picture/QivRowSink.h"

class QivSafeSave;

// PNG through libpng. libpng reports errors by jumping back to the call
// that started the work: no C++ exception ever crosses its frames.

// Decodes the PNG file open on descriptor fd into bitmap (24-bit, BGR).
// Every kind of PNG opens: grey, palette and colour, 1 to 16 bits, with or
// without alpha, interlaced or not. 16-bit samples are rounded to 8 bits and
// alpha is dropped. Returns a LoadPicture code with libpng's words on what
// is wrong ("Premature end of PNG file") and the kind of damage; a picture
// beyond the size limits, or larger than its picture data can hold, is
// refused before anything is allocated for it. A file whose data runs out
// while its rows are read keeps the rows read, the rest black, and gives
// kQivDataEndsEarly; so does one with a critical chunk whose check sum is
// wrong ("CRC error in chunk IDAT"), its data used as it is.
QivReadStatus QivReadPng(int fd, QivBitmap& bitmap, QivReadProgress& progress);

// QivReadPng's decoding, with the rows handed to sink as they are decoded;
// the same result codes (a sink that stops the rows gives kQivLoadFailed).
// The rows of a picture whose data runs out are handed over all the same,
// the missing ones black. An interlaced picture is read whole first, since
// its last pass finishes its first row.
QivReadStatus QivReadPngRows(int fd, QivRowSink& sink, QivReadProgress& progress);

// Reads from a PNG file's header (the chunks before its pixels) its ICC
// profile, gAMA, cHRM and sRGB chunks, resolution (pHYs) and texts, and
// whether reading it gives anything up (16-bit samples, alpha or a
// transparent colour). Returns
// false when the header cannot be read.
// The file open on fd is read from its start with pread: the
// descriptor's position is left as it was.
bool QivReadPngCompanions(int fd, QivPictureCompanions& companions);

// Writes bitmap as an 8-bit RGB PNG, with what companions carries that a
// PNG holds (the ICC profile as iCCP, the gAMA, cHRM and sRGB chunks, the
// resolution as pHYs, the texts), into the temporary file of save. Throws
// QivSaveError.
void QivWritePng(const QivBitmap& bitmap, const QivPictureCompanions& companions,
                 QivSafeSave& save);

// QivWritePng for a picture whose rows are not all at hand: rows(y) gives row
// y, asked in order from the top; an exception it throws ends the writing and
// is rethrown.
void QivWritePngRows(std::int32_t width, std::int32_t height, const QivRowSource& rows,
                     const QivPictureCompanions& companions, QivSafeSave& save);
