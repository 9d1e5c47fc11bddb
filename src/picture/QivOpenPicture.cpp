#include "picture/QivOpenPicture.h"

#include "picture/QivFileFormat.h"
#include "picture/QivJpegHeader.h"
#include "picture/QivOrientation.h"
#include "picture/QivPictureMetadata.h"
#include "picture/QivPngFile.h"
#include "picture/QivTiffFile.h"

namespace {

void ReadCompanions(const std::string& fileName, QivPictureCompanions& companions) {
    companions.sourceFile = fileName;
    switch (QivFileFormatOf(fileName)) {
        case QivFileFormat::Jpeg:
            QivReadJpegCompanions(fileName, companions);
            break;
        case QivFileFormat::Png:
            QivReadPngCompanions(fileName, companions);
            break;
        case QivFileFormat::Tiff:
            QivReadTiffCompanions(fileName, companions);
            break;
        default:
            // A BMP carries none of it.
            return;
    }
    companions.metadata = QivPictureMetadata::Read(fileName);
    if (companions.metadata) {
        companions.orientation = companions.metadata->Orientation();
    }
}

}  // namespace

QivPictureCompanions QivReadPictureCompanions(const std::string& fileName) {
    QivPictureCompanions companions;
    try {
        ReadCompanions(fileName, companions);
    } catch (...) {
        companions = QivPictureCompanions();
        companions.sourceFile = fileName;
    }
    return companions;
}

QivOpenedPicture QivOpenPicture(const std::string& fileName, const QivProgressCallbacks& progress) {
    QivOpenedPicture opened;
    opened.result = LoadPicture(opened.bitmap, fileName, progress, opened.reason);
    if (opened.result != kQivLoaded && opened.result != kQivDataEndsEarly) {
        return opened;
    }
    opened.companions = QivReadPictureCompanions(fileName);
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
