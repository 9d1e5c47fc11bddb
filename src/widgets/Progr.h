#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <functional>

class QProgressBar;
class QPushButton;
class QString;

// The one progress window. Long steps run on the GUI thread, so it is
// repainted by hand at every move of its bar instead of waiting for the
// event loop.
class TProgress : public QDialog {
    Q_OBJECT

  public:
    explicit TProgress(QWidget* parent = nullptr);

    // The instance every progress scope uses; made on first use when start-up
    // has not made it yet.
    static TProgress* Instance();

    // The window that the progress window belongs to and is centred over, and
    // the size of its client area: the main window gives itself at start-up.
    // Without one the progress window is centred on the screen.
    static void SetOwner(QWidget* owner, std::function<QSize()> clientSize);

    QProgressBar* ProgressBar1;
    // Shown only while a step that can stop half way (reading a picture,
    // rendering) runs; Esc anywhere in the program does the same.
    QPushButton* ButtonCancel;

    // Whether the window system shows the window now, so that painting it
    // reaches the screen.
    bool IsOnScreen() const;
    // Centres the window over its owner, or over the screen when there is
    // none.
    void Place();
    // Paints the whole window as soon as the window system shows it, waiting
    // for that a short while; for a window just shown.
    void PaintNow();
    // Paints the bar at once, or the whole window when it has not been
    // painted since it was shown; nothing while the window is not on screen.
    void PaintBar();

    bool Cancellable() const { return cancellable_; }
    // Whether the user has asked the step to stop since its scope opened.
    void RequestCancel();

  protected:
    // Only its scope hides it: the window offers no way to close it, and the
    // window managers that draw a close button all the same find it ignored.
    void closeEvent(QCloseEvent* event) override;
    // Esc on the window itself: Cancel when the step offers it.
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class QivProgress;

    // Shows or hides Cancel, the window growing by its row, and while it is
    // shown takes the user's input away from every other window.
    void SetCancellable(bool cancellable);
    bool Receives(const QObject* watched) const;
    // Lets the window system's events through now and then, so that a press
    // of Cancel reaches the button while the step keeps the event loop.
    bool PollCancel();

    static QPointer<TProgress> instance_;
    static QPointer<QWidget> owner_;
    static std::function<QSize()> ownerClientSize_;
    bool wholeWindowPainted_ = false;
    QSize placedFrame_;
    bool cancellable_ = false;
    bool cancelRequested_ = false;
    QElapsedTimer pumped_;
};

// Where the progress window goes: centred over the main window's client area,
// divisions rounding down.
QPoint QivProgressPlacement(int clientWidth, int clientHeight, int mainLeft, int mainTop,
                            int progressWidth, int progressHeight);

// While one exists the progress window is on screen. A scope opened inside
// another (which the program does not do on purpose) leaves the window up
// until the outer one closes. A cancellable scope shows Cancel.
class QivProgress {
  public:
    QivProgress(int maximum, const QString& caption, bool cancellable = false);
    ~QivProgress();
    QivProgress(const QivProgress&) = delete;
    QivProgress& operator=(const QivProgress&) = delete;

    // Moves the bar and repaints it at once; an unchanged position costs
    // nothing.
    static void SetPosition(int position);
    static int Maximum();
    // For a reader that reports percent done.
    static void SetPercent(int percent);
    // For the step to ask often (every few milliseconds of its work): true
    // once the user pressed Cancel or Esc. Handles the window system's
    // events at most every few tens of milliseconds; always false in a scope
    // that is not cancellable.
    static bool Cancelled();

  private:
    static int depth_;
};
