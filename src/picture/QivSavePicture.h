#pragma once

#include <string>

#include "base/QivBitmap.h"
#include "base/QivSafeSave.h"
#include "picture/QivFileFormat.h"
#include "picture/QivPictureCompanions.h"

// Saving a picture never destroys the file it replaces until the new one is
// complete: the picture is written to a temporary file beside the target,
// flushed to disk and renamed over it. On any failure the old file is left
// as it was, the temporary file is removed, and QivSaveError says what went
// wrong in words that can be shown to the user.

// As an uncompressed 24-bit BMP, bottom-up.
void SavePictureBmp(const QivBitmap& bitmap, const std::string& fileName);

// As a JPEG of the given quality, 0 (lowest) to 100 (highest).
void SavePictureJpeg(const QivBitmap& bitmap, const std::string& fileName, int quality);

// How a picture is saved.
struct QivSaveSettings {
    QivFileFormat format = QivFileFormat::Jpeg;
    int quality = 90;                    // JPEG only
    QivChroma chroma = QivChroma::k420;  // JPEG only
    // Whether the metadata of the companions (EXIF, XMP, IPTC) is written.
    bool keepMetadata = true;
};

// Saves the picture in the format of settings (BMP, JPEG, PNG as 8-bit RGB,
// TIFF as 8-bit RGB with Deflate), with what the picture carried: its ICC
// profile (JPEG, PNG, TIFF) and, unless settings say otherwise, its
// metadata, written into the temporary file before it replaces the target.
// A BMP carries neither. Returns what the user should know of a save that
// succeeded (EXIF values a JPEG could not hold); empty when nothing.
std::string SavePicture(const QivBitmap& bitmap, const std::string& fileName,
                        const QivSaveSettings& settings,
                        const QivPictureCompanions& companions = {});
