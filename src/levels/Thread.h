#pragma once

#include <QThread>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "base/QivBitmap.h"
#include "levels/LevelSettings.h"
#include "mapping/QivGradient.h"
#include "math/QivMatrix.h"

class QivColor;

// The calculation thread: draws the level dialog's After picture and the
// colour editor's two gradient planes in the background, so that the dialogs
// follow the mouse. It always works on the latest request of each kind and
// hands each finished picture to its dialog on the GUI thread.
//
// Every request passes through a staging copy written by the GUI thread and a
// working copy the thread computes from. One mutex guards the staging copies
// and the states: a poster and the thread taking a request exclude each
// other, and the thread's change from computing to finished is one step
// against a newer request, which is therefore never lost.
class TThrCalc : public QThread {
    Q_OBJECT

  public:
    enum Request : int { LevelRequest = 0, SourceGradient = 1, DestinationGradient = 2 };
    // States of a request: nothing pending, requested by a dialog, being
    // computed, finished and not superseded.
    static constexpr int kNothing = 0;
    static constexpr int kRequested = 1;
    static constexpr int kComputing = 2;
    static constexpr int kFinished = 3;

    // color is the main window's and must outlive the thread.
    explicit TThrCalc(const QivColor& color, QObject* parent = nullptr);
    // Stops the thread if it still runs.
    ~TThrCalc() override;

    // Starts the loop one step below normal priority.
    void Start();
    // Cancels the level request, ends the loop and waits for it. Runs on the
    // GUI thread; a delivery the thread is waiting to make meanwhile is
    // dropped instead of deadlocking.
    void Stop();

    // Posting, from the GUI thread. The Before picture is copied, so the
    // dialog may change or free its own while the thread works.
    void RequestAfterPicture(const QivBitmap& before, const LevelSettings& settings);
    void RequestGradientS(const QivGradientRequest& request);
    void RequestGradientD(const QivGradientRequest& request);

    int StateOf(Request kind) const;
    // Set while the loop sleeps between passes, and for good once it ended.
    bool Idle() const { return idle_.load(); }

    // The dialogs' handlers, run on the GUI thread while the thread waits, and
    // only when their request is still finished. A level request that cannot
    // be computed (its fit fails, an arithmetic error) delivers an empty
    // picture: the dialog shows no After picture rather than a stale one.
    std::function<void(const QivBitmap& after)> OnAfterPicture;
    std::function<void(const QivBitmap& gradient)> OnGradientReadyS;
    std::function<void(const QivBitmap& gradient)> OnGradientReadyD;

    // Seams for tests, called on the calculation thread: after a request was
    // taken (state 2), and just before a finished picture is handed over.
    std::function<void(Request)> OnTaken;
    std::function<void(Request)> OnDelivering;

  protected:
    // Execute: at most one request per pass, the level request first, then
    // the source and the destination gradient; then a short sleep.
    void run() override;

  private:
    bool Take(Request kind);
    void ComputeLevel();
    bool ComputeGradient(Request kind);
    void Finish(Request kind, bool computed);
    void Deliver(Request kind);
    void Handle(Request kind);
    bool Pending() const;
    void Post(Request kind, const std::function<void()>& writeStaging);

    const QivColor& color_;

    // Working copies: only the thread touches them.
    LevelSettings level_;
    QivBitmap levelSource_;
    std::array<QivGradientRequest, 2> gradient_{};

    std::atomic<bool> idle_{false};
    std::array<int, 3> states_{kNothing, kNothing, kNothing};
    bool stopping_ = false;

    // Outputs: written by the thread, read by the handlers while it waits.
    QivBitmap levelOutput_;
    std::array<QivBitmap, 2> gradientBitmap_;
    std::array<QivMatrix, 2> gradientMatrix_;

    // Staging copies, written by the GUI thread under mutex_.
    LevelSettings levelStaging_;
    QivBitmap levelSourceStaging_;
    std::array<QivGradientRequest, 2> gradientStaging_{};

    mutable std::mutex mutex_;
    std::condition_variable wake_;
};
