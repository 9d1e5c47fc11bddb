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

// TIFF through libtiff, whose errors are caught by handlers of ours and never
// printed.

// Decodes the first picture of the TIFF file open on descriptor fd into
// bitmap (24-bit, BGR). Grey (1 to 16 bits, either polarity), palette (1 to
// 8 bits) and RGB (8 or 16 bits) pictures open, in strips or tiles, in any
// compression libtiff decodes; 16-bit samples are rounded to 8 bits and
// further samples (alpha) are dropped; colour planes stored one after the
// other are put together. CMYK, Lab and floating-point samples give
// kQivNot24Bit. A picture beyond the size limits,
// or larger than its strips can give, is refused before anything is
// allocated for it; so is one whose pixels libtiff would take from the wrong
// places (a count of strip offsets that does not fit, a palette without its
// colour map), with libtiff's words. A file cut short within its strips keeps
// the rows read, the rest black, and gives kQivDataEndsEarly.
QivReadStatus QivReadTiff(int fd, QivBitmap& bitmap, QivReadProgress& progress);

// QivReadTiff's decoding, with the rows handed to sink as they are decoded:
// a strip's rows as the strip is read, a row of tiles once all its tiles are.
// The same result codes (a sink that stops the rows gives kQivLoadFailed); a
// file cut short has its missing rows handed over black.
QivReadStatus QivReadTiffRows(int fd, QivRowSink& sink, QivReadProgress& progress);

// Reads from a TIFF file's first directory its ICC profile, resolution and whether
// reading it gives anything up (16-bit samples, alpha). Returns false when
// the file cannot be opened as TIFF.
// The file open on fd is read from its start with pread: the
// descriptor's position is left as it was.
bool QivReadTiffCompanions(int fd, QivPictureCompanions& companions);

// Writes bitmap as an 8-bit RGB TIFF, Deflate-compressed with the
// horizontal predictor, with the ICC profile of companions (when it has
// one) in its ICC tag and its resolution (72 pixels per inch when it has
// none), into the temporary file of save. Throws QivSaveError.
void QivWriteTiff(const QivBitmap& bitmap, const QivPictureCompanions& companions,
                  QivSafeSave& save);

// QivWriteTiff for a picture whose rows are not all at hand: rows(y) gives
// row y, asked in order from the top; an exception it throws ends the writing
// and is rethrown.
void QivWriteTiffRows(std::int32_t width, std::int32_t height, const QivRowSource& rows,
                      const QivPictureCompanions& companions, QivSafeSave& save);
