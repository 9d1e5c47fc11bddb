#include "picture/QivOpenPicture.h"

#include "color/QivGreyProfile.h"
#include "picture/QivFileFormat.h"
#include "picture/QivOrientation.h"
#include "picture/QivPictureMetadata.h"

namespace {

void ReadCompanions(const QivPictureFile& file, QivFileFormat format,
                    QivPictureCompanions& companions) {
    companions.sourceFile = file.Name();
    const QivFormatInfo* info = QivFormatInfoOf(format);
    if (!file.IsOpen() || info == nullptr || info->readCompanions == nullptr) {
        return;
    }
    info->readCompanions(file.Descriptor(), companions);
    // The picture is read as RGB, whatever the file's own samples were: a
    // grey picture's profile is made an RGB one here, once, so that what is
    // drawn, converted and written all see a profile that fits the numbers.
    companions.iccProfile = QivRgbProfileOfGrey(companions.iccProfile);
    if (!info->carriesMetadata) {
        return;
    }
    companions.metadata = QivPictureMetadata::Read(file, format);
    if (companions.metadata) {
        // A reader that turns the picture itself has it upright already: in
        // HEIF the file's own transformations rule, and LibRaw turns a raw
        // picture as the camera says.
        companions.orientation = info->readsUpright ? 1 : companions.metadata->Orientation();
        // A file that states no resolution of its own may state it in EXIF.
        if (!companions.resolution) {
            companions.resolution = companions.metadata->Resolution();
        }
    }
}

}  // namespace

QivPictureCompanions QivReadPictureCompanions(const std::string& fileName) {
    const QivPictureFile file = QivPictureFile::Open(fileName);
    return QivReadPictureCompanions(file, QivFormatOfFile(file));
}

QivPictureCompanions QivReadPictureCompanions(const QivPictureFile& file, QivFileFormat format) {
    QivPictureCompanions companions;
    try {
        ReadCompanions(file, format, companions);
    } catch (...) {
        companions = QivPictureCompanions();
        companions.sourceFile = file.Name();
    }
    return companions;
}

QivOpenedPicture QivOpenPicture(const std::string& fileName, const QivProgressCallbacks& progress) {
    const QivPictureFile file = QivPictureFile::Open(fileName);
    return QivOpenPicture(file, progress);
}

QivOpenedPicture QivOpenPicture(const QivPictureFile& file, const QivProgressCallbacks& progress) {
    QivOpenedPicture opened;
    QivLoadDetails details;
    opened.result = LoadPicture(opened.bitmap, file, progress, details);
    opened.reason = std::move(details.reason);
    opened.damage = details.damage;
    opened.note = std::move(details.note);
    if (opened.result != kQivLoaded && opened.result != kQivDataEndsEarly) {
        return opened;
    }
    opened.companions = QivReadPictureCompanions(file, details.format);
    try {
        QivApplyOrientation(opened.bitmap, opened.companions.orientation);
    } catch (...) {
        // Only turning the picture allocates: without the memory for it the
        // picture cannot be shown as it should be.
        opened = QivOpenedPicture();
        opened.result = kQivLoadFailed;
    }
    return opened;
}
