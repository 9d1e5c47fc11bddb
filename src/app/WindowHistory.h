#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <functional>

#include "mapping/QivPoints.h"

class QUndoStack;
class TMDIChild;

// Everything of a picture window that its undo steps put back: the colour
// list with its selection, the three stored gamma texts and what the gamma
// edits show (a gamma typed as 1.5 is stored as 1.50).
struct QivWindowState {
    QivPointsState points;
    std::array<QString, 3> gammas;
    std::array<QString, 3> edits;

    bool operator==(const QivWindowState&) const = default;
};

// The undo history of one picture window. Each step keeps the window's state
// before and after a change; undoing or redoing puts one of them back through
// the list and the gamma edits, which notify the window as a user's change
// would.
class TWindowHistory : public QObject {
    Q_OBJECT

  public:
    // Lives as long as the window, which owns it.
    explicit TWindowHistory(TMDIChild* window);

    static TWindowHistory* Of(const TMDIChild* window);

    QUndoStack* Stack() const { return stack_; }

    // Runs the change and makes it one step, named text, when it changed the
    // list or the gammas. What changed earlier without a step becomes a step
    // of its own first.
    void Record(const QString& text, const std::function<void()>& change);
    // Makes what changed since the last step a step of its own: a gamma
    // typed, or a change of the colour list made outside Record, which the
    // list announced (then with any gamma typed meanwhile).
    void CommitPending();

    // Whether the list or the gammas differ from the state last marked
    // saved: the window's first one, or one a colour definition was loaded
    // into or saved from. Undoing back to that state counts as unchanged.
    bool Changed();
    void MarkSaved();

    QivWindowState Capture() const;
    void Restore(const QivWindowState& state);

    // Whether a step is being undone or redone.
    bool Restoring() const { return restoring_; }

  private:
    void Heard(const QivPointsChange& change);
    void Push(const QString& text, const QivWindowState& before, const QivWindowState& after);

    TMDIChild* window_;
    QUndoStack* stack_;
    // The list, the gammas and their edits as the last step left them; the
    // list's selection follows the user's clicks until its points change.
    QivPointsState recordedPoints_;
    std::array<QString, 3> recordedGammas_;
    std::array<QString, 3> recordedEdits_;
    QivPointsSubscription subscription_;
    bool restoring_ = false;
    bool recording_ = false;
    bool commitQueued_ = false;
};
