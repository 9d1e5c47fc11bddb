/*
 * Saves a picture through QivSafeSave. The format's writer fills the temporary file, metadata is
 * added when the format carries it and the settings keep it, and only then is Commit called, so a
 * throw on the way skips Commit.
 */
#include "picture/QivSavePicture.h"

#include "picture/QivBmpFile.h"
#include "picture/QivJpegFile.h"
#include "picture/QivPictureMetadata.h"
#include "picture/QivPngFile.h"
#include "picture/QivTiffFile.h"

// The writers refuse what they cannot write before writing anything; the
// temporary file made by then is removed by QivSafeSave when it is dropped.

void SavePictureBmp(const QivBitmap& bitmap, const std::string& fileName) {
    QivSafeSave save(fileName);
    QivWriteBmp(bitmap, save);
    save.Commit();
}

void SavePictureJpeg(const QivBitmap& bitmap, const std::string& fileName, int quality) {
    QivSafeSave save(fileName);
    QivWriteJpeg(bitmap, quality, save);
    save.Commit();
}

std::string SavePicture(const QivBitmap& bitmap, const std::string& fileName,
                        const QivSaveSettings& settings, const QivPictureCompanions& companions) {
    const QivFormatInfo* format = QivFormatInfoOf(settings.format);
    // An unwritten format is refused before any temporary file is made.
    if (!QivIsWritten(format)) {
        throw QivSaveError("Cannot save \"" + fileName +
                           "\": its name does not end in .jpg, .png, .tif or .bmp");
    }
    QivSafeSave save(fileName);
    format->write(bitmap, settings, companions, save);
    std::string note;
    if (format->carriesMetadata && settings.keepMetadata && companions.metadata) {
        // The note WriteInto gives is handed back to the caller.
        note = companions.metadata->WriteInto(save, bitmap.Width(), bitmap.Height());
    }
    save.Commit();
    return note;
}
