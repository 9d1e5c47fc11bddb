/*
 * Shows a fixed-size about dialog drawn entirely on one paint box: a background picture, the
 * version in white, and a button picture that swaps to its pressed form. The constructor routes
 * the paint box's paint and mouse callbacks to member handlers and loads the pictures. A press on
 * the button picture followed by a release accepts the dialog; each showing clears the press and
 * recentres the box on its parent.
 */
#include "app/About.h"

#include <QMouseEvent>
#include <QPainter>

#include "widgets/PaintBox.h"
#include "widgets/Resources.h"

namespace {
constexpr int kWidth = 264;
constexpr int kHeight = 136;
const QString kVersion = QStringLiteral("1.4");
}  // namespace

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      PaintBox1(new TPaintBox(this)) {
    setWindowTitle(QStringLiteral("About Qiv Color"));
    setFixedSize(kWidth, kHeight);
    PaintBox1->setGeometry(0, 0, kWidth, kHeight);
    PaintBox1->OnPaint = [this](QPainter& canvas, const QRect&) { PaintBox1Paint(canvas); };
    PaintBox1->OnMouseDown = [this](QMouseEvent* e) { PaintBox1MouseDown(e); };
    PaintBox1->OnMouseUp = [this](QMouseEvent* e) { PaintBox1MouseUp(e); };
    FormCreate();
}

void TAboutBox::FormCreate() {
    background_ = QivBitmapResource(1002);
    buttonUp_ = QivBitmapResource(1003);
    buttonDown_ = QivBitmapResource(1004);
}

void TAboutBox::showEvent(QShowEvent* event) {
    // The press is cleared before showing, so the button appears raised again even though a
    // release left it set.
    FormShow();
    // Centred on the main window each time it is shown.
    if (QWidget* owner = parentWidget()) {
        const QRect frame = owner->frameGeometry();
        // Subtracting half the size puts the dialog's centre on the owner's frame centre; a frame
        // centred at (500, 400) gives a top-left corner of (368, 332).
        move(frame.center() - QPoint(width() / 2, height() / 2));
    }
    QDialog::showEvent(event);
}

void TAboutBox::FormShow() {
    pressed_ = false;
}

void TAboutBox::PaintBox1Paint(QPainter& canvas) {
    canvas.drawImage(0, 0, background_);
    QFont font = canvas.font();
    font.setFamily(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    font.setBold(true);
    canvas.setFont(font);
    canvas.setPen(QColor(255, 255, 255));
    canvas.setBackgroundMode(Qt::TransparentMode);
    canvas.drawText(QRect(177, 54, kWidth - 177, 20), Qt::AlignLeft | Qt::AlignTop, kVersion);
    canvas.drawImage(kButtonLeft, kButtonTop, pressed_ ? buttonDown_ : buttonUp_);
}

void TAboutBox::PaintBox1MouseDown(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // The raised picture's size is used for the hit test, so the pressed picture is assumed to
    // match it.
    const QImage& button = buttonUp_;
    // The bounds are inclusive: a picture 80 pixels wide would take clicks at x 160 through 239.
    if (p.x() >= kButtonLeft && p.x() <= kButtonLeft + button.width() - 1 && p.y() >= kButtonTop &&
        p.y() <= kButtonTop + button.height() - 1) {
        pressed_ = true;
        PaintBox1->repaint();
    }
}

void TAboutBox::PaintBox1MouseUp(QMouseEvent*) {
    if (pressed_) {
        // A release anywhere counts once the press began on the button, and pressed_ stays set
        // until the next showing.
        accept();
    }
}
