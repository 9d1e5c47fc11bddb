// A picture's metadata and profile as the program gathers them from the open
// file: our walks that pick the metadata-bearing bytes of a JPEG (segments
// before the scan) and a PNG (chunks but IDAT), Exiv2 reading them from
// memory, the orientation the picture is turned by, and the ICC profile's
// name, also read from the raw input as if it were a profile.

#include "QivFuzzMemory.h"
#include "picture/QivFileFormat.h"
#include "picture/QivOpenPicture.h"
#include "picture/QivOrientation.h"
#include "picture/QivPictureMetadata.h"

namespace {

volatile std::size_t gSink = 0;

void CheckOrientation(int orientation) {
    if (orientation < 1 || orientation > 8) {
        qivfuzz::Promise("an orientation from 1 to 8");
    }
    // A 3 x 2 picture turned as the file says stands as 3 x 2 or 2 x 3.
    QivBitmap bitmap(3, 2);
    QivApplyOrientation(bitmap, orientation);
    const bool across = orientation >= 5;
    if (bitmap.Width() != (across ? 2 : 3) || bitmap.Height() != (across ? 3 : 2)) {
        qivfuzz::Promise("a picture turned to the orientation's size");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> profile(data, data + size);
    gSink = QivIccProfileName(profile).size();

    const QivFormatInfo* format = QivFormatOfContent(data, size);
    if (format == nullptr) {
        return 0;
    }
    const QivPictureFile file = qivfuzz::MemoryFile(data, size);
    const QivPictureCompanions companions = QivReadPictureCompanions(file, format->format);
    CheckOrientation(companions.orientation);
    if (companions.metadata) {
        if (!companions.metadata->HasExif() && !companions.metadata->HasXmp() &&
            !companions.metadata->HasIptc()) {
            qivfuzz::Promise("no metadata object without metadata");
        }
        if (companions.metadata->Orientation() != companions.orientation) {
            qivfuzz::Promise("the picture is turned as its metadata says");
        }
    }
    gSink = gSink + companions.ProfileNote().size() + companions.iccProfile.size();

    // The same bytes read as a whole file in memory.
    if (const auto whole = QivPictureMetadata::FromBytes(data, size)) {
        CheckOrientation(whole->Orientation());
    }
    return 0;
}
