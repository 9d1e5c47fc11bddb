#include "app/Preview.h"

#include <QImage>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPixmap>

#include "base/QivBitmap.h"
#include "picture/QivPictureCompanions.h"
#include "picture/QivViewGeometry.h"
#include "widgets/QivDisplayColors.h"

QImage QivImageOver(const QivBitmap& bitmap) {
    return QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(),
                  static_cast<qsizetype>(bitmap.Stride()), QImage::Format_BGR888);
}

TMDIPreview::TMDIPreview(const QivBitmap& bitmap, QWidget* parent)
    : QWidget(parent), Image1(new QLabel(this)), numbers_(bitmap.Clone()) {
    setWindowTitle(QStringLiteral("Preview"));
    ShowPicture();
    connect(&QivDisplayColors::Shared(), &QivDisplayColors::Changed, this,
            &TMDIPreview::ShowPicture);
    const qreal ratio = devicePixelRatioF();
    const QSize size(QivLogicalExtent(bitmap.Width(), ratio),
                     QivLogicalExtent(bitmap.Height(), ratio));
    Image1->setGeometry(QRect(QPoint(0, 0), size));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFixedSize(size);
}

// The window keeps the numbers, which the savers take, and shows them
// through the profile of the picture they were rendered from: the caller
// frees its bitmap. One pixel of the pixmap is one pixel of the display, as
// in the picture windows.
void TMDIPreview::ShowPicture() {
    const auto shown = QivDisplayColors::Shared().ForPicture(Companions.iccProfile);
    QPixmap pixmap =
        QPixmap::fromImage(QivDisplayColors::Shown(shown.get(), QivImageOver(numbers_)));
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    Image1->setPixmap(pixmap);
}

void TMDIPreview::SetCompanions(const QivPictureCompanions& companions) {
    Companions = companions;
    ShowPicture();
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
    return numbers_.Clone();
}
