/*
 * Keeps a list of sub-windows whose pictures have not been saved and stands between each of them
 * and its Close event. Watch adds a window and installs this object as its event filter, and
 * Forget drops it again. A close, or a batch passed to ConfirmClosing, runs Confirm. Confirm
 * brings the window forward, calls the stored ask_ callback and, on Save, the stored save_
 * callback. A window is forgotten only once it has been saved or its closing goes ahead. While a
 * Quiet guard lives, closes pass without a question.
 */
#include "app/UnsavedWindows.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>

// Neither callback is called here; Confirm calls both later, each time a question is due.
TUnsavedWindows::TUnsavedWindows(Ask ask, Save save, QObject* parent)
    : QObject(parent), ask_(std::move(ask)), save_(std::move(save)) {}

void TUnsavedWindows::Watch(QMdiSubWindow* window) {
    // A null window or one already listed is ignored, so each window appears at most once and gets
    // the filter once.
    if (window == nullptr || IsUnsaved(window)) {
        return;
    }
    windows_.append(window);
    window->installEventFilter(this);
}

void TUnsavedWindows::Forget(QMdiSubWindow* window) {
    // removeAll drops every entry for the window; the filter is removed only from a real window.
    windows_.removeAll(window);
    if (window != nullptr) {
        window->removeEventFilter(this);
    }
}

bool TUnsavedWindows::IsUnsaved(const QMdiSubWindow* window) const {
    // Entries are QPointers, so a destroyed window's entry reads as null and no longer matches it.
    for (const QPointer<QMdiSubWindow>& w : windows_) {
        if (w.data() == window) {
            return true;
        }
    }
    return false;
}

// A window the user chose to discard stays unsaved until the closing goes
// ahead: when a later question is cancelled, nothing has been closed.
bool TUnsavedWindows::ConfirmClosing(const QList<QMdiSubWindow*>& windows) {
    QList<QMdiSubWindow*> discarded;
    for (QMdiSubWindow* window : windows) {
        if (!IsUnsaved(window)) {
            continue;
        }
        const Answer answer = Confirm(window);
        if (answer == Answer::Cancel) {
            return false;
        }
        if (answer == Answer::Discard) {
            discarded.append(window);
        }
    }
    for (QMdiSubWindow* window : discarded) {
        Forget(window);
    }
    return true;
}

// The window comes to the front first, so that the user sees what the
// question is about. A save that does not happen counts as a cancel.
TUnsavedWindows::Answer TUnsavedWindows::Confirm(QMdiSubWindow* window) {
    if (QMdiArea* area = window->mdiArea()) {
        area->setActiveSubWindow(window);
    }
    const Answer answer = ask_(window);
    // Discard is returned without forgetting the window: ConfirmClosing forgets it only after
    // every question, and eventFilter at once.
    if (answer != Answer::Save) {
        return answer;
    }
    if (!save_(window)) {
        return Answer::Cancel;
    }
    Forget(window);
    return Answer::Save;
}

bool TUnsavedWindows::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Close) {
        return QObject::eventFilter(watched, event);
    }
    auto* window = qobject_cast<QMdiSubWindow*>(watched);
    if (window == nullptr || !IsUnsaved(window)) {
        return QObject::eventFilter(watched, event);
    }
    // Under a Quiet guard, or after Save or Discard, the window leaves the list and the event
    // passes on, so it closes. On Cancel the event is ignored and consumed, and the window stays
    // open and watched.
    if (quiet_ > 0 || Confirm(window) != Answer::Cancel) {
        Forget(window);
        return false;
    }
    event->ignore();
    return true;
}

TUnsavedWindows::Answer QivAskToSave(QWidget* parent, const QString& caption) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Qiv Color"),
                    QStringLiteral("\"%1\" has not been saved.").arg(caption),
                    QMessageBox::NoButton, parent);
    box.setInformativeText(QStringLiteral("Save it before it is closed?"));
    // Own buttons, so that the words are these on every desktop.
    QPushButton* save = box.addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save) {
        return TUnsavedWindows::Answer::Save;
    }
    if (box.clickedButton() == discard) {
        return TUnsavedWindows::Answer::Discard;
    }
    // Escape, or closing the box without clicking Save or Discard, ends here as Cancel.
    return TUnsavedWindows::Answer::Cancel;
}
