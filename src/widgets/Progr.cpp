#include "widgets/Progr.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QWindow>

QPointer<TProgress> TProgress::instance_;
QPointer<QWidget> TProgress::owner_;
std::function<QSize()> TProgress::ownerClientSize_;
int QivProgress::depth_ = 0;

namespace {
constexpr int kClientWidth = 270;
constexpr int kClientHeight = 31;
// Cancel sits under the bar at its right end.
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonTop = 31;
constexpr int kCancellableHeight = kButtonTop + kButtonHeight + 8;
// How often a cancellable step lets the window system's events through: a
// press is seen within this, well inside the fifth of a second a user
// notices, and a step that asks every millisecond does not spend its time
// on the event loop.
constexpr qint64 kPumpEveryMs = 25;
// How long a progress scope waits for the window system to show its window
// before the step goes on regardless, and how often it looks.
constexpr qint64 kExposeWaitMs = 500;
constexpr unsigned long kExposePollMs = 2;
// Steps of kExposePollMs given to the window system to move the window the
// first time it learns the frame's size.
constexpr int kMoveSettleSteps = 10;

int FloorDiv(int a, int b) {
    int q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}
}  // namespace

// A tool window: a title but no minimise, maximise or close button, since the
// user cannot end the step it shows.
TProgress::TProgress(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ProgressBar1(new QProgressBar(this)),
      ButtonCancel(new QPushButton(QStringLiteral("Cancel"), this)) {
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
    ButtonCancel->setGeometry(kClientWidth - 8 - kButtonWidth, kButtonTop, kButtonWidth,
                              kButtonHeight);
    ButtonCancel->setAutoDefault(false);
    ButtonCancel->setFocusPolicy(Qt::NoFocus);
    ButtonCancel->hide();
    connect(ButtonCancel, &QPushButton::clicked, this, &TProgress::RequestCancel);
}

void TProgress::closeEvent(QCloseEvent* event) {
    event->ignore();
}

void TProgress::reject() {
    if (cancellable_) {
        RequestCancel();
    }
}

void TProgress::RequestCancel() {
    if (cancellable_) {
        cancelRequested_ = true;
        ButtonCancel->setEnabled(false);
    }
}

void TProgress::SetCancellable(bool cancellable) {
    cancelRequested_ = false;
    pumped_.invalidate();
    ButtonCancel->setEnabled(true);
    if (cancellable == cancellable_) {
        return;
    }
    cancellable_ = cancellable;
    ButtonCancel->setVisible(cancellable);
    setFixedSize(kClientWidth, cancellable ? kCancellableHeight : kClientHeight);
    if (cancellable) {
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
    }
}

bool TProgress::Receives(const QObject* watched) const {
    if (watched == this || watched == windowHandle()) {
        return true;
    }
    const auto* widget = qobject_cast<const QWidget*>(watched);
    return widget != nullptr && isAncestorOf(widget);
}

// While a cancellable step runs, the program answers events between two of
// its moves; the user's input must reach nothing but this window then, or a
// click could close the picture being read or start another command in the
// middle of this one. Esc anywhere asks to stop.
bool TProgress::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                RequestCancel();
            }
            event->accept();
            return true;
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::InputMethod:
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
            return !Receives(watched);
        case QEvent::Close:
            // The window system's close of the main window waits for the
            // step; the step's own windows close as they like.
            if (event->spontaneous() && !Receives(watched)) {
                event->ignore();
                return true;
            }
            return false;
        default:
            return false;
    }
}

bool TProgress::PollCancel() {
    if (!cancellable_) {
        return false;
    }
    if (!cancelRequested_ && (!pumped_.isValid() || pumped_.elapsed() >= kPumpEveryMs)) {
        pumped_.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return cancelRequested_;
}

void TProgress::Place() {
    placedFrame_ = frameGeometry().size();
    if (const QWidget* owner = owner_.data()) {
        const QSize client = ownerClientSize_ ? ownerClientSize_() : owner->size();
        const QPoint at = owner->pos();
        move(QivProgressPlacement(client.width(), client.height(), at.x(), at.y(),
                                  placedFrame_.width(), placedFrame_.height()));
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(QivProgressPlacement(area.width(), area.height(), area.x(), area.y(),
                                  placedFrame_.width(), placedFrame_.height()));
    }
}

bool TProgress::IsOnScreen() const {
    const QWindow* handle = windowHandle();
    return isVisible() && handle != nullptr && handle->isExposed();
}

// The long steps keep the GUI thread from the event loop, so the window
// system's first expose of this window would wait until the step is over,
// and until then nothing can be painted: the window would hold whatever was
// behind it. The expose is waited for here, a bounded time, taking no user
// input meanwhile; then the whole window is painted at once.
void TProgress::PaintNow() {
    wholeWindowPainted_ = false;
    QElapsedTimer waited;
    waited.start();
    while (isVisible() && !IsOnScreen() && waited.elapsed() < kExposeWaitMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!IsOnScreen()) {
            QThread::msleep(kExposePollMs);
        }
    }
    // The first time, the frame's size is known only now: the window goes to
    // where every later scope will put it, so that one scope following
    // another covers the same place and leaves no trace of the other on the
    // windows below, which cannot repaint until the step is over.
    if (IsOnScreen() && frameGeometry().size() != placedFrame_) {
        Place();
        const QPoint placed = pos();
        for (int i = 0; i < kMoveSettleSteps; ++i) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            // Where the window system has already put it, there is nothing
            // to wait for.
            if (windowHandle() != nullptr && windowHandle()->framePosition() == placed) {
                break;
            }
            QThread::msleep(kExposePollMs);
        }
    }
    PaintBar();
}

// A window that the window system showed late, after PaintNow gave up
// waiting, is painted whole the first time it is found on screen.
void TProgress::PaintBar() {
    if (!IsOnScreen()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!IsOnScreen()) {
            return;
        }
    }
    if (!wholeWindowPainted_) {
        repaint();
        wholeWindowPainted_ = true;
    } else {
        ProgressBar1->repaint();
    }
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

QivProgress::QivProgress(int maximum, const QString& caption, bool cancellable) {
    TProgress* form = TProgress::Instance();
    ++depth_;
    if (depth_ == 1) {
        form->SetCancellable(cancellable);
    }
    form->Place();
    form->setWindowTitle(caption);
    form->ProgressBar1->setRange(0, maximum);
    form->ProgressBar1->setValue(0);
    form->show();
    form->raise();
    form->PaintNow();
}

QivProgress::~QivProgress() {
    --depth_;
    if (depth_ > 0) {
        return;
    }
    depth_ = 0;
    if (TProgress* form = TProgress::Instance()) {
        form->hide();
        form->SetCancellable(false);
    }
}

void QivProgress::SetPosition(int position) {
    TProgress* form = TProgress::Instance();
    if (form->ProgressBar1->value() == position) {
        return;
    }
    form->ProgressBar1->setValue(position);
    form->PaintBar();
}

int QivProgress::Maximum() {
    return TProgress::Instance()->ProgressBar1->maximum();
}

void QivProgress::SetPercent(int percent) {
    SetPosition(Maximum() * percent / 100);
}

bool QivProgress::Cancelled() {
    return TProgress::Instance()->PollCancel();
}
