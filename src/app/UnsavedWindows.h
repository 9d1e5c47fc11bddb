#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QMdiSubWindow;
class QWidget;

// The renders and previews that exist only on screen. Closing one asks
// whether to save it first, so that a user's work is never lost without a
// word.
class TUnsavedWindows : public QObject {
    Q_OBJECT

  public:
    enum class Answer { Save, Discard, Cancel };
    // Asks the user about one window.
    using Ask = std::function<Answer(QMdiSubWindow* window)>;
    // Saves the window's picture; false when the user cancelled or the save
    // failed.
    using Save = std::function<bool(QMdiSubWindow* window)>;

    TUnsavedWindows(Ask ask, Save save, QObject* parent = nullptr);

    // The window's picture has not been saved yet.
    void Watch(QMdiSubWindow* window);
    // The window's picture has been saved, or may go without a word.
    void Forget(QMdiSubWindow* window);
    bool IsUnsaved(const QMdiSubWindow* window) const;

    // Asks about every unsaved window among these, in order; false as soon
    // as the user cancels (or a save does not happen).
    bool ConfirmClosing(const QList<QMdiSubWindow*>& windows);

    // While one lives, windows close without asking.
    class Quiet {
      public:
        explicit Quiet(TUnsavedWindows& owner) : owner_(owner) { ++owner_.quiet_; }
        ~Quiet() { --owner_.quiet_; }
        Quiet(const Quiet&) = delete;
        Quiet& operator=(const Quiet&) = delete;

      private:
        TUnsavedWindows& owner_;
    };

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Answer Confirm(QMdiSubWindow* window);

    Ask ask_;
    Save save_;
    QList<QPointer<QMdiSubWindow>> windows_;
    int quiet_ = 0;
};

// The question itself: "Save", "Discard" or "Cancel" about the window's
// picture.
TUnsavedWindows::Answer QivAskToSave(QWidget* parent, const QString& caption);
