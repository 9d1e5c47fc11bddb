#include "widgets/Progr.h"

#include <QApplication>
#include <QProgressBar>
#include <QScreen>

QPointer<TProgress> TProgress::instance_;
QPointer<QWidget> TProgress::owner_;
std::function<QSize()> TProgress::ownerClientSize_;
int QivProgress::depth_ = 0;

namespace {
constexpr int kClientWidth = 270;
constexpr int kClientHeight = 31;

int FloorDiv(int a, int b) {
    int q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}
}  // namespace

TProgress::TProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ProgressBar1(new QProgressBar(this)) {
    setWindowTitle(QStringLiteral("Progress"));
    setFixedSize(kClientWidth, kClientHeight);
    // The window must not take the focus away from the picture windows: the
    // frame would see itself deactivated and activate its windows again.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setModal(false);
    ProgressBar1->setGeometry(8, 8, 256, 16);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
}

TProgress* TProgress::Instance() {
    if (instance_.isNull()) {
        // Owned by the main window when there is one, so that the window
        // system keeps it above the frame.
        instance_ = new TProgress(owner_.data());
    }
    return instance_.data();
}

void TProgress::SetOwner(QWidget* owner, std::function<QSize()> clientSize) {
    owner_ = owner;
    ownerClientSize_ = std::move(clientSize);
}

QPoint QivProgressPlacement(int clientWidth, int clientHeight, int mainLeft, int mainTop,
                            int progressWidth, int progressHeight) {
    return {FloorDiv(clientWidth - progressWidth, 2) + mainLeft,
            FloorDiv(clientHeight - progressHeight, 2) + mainTop};
}

QivProgress::QivProgress(int maximum, const QString& caption) {
    TProgress* form = TProgress::Instance();
    ++depth_;
    const QSize frame = form->frameGeometry().size();
    if (const QWidget* owner = TProgress::owner_.data()) {
        const QSize client =
            TProgress::ownerClientSize_ ? TProgress::ownerClientSize_() : owner->size();
        const QPoint at = owner->pos();
        form->move(QivProgressPlacement(client.width(), client.height(), at.x(), at.y(),
                                        frame.width(), frame.height()));
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        form->move(QivProgressPlacement(area.width(), area.height(), area.x(), area.y(),
                                        frame.width(), frame.height()));
    }
    form->setWindowTitle(caption);
    form->ProgressBar1->setRange(0, maximum);
    form->ProgressBar1->setValue(0);
    form->show();
    form->raise();
    // Let the window system map the window and deliver its first expose
    // before the long step blocks the thread; user input waits until later.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    form->repaint();
}

QivProgress::~QivProgress() {
    --depth_;
    if (depth_ > 0) {
        return;
    }
    depth_ = 0;
    if (TProgress* form = TProgress::Instance()) {
        form->hide();
    }
}

void QivProgress::SetPosition(int position) {
    TProgress* form = TProgress::Instance();
    if (form->ProgressBar1->value() == position) {
        return;
    }
    form->ProgressBar1->setValue(position);
    form->ProgressBar1->repaint();
}

int QivProgress::Maximum() {
    return TProgress::Instance()->ProgressBar1->maximum();
}

void QivProgress::SetPercent(int percent) {
    SetPosition(Maximum() * percent / 100);
}
