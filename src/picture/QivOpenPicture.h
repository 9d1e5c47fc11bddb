#pragma once

#include <string>

#include "base/QivBitmap.h"
#include "picture/QivLoadPicture.h"
#include "picture/QivPictureCompanions.h"
#include "picture/QivPictureFile.h"

// A picture as it is opened for the user: its pixels, turned upright as its
// EXIF orientation asks, and what its file carried beside them.
struct QivOpenedPicture {
    int result = kQivLoadFailed;          // a LoadPicture code
    std::string reason;                   // and LoadPicture's reason
    QivDamage damage = QivDamage::kNone;  // and the damage it found
    std::string note;                     // and its note on a misleading name
    QivBitmap bitmap;
    QivPictureCompanions companions;
};

// Reads the picture with LoadPicture (same result codes, same progress; a
// picture whose data ends early is turned and accompanied as any other),
// then its companions: the ICC profile (a grey one made the RGB profile of
// the same greys, see QivRgbProfileOfGrey, since the pixels are RGB), the
// chroma sampling, the metadata.
// The file is opened once, and all of it is read from that open file.
// Companions that cannot be read are left out; they never stop a picture
// from opening. Never throws.
QivOpenedPicture QivOpenPicture(const std::string& fileName,
                                const QivProgressCallbacks& progress = {});
// The same for a file already opened with QivPictureFile::Open.
QivOpenedPicture QivOpenPicture(const QivPictureFile& file,
                                const QivProgressCallbacks& progress = {});

// What the picture file carries beside its pixels (see QivOpenPicture), read
// without its pixels; what cannot be read is left out. Never throws.
QivPictureCompanions QivReadPictureCompanions(const std::string& fileName);
// The same, from a file open as file and known to be of the given format;
// the descriptor's position is left as it was.
QivPictureCompanions QivReadPictureCompanions(const QivPictureFile& file, QivFileFormat format);
