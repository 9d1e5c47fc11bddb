#include "picture/QivOpenPicture.h"

#include "picture/QivFileFormat.h"
#include "picture/QivOrientation.h"
#include "picture/QivPictureMetadata.h"

namespace {

void ReadCompanions(const std::string& fileName, QivFileFormat format,
                    QivPictureCompanions& companions) {
    companions.sourceFile = fileName;
    const QivFormatInfo* info = QivFormatInfoOf(format);
    if (info == nullptr || info->readCompanions == nullptr) {
        return;
    }
    info->readCompanions(fileName, companions);
    if (!info->carriesMetadata) {
        return;
    }
    companions.metadata = QivPictureMetadata::Read(fileName);
    if (companions.metadata) {
        companions.orientation = companions.metadata->Orientation();
    }
}

}  // namespace

QivPictureCompanions QivReadPictureCompanions(const std::string& fileName) {
    return QivReadPictureCompanions(fileName, QivFormatOfFile(fileName));
}

QivPictureCompanions QivReadPictureCompanions(const std::string& fileName, QivFileFormat format) {
    QivPictureCompanions companions;
    try {
        ReadCompanions(fileName, format, companions);
    } catch (...) {
        companions = QivPictureCompanions();
        companions.sourceFile = fileName;
    }
    return companions;
}

QivOpenedPicture QivOpenPicture(const std::string& fileName, const QivProgressCallbacks& progress) {
    QivOpenedPicture opened;
    QivLoadDetails details;
    opened.result = LoadPicture(opened.bitmap, fileName, progress, details);
    opened.reason = std::move(details.reason);
    opened.note = std::move(details.note);
    if (opened.result != kQivLoaded && opened.result != kQivDataEndsEarly) {
        return opened;
    }
    opened.companions = QivReadPictureCompanions(fileName, details.format);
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
