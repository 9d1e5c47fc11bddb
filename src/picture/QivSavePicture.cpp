#include "picture/QivSavePicture.h"

#include "picture/QivBmpFile.h"
#include "picture/QivJpegFile.h"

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
