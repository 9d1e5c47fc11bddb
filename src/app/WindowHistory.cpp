#include "app/WindowHistory.h"

#include <QLineEdit>
#include <QUndoCommand>
#include <QUndoStack>
#include <utility>

#include "picture/ChildWin.h"

namespace {
// One change of a window: the states on either side of it. The change itself
// has been made when the step is pushed, so the first redo does nothing.
class TWindowChange : public QUndoCommand {
  public:
    TWindowChange(TWindowHistory* history, const QString& text, QivWindowState before,
                  QivWindowState after)
        : QUndoCommand(text),
          history_(history),
          before_(std::move(before)),
          after_(std::move(after)) {}

    void undo() override { history_->Restore(before_); }
    void redo() override {
        if (made_) {
            made_ = false;
            return;
        }
        history_->Restore(after_);
    }

  private:
    TWindowHistory* history_;
    QivWindowState before_;
    QivWindowState after_;
    bool made_ = true;
};
}  // namespace

TWindowHistory::TWindowHistory(TMDIChild* window)
    : QObject(window), window_(window), stack_(new QUndoStack(this)) {
    setObjectName(QStringLiteral("WindowHistory"));
    const QivWindowState now = Capture();
    recordedPoints_ = now.points;
    recordedGammas_ = now.gammas;
    recordedEdits_ = now.edits;
    subscription_ =
        window_->Points.Subscribe([this](const QivPointsChange& change) { Heard(change); });
}

// A change of the points outside Record and outside undoing becomes a step
// once the event that made it is handled, so that a burst of changes (a pick
// and what follows it) is one step.
void TWindowHistory::Heard(const QivPointsChange& change) {
    if (restoring_) {
        return;
    }
    if (!change.PointsChanged()) {
        if (window_->Points.Count() == static_cast<std::int32_t>(recordedPoints_.points.size()) &&
            QivCapturePoints(window_->Points).points == recordedPoints_.points) {
            recordedPoints_.selected = change.index;
        }
        return;
    }
    if (recording_ || commitQueued_) {
        return;
    }
    commitQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            commitQueued_ = false;
            CommitPending();
        },
        Qt::QueuedConnection);
}

TWindowHistory* TWindowHistory::Of(const TMDIChild* window) {
    return window != nullptr ? window->findChild<TWindowHistory*>(QStringLiteral("WindowHistory"),
                                                                  Qt::FindDirectChildrenOnly)
                             : nullptr;
}

QivWindowState TWindowHistory::Capture() const {
    return {QivCapturePoints(window_->Points),
            {window_->GammaR, window_->GammaG, window_->GammaB},
            window_->GammaEditTexts()};
}

void TWindowHistory::Restore(const QivWindowState& state) {
    restoring_ = true;
    window_->Points.Restore(state.points);
    // Through the edits, as typing would; then the stored texts exactly, also
    // where an edit held text that was not a gamma yet.
    window_->SetGammaEditTexts(state.edits);
    const std::array<QString*, 3> stored = {&window_->GammaR, &window_->GammaG, &window_->GammaB};
    for (std::size_t i = 0; i < stored.size(); ++i) {
        *stored[i] = state.gammas[i];
    }
    recordedPoints_ = state.points;
    recordedGammas_ = state.gammas;
    recordedEdits_ = state.edits;
    window_->RefreshColourList();
    restoring_ = false;
}

bool TWindowHistory::Changed() {
    CommitPending();
    return !stack_->isClean();
}

void TWindowHistory::MarkSaved() {
    CommitPending();
    stack_->setClean();
}

void TWindowHistory::CommitPending() {
    if (restoring_ || recording_) {
        return;
    }
    const QivWindowState now = Capture();
    const bool colours = now.points.points != recordedPoints_.points;
    if (!colours && now.gammas == recordedGammas_) {
        return;
    }
    // A gamma alone leaves the selection as it is now.
    const QivWindowState before{colours ? recordedPoints_ : now.points, recordedGammas_,
                                recordedEdits_};
    Push(colours ? QStringLiteral("Change colors") : QStringLiteral("Gamma"), before, now);
}

void TWindowHistory::Record(const QString& text, const std::function<void()>& change) {
    if (restoring_) {
        change();
        return;
    }
    CommitPending();
    const QivWindowState before = Capture();
    {
        // The list announces the change as it is made; the step is taken here.
        struct Recording {
            bool& flag;
            bool outer;
            ~Recording() { flag = outer; }
        } recording{recording_, std::exchange(recording_, true)};
        change();
    }
    const QivWindowState after = Capture();
    // A selection alone is not a change worth a step.
    if (after.points.points == before.points.points && after.gammas == before.gammas) {
        return;
    }
    Push(text, before, after);
}

void TWindowHistory::Push(const QString& text, const QivWindowState& before,
                          const QivWindowState& after) {
    recordedPoints_ = after.points;
    recordedGammas_ = after.gammas;
    recordedEdits_ = after.edits;
    stack_->push(new TWindowChange(this, text, before, after));
}
