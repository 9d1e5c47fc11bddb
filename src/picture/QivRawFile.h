#pragma once

#include "base/QivBitmap.h"
#include "picture/QivLoadResult.h"
#include "picture/QivPictureCompanions.h"
#include "picture/QivReadProgress.h"
#include "picture/QivRowSink.h"

// Camera raw files (CR2, CR3, NEF, ARW, DNG, RAF, ORF, RW2, PEF...) through
// LibRaw: read, never written.

// Develops the raw file open on fd into bitmap (24-bit, BGR) as a camera
// would show it, without any taste of its own: the camera's white balance,
// no brightening, LibRaw's usual demosaicing, sRGB, 16 bits rounded to 8,
// turned as the camera says. A picture beyond the size limits is refused
// before it is developed; a file LibRaw cannot read gives its words on why.
QivReadStatus QivReadRaw(int fd, QivBitmap& bitmap, QivReadProgress& progress);

// QivReadRaw with the rows handed to sink, from the top, once the picture is
// developed (LibRaw develops a picture whole).
QivReadStatus QivReadRawRows(int fd, QivRowSink& sink, QivReadProgress& progress);

// A raw file's samples are always deeper than 8 bits, and its colours are
// made sRGB: there is no profile to carry.
bool QivReadRawCompanions(int fd, QivPictureCompanions& companions);
