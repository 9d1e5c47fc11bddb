#include "app/ProgressHooks.h"

#include <QFile>

#include "picture/QivLoadPicture.h"

void QivProgressHooks::Open(int maximum, const std::string& caption) {
    scope_.reset();
    scope_.emplace(maximum, QString::fromStdString(caption));
}

void QivProgressHooks::Close() {
    scope_.reset();
}

QivRenderProgress QivRenderHooks(QivProgressHooks& hooks) {
    QivRenderProgress progress;
    progress.open = [&hooks](std::int32_t maximum, const std::string& caption) {
        hooks.Open(maximum, caption);
    };
    progress.setPosition = [](std::int32_t position) { QivProgress::SetPosition(position); };
    progress.close = [&hooks] { hooks.Close(); };
    return progress;
}

namespace {
QivLoadProgress LoadHooks(QivProgressHooks& hooks) {
    QivLoadProgress progress;
    progress.open = [&hooks](std::int32_t maximum, const std::string& caption) {
        hooks.Open(maximum, caption);
    };
    progress.setPosition = [](std::int32_t position) { QivProgress::SetPosition(position); };
    progress.close = [&hooks] { hooks.Close(); };
    return progress;
}
}  // namespace

int QivLoadPictureFile(QivBitmap& bitmap, const QString& fileName) {
    QivProgressHooks hooks;
    return LoadPicture(bitmap, QFile::encodeName(fileName).toStdString(), LoadHooks(hooks));
}

QivOpenedPicture QivOpenPictureFile(const QString& fileName) {
    QivProgressHooks hooks;
    return QivOpenPicture(QFile::encodeName(fileName).toStdString(), LoadHooks(hooks));
}
