#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/QivBitmap.h"
#include "picture/QivLoadResult.h"
#include "picture/QivPictureCompanions.h"
#include "picture/QivReadProgress.h"
#include "picture/QivRowSink.h"

class QivSafeSave;

// JPEG through libjpeg-turbo. libjpeg reports errors by calling back into
// this code, which jumps back to the call that started the work: no C++
// exception ever crosses libjpeg's frames.

// Decodes the JPEG file open on descriptor fd into bitmap (24-bit, BGR).
// Returns a LoadPicture code with libjpeg's words on damage; grayscale pictures decode to 24-bit, a
// colour model that cannot become RGB (CMYK, YCCK, unknown) gives kQivNot24Bit. Warnings about
// minor corrupt data (stray bytes, a missing end marker) do not stop the decoding; more than 100
// scans do. A file whose picture data ends early still decodes, the rest filled in as libjpeg does,
// and gives kQivDataEndsEarly, arithmetic-coded or not. A Huffman-coded file too short to hold the
// picture its header claims is refused before its rows are made.
QivReadStatus QivReadJpeg(int fd, QivBitmap& bitmap, QivReadProgress& progress);

// The JPEG reader's rows go to the sink every format's reader uses.
using QivJpegRowSink = QivRowSink;

// QivReadJpeg's decoding, with the rows handed to sink; the same result codes
// (a sink that stops the decoding gives kQivLoadFailed). A file whose data
// ends early has its missing rows filled in and handed over all the same.
QivReadStatus QivReadJpegRows(int fd, QivJpegRowSink& sink, QivReadProgress& progress);

// Encodes bitmap into the temporary file of save with the given quality
// (0 lowest to 100 highest) and chroma sampling, with what companions (when
// given) carries that a JPEG holds: the ICC profile in APP2 chunks, the
// resolution as the JFIF density, and the texts named "Comment" as
// comments. Throws QivSaveError.
void QivWriteJpeg(const QivBitmap& bitmap, int quality, QivSafeSave& save,
                  QivChroma chroma = QivChroma::k420,
                  const QivPictureCompanions* companions = nullptr);

// QivWriteJpeg for a picture whose rows are not all at hand: rows(y) gives row
// y (BGR), asked in order from the top on the calling thread; it may wait
// until the row is ready. An exception thrown by rows ends the encoding and
// is rethrown.
void QivWriteJpegRows(std::int32_t width, std::int32_t height, const QivRowSource& rows,
                      int quality, QivSafeSave& save, QivChroma chroma = QivChroma::k420,
                      const QivPictureCompanions* companions = nullptr);
