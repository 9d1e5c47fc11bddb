/*
 * Connects the core's progress callbacks to the progress window. Each QivProgressHooks holds at
 * most one QivProgress scope in an optional: open replaces that scope and close destroys it, while
 * position and cancel queries go to QivProgress's static functions. The two file readers make a
 * local hooks object, so any scope left open ends when the call returns.
 */
#include "app/ProgressHooks.h"

#include <QFile>

#include "picture/QivLoadPicture.h"

void QivProgressHooks::Open(int maximum, const std::string& caption) {
    scope_.reset();
    scope_.emplace(maximum, QString::fromStdString(caption), true);
}

void QivProgressHooks::Close() {
    scope_.reset();
}

QivProgressCallbacks QivProgressHooks::Callbacks() {
    QivProgressCallbacks progress;
    progress.open = [this](std::int32_t maximum, const std::string& caption) {
        Open(maximum, caption);
    };
    progress.setPosition = [](std::int32_t position) { QivProgress::SetPosition(position); };
    progress.close = [this] { Close(); };
    progress.cancelled = [] { return QivProgress::Cancelled(); };
    return progress;
}

QivLoadResult QivLoadPictureFile(QivBitmap& bitmap, const QString& fileName) {
    QivProgressHooks hooks;
    return LoadPicture(bitmap, QFile::encodeName(fileName).toStdString(), hooks.Callbacks());
}

QivOpenedPicture QivOpenPictureFile(const QString& fileName) {
    QivProgressHooks hooks;
    return QivOpenPicture(QFile::encodeName(fileName).toStdString(), hooks.Callbacks());
}
