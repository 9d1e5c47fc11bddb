#include "app/Preview.h"

#include <QImage>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPixmap>

#include "base/QivBitmap.h"
#include "picture/QivPictureCompanions.h"
#include "picture/QivViewGeometry.h"

QImage QivImageOver(const QivBitmap& bitmap) {
    return QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(),
                  static_cast<qsizetype>(bitmap.Stride()), QImage::Format_BGR888);
}

TMDIPreview::TMDIPreview(const QivBitmap& bitmap, QWidget* parent)
    : QWidget(parent), Image1(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Preview"));
    // The pixmap is the window's own copy: the caller frees its bitmap. One
    // of its pixels is one pixel of the display, as in the picture windows.
    QPixmap pixmap = QPixmap::fromImage(QivImageOver(bitmap));
    const qreal ratio = devicePixelRatioF();
    pixmap.setDevicePixelRatio(ratio);
    Image1->setPixmap(pixmap);
    const QSize size(QivLogicalExtent(bitmap.Width(), ratio),
                     QivLogicalExtent(bitmap.Height(), ratio));
    Image1->setGeometry(QRect(QPoint(0, 0), size));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFixedSize(size);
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
