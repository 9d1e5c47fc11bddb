#pragma once

#include <QString>
#include <optional>
#include <string>

#include "base/QivBitmap.h"
#include "base/QivProgressCallbacks.h"
#include "picture/QivLoadResult.h"
#include "picture/QivOpenPicture.h"
#include "widgets/Progr.h"

// The progress window as the core's long routines see it: they open a scope
// with a maximum and a caption, move the bar, ask whether the user pressed
// Cancel, and close the scope again. The routines given these hooks (reading
// a picture, rendering) can stop half way, so their window offers Cancel.
class QivProgressHooks {
  public:
    void Open(int maximum, const std::string& caption);
    void Close();
    // Callbacks for a core routine that open, move and close this scope.
    QivProgressCallbacks Callbacks();

  private:
    std::optional<QivProgress> scope_;
};

// Reads a picture file under the progress window; kQivCancelled when the
// user stopped it.
QivLoadResult QivLoadPictureFile(QivBitmap& bitmap, const QString& fileName);
// The same, turned upright and with what the file carried beside its pixels.
QivOpenedPicture QivOpenPictureFile(const QString& fileName);
