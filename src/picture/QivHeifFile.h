#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/QivBitmap.h"
#include "picture/QivLoadResult.h"
#include "picture/QivPictureCompanions.h"
#include "picture/QivReadProgress.h"
#include "picture/QivRowSink.h"

// HEIF, HEIC and AVIF through libheif: the primary image of the file, read,
// never written.

// Decodes the primary image of the HEIF file open on fd into bitmap (24-bit,
// BGR). libheif applies the file's rotation and mirroring (irot, imir) and
// its cropping as it decodes, so the picture comes out as it is meant to be
// seen; an EXIF orientation is only informative in HEIF and is not applied
// again. Samples of more than 8 bits are decoded at their depth and rounded
// to 8; alpha is dropped. A picture beyond the size limits is refused before
// it is decoded; a file libheif cannot read gives its words on why.
QivReadStatus QivReadHeif(int fd, QivBitmap& bitmap, QivReadProgress& progress);

// QivReadHeif with the rows handed to sink, from the top, once the picture
// is decoded (libheif decodes a picture whole).
QivReadStatus QivReadHeifRows(int fd, QivRowSink& sink, QivReadProgress& progress);

// Reads the primary image's ICC profile, and whether reading it gives up
// more than 8 bits or alpha. False when the file cannot be read. The file
// is read with pread: the descriptor's position is left as it was.
bool QivReadHeifCompanions(int fd, QivPictureCompanions& companions);

// The primary image's EXIF (TIFF-structured, from its byte-order mark on)
// and XMP packet; empty when it has none.
struct QivHeifMetadataBlocks {
    std::vector<std::uint8_t> exif;
    std::string xmp;
};
bool QivReadHeifMetadata(int fd, QivHeifMetadataBlocks& blocks);
