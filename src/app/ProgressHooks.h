#pragma once

#include <QString>
#include <optional>
#include <string>

#include "app/Progr.h"
#include "mapping/QivRender.h"
#include "picture/QivBitmap.h"
#include "picture/QivOpenPicture.h"

// The progress window as the core's long routines see it: they open a scope
// with a maximum and a caption, move the bar and close the scope again.
class QivProgressHooks {
  public:
    void Open(int maximum, const std::string& caption);
    void Close();

  private:
    std::optional<QivProgress> scope_;
};

QivRenderProgress QivRenderHooks(QivProgressHooks& hooks);

// Reads a picture file under the progress window; the result code of the
// picture reader (0 when the picture was read).
int QivLoadPictureFile(QivBitmap& bitmap, const QString& fileName);
// The same, turned upright and with what the file carried beside its pixels.
QivOpenedPicture QivOpenPictureFile(const QString& fileName);
