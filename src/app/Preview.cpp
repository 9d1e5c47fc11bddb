#include "app/Preview.h"

#include <QImage>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPixmap>

#include "base/QivBitmap.h"
#include "picture/QivPictureCompanions.h"

QImage QivImageOver(const QivBitmap& bitmap) {
    return QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(),
                  static_cast<qsizetype>(bitmap.Stride()), QImage::Format_BGR888);
}

TMDIPreview::TMDIPreview(const QivBitmap& bitmap, QWidget* parent)
    : QWidget(parent), Image1(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Preview"));
    // The pixmap is the window's own copy: the caller frees its bitmap.
    Image1->setPixmap(QPixmap::fromImage(QivImageOver(bitmap)));
    Image1->setGeometry(0, 0, bitmap.Width(), bitmap.Height());
    setFixedSize(bitmap.Width(), bitmap.Height());
}

void TMDIPreview::SetCompanions(const QivPictureCompanions& companions) {
    Companions = companions;
    const QString note = QString::fromStdString(companions.ProfileNote());
    setToolTip(note);
    setStatusTip(note);
}

void TMDIPreview::FitSubWindow() {
    auto* window = qobject_cast<QMdiSubWindow*>(parentWidget());
    if (window == nullptr) {
        return;
    }
    window->adjustSize();
    window->setFixedSize(window->sizeHint());
}
