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

QivBitmap TMDIPreview::Picture() const {
    const QImage rgb = Image1->pixmap().toImage().convertToFormat(QImage::Format_RGB888);
    QivBitmap bitmap(rgb.width(), rgb.height());
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* in = rgb.constScanLine(y);
        std::uint8_t* out = bitmap.ScanLine(y);
        for (int x = 0; x < rgb.width(); ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    return bitmap;
}
