// The main window's care for the user's work: files that cannot be opened
// are named, changed colour lists are not closed without a word, and the
// session file keeps them through a crash.

#include <unistd.h>

#include <algorithm>

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "app/Main.h"
#include "app/WindowHistory.h"
#include "apply/QivApplyText.h"
#include "picture/ChildWin.h"
#include "picture/QivGammaText.h"
#include "picture/QivImageShow.h"
#include "picture/QivViewGeometry.h"

namespace {
// How often the session file is brought up to date: every change is in it
// within this time.
constexpr int kSessionInterval = 500;

// The title of the picture window a frame holds, or an empty string for a frame without a widget;
// ConfirmColourWork lists changed pictures under these names.
QString Caption(const QMdiSubWindow* window) {
    return window->widget() != nullptr ? window->widget()->windowTitle() : QString();
}
}  // namespace

// Builds the line "name: reason" for failure messages. The name gets native separators and the
// local file-name encoding, then goes through QivPrintable before it becomes a QString again.
QString QivFailureLine(const QString& fileName, const std::string& reason) {
    const std::string name = QFile::encodeName(QDir::toNativeSeparators(fileName)).toStdString();
    return QString::fromStdString(QivPrintable(name)) + QStringLiteral(": ") +
           QString::fromStdString(reason);
}

// Opens each file in turn, one window per picture, and returns a line only for files that failed
// with a reason. An empty list opens nothing and returns nothing, so callers can pass the result
// straight to ShowOpenFailures.
QStringList TMainForm::OpenPictureFiles(const QStringList& files) {
    QStringList failures;
    for (const QString& file : files) {
        std::string reason;
        // A reading the user cancelled has nothing to say.
        if (!OpenPictureFile(file, &reason) && !reason.empty()) {
            failures.append(QivFailureLine(file, reason));
        }
    }
    return failures;
}

// An empty list shows nothing. Otherwise one critical box lists every line: one failure gets "This
// file…", and two or more get "These files…", each on its own line.
void TMainForm::ShowOpenFailures(const QStringList& failures) {
    if (failures.isEmpty()) {
        return;
    }
    const QString heading = failures.size() == 1
                                ? QStringLiteral("This file could not be opened:")
                                : QStringLiteral("These files could not be opened:");
    QMessageBox::critical(this, QStringLiteral("Qiv Color"),
                          heading + QStringLiteral("\n\n") + failures.join(QLatin1Char('\n')));
}

// A window without a history is left as it is.
void TMainForm::MarkColoursSaved(TMDIChild* window) {
    if (TWindowHistory* history = TWindowHistory::Of(window)) {
        history->MarkSaved();
    }
}

// A window without a history never counts as changed, so closing it asks nothing.
bool TMainForm::ColoursChanged(const TMDIChild* window) const {
    TWindowHistory* history = TWindowHistory::Of(window);
    return history != nullptr && history->Changed();
}

// The frame asks its picture window to close before it closes itself; a
// window that refuses keeps both.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    // The question is skipped while quietColourWork_ is not zero. Otherwise only a close event for
    // a TMDIChild inside a QMdiSubWindow is checked; ignoring the event and returning true stops
    // the close.
    if (event->type() == QEvent::Close && quietColourWork_ == 0) {
        auto* child = qobject_cast<TMDIChild*>(watched);
        auto* frame =
            child != nullptr ? qobject_cast<QMdiSubWindow*>(child->parentWidget()) : nullptr;
        if (frame != nullptr && !ConfirmColourWork({frame})) {
            event->ignore();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Returns true when the given windows may close. Only windows whose colours changed are named, and
// with none the box never shows. Discard returns true. Save runs the save dialog for each window
// in turn and returns false at the first one that is cancelled or fails. Cancel, Escape or closing
// the box returns false.
bool TMainForm::ConfirmColourWork(const QList<QMdiSubWindow*>& windows) {
    // Guarded pointers, because each save dialog runs its own event loop in which a window may be
    // destroyed; such windows are skipped.
    QList<QPointer<TMDIChild>> changed;
    QStringList captions;
    for (QMdiSubWindow* window : windows) {
        auto* child = qobject_cast<TMDIChild*>(window->widget());
        if (child != nullptr && ColoursChanged(child)) {
            changed.append(child);
            captions.append(Caption(window));
        }
    }
    if (changed.isEmpty()) {
        return true;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Qiv Color"),
                    changed.size() == 1
                        ? QStringLiteral("The colors of %1 have changed since they were last "
                                         "saved.")
                              .arg(captions.constFirst())
                        : QStringLiteral("The colors of these pictures have changed since they "
                                         "were last saved:\n\n%1")
                              .arg(captions.join(QLatin1Char('\n'))),
                    QMessageBox::NoButton, this);
    box.setInformativeText(QStringLiteral("Save them as a color definition?"));
    QPushButton* save =
        box.addButton(QStringLiteral("Save color definition"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == discard) {
        return true;
    }
    // Cancel, Escape and a closed box all end up here.
    if (box.clickedButton() != save) {
        return false;
    }
    for (const QPointer<TMDIChild>& child : changed) {
        if (!child.isNull() && !SaveColorDefinitionOf(child)) {
            return false;
        }
    }
    return true;
}

// The process id is part of the name, so each running copy of the program keeps its own file.
QString TMainForm::SessionFileName() const {
    return QFile::decodeName(
        QivSessionFile(QivSessionFolder(), static_cast<long>(getpid())).c_str());
}

void TMainForm::StartSessionKeeping() {
    // The timer belongs to the main window; each tick calls KeepSession, which writes only when
    // something changed.
    sessionTimer_ = new QTimer(this);
    sessionTimer_->setInterval(kSessionInterval);
    connect(sessionTimer_, &QTimer::timeout, this, [this] { KeepSession(); });
    sessionTimer_->start();
}

// One entry per frame whose picture window carries a picture file, in the workspace's window
// order. Renders, previews and empty frames have no file and are left out.
QivSession TMainForm::CaptureSession() const {
    QivSession session;
    for (QMdiSubWindow* frame : mdiArea_->subWindowList()) {
        auto* child = qobject_cast<TMDIChild*>(frame->widget());
        const QString file =
            child != nullptr ? child->property(kPictureFileProperty).toString() : QString();
        // A render lives only on screen; its picture cannot be opened again.
        if (file.isEmpty()) {
            continue;
        }
        QivSessionWindow window;
        // Stored as bytes in the local file-name encoding; OfferSessionRestore decodes them the
        // same way.
        window.picture = QFile::encodeName(file).toStdString();
        window.points = QivCapturePoints(child->Points);
        window.gammas = {child->GammaR.toStdString(), child->GammaG.toStdString(),
                         child->GammaB.toStdString()};
        // Without a view, the scale and centre keep QivSessionWindow's defaults.
        if (child->View) {
            window.scale = child->Scale();
            const QPointF centre = child->ViewCentre();
            // A centre outside 0 to 1 is stored at the nearest bound; for example, 1.2 is stored
            // as 1.0.
            window.centreX = std::clamp(centre.x(), 0.0, 1.0);
            window.centreY = std::clamp(centre.y(), 0.0, 1.0);
        }
        const QRect frameRect = frame->geometry();
        window.frame = {frameRect.x(), frameRect.y(), frameRect.width(), frameRect.height()};
        session.windows.push_back(std::move(window));
    }
    return session;
}

// Skipped once ForgetSession has run. Nothing is written when the capture equals the last session
// written. A session with no windows removes the file instead of writing an empty one.
void TMainForm::KeepSession() {
    if (!sessionKeeping_) {
        return;
    }
    QivSession session = CaptureSession();
    if (session == sessionWritten_) {
        return;
    }
    const std::string fileName = QFile::encodeName(SessionFileName()).toStdString();
    try {
        if (session.windows.empty()) {
            std::remove(fileName.c_str());
        } else {
            QivWriteSession(fileName, session);
        }
        // Updated only after the write succeeds, so a failed write differs again on the next tick
        // and is retried.
        sessionWritten_ = std::move(session);
    } catch (...) {
        // A state folder that cannot be written costs the safety net, not the
        // work: the next change tries again.
    }
}

// A normal end leaves nothing to restore.
void TMainForm::ForgetSession() {
    // Keeping is switched off as well as the timer, so a later call to KeepSession cannot write
    // the file again.
    if (sessionTimer_ != nullptr) {
        sessionTimer_->stop();
    }
    sessionKeeping_ = false;
    std::remove(QFile::encodeName(SessionFileName()).constData());
    sessionWritten_ = {};
}

// Returns the number of windows restored. The windows of every abandoned session file are gathered
// into one list, and read problems are collected alongside them.
int TMainForm::OfferSessionRestore() {
    const std::vector<std::string> files = QivAbandonedSessions(QivSessionFolder());
    if (files.empty()) {
        return 0;
    }
    QivSession session;
    std::vector<std::string> problems;
    for (const std::string& file : files) {
        QivSession one = QivReadSessionFile(file, &problems);
        for (QivSessionWindow& window : one.windows) {
            session.windows.push_back(std::move(window));
        }
    }
    const auto forget = [&files] {
        for (const std::string& file : files) {
            std::remove(file.c_str());
        }
    };
    // Files that give neither windows nor problems are removed without a word.
    if (session.windows.empty() && problems.empty()) {
        forget();
        return 0;
    }
    int restored = 0;
    if (!session.windows.empty()) {
        const int count = static_cast<int>(session.windows.size());
        const auto answer = QMessageBox::question(
            this, QStringLiteral("Qiv Color"),
            count == 1
                ? QStringLiteral("Restore the colour lists of 1 picture from the last session?")
                : QStringLiteral("Restore the colour lists of %1 pictures from the last session?")
                      .arg(count),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        // A No also drops the collected problems unshown.
        if (answer != QMessageBox::Yes) {
            forget();
            return 0;
        }
    }
    QStringList failures;
    for (const std::string& problem : problems) {
        failures.append(QString::fromStdString(problem));
    }
    for (const QivSessionWindow& saved : session.windows) {
        const QString file = QFile::decodeName(saved.picture.c_str());
        std::string reason;
        // Opening through this path also adds the picture to the recent list and sets its picture
        // file, so the restored window belongs to the new session.
        TMDIChild* window = OpenPictureFileWindow(file, &reason);
        if (window == nullptr) {
            if (!reason.empty()) {
                failures.append(QivFailureLine(file, reason));
            }
            continue;
        }
        RestoreWindow(window, saved);
        ++restored;
    }
    // The old files go whether or not every picture opened; the windows that did open live on in
    // the current session file.
    forget();
    if (!failures.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Qiv Color"),
                             QStringLiteral("Not everything of the last session could be "
                                            "restored:\n\n") +
                                 failures.join(QLatin1Char('\n')));
    }
    // Writes the restored session at once when keeping is on, instead of waiting for the timer.
    KeepSession();
    return restored;
}

// The window opened as from the file; its colours come back as one step
// that Undo takes back, and they count as changed until saved.
void TMainForm::RestoreWindow(TMDIChild* window, const QivSessionWindow& saved) {
    // The stored gamma texts are parsed before the change and applied through SetGammaTexts, the
    // same path a loaded colour definition takes.
    const QivGammas gammas{QivTextToGamma(QString::fromStdString(saved.gammas[0])),
                           QivTextToGamma(QString::fromStdString(saved.gammas[1])),
                           QivTextToGamma(QString::fromStdString(saved.gammas[2]))};
    RecordChange(window, QStringLiteral("Restore the last session"), [window, &saved, gammas] {
        window->Points.Restore(saved.points);
        window->SetGammaTexts(gammas);
    });
    // A frame with zero width or height keeps the placement it opened with; a saved one is then
    // kept inside the workspace.
    if (saved.frame[2] > 0 && saved.frame[3] > 0) {
        if (auto* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget())) {
            frame->setGeometry(saved.frame[0], saved.frame[1], saved.frame[2], saved.frame[3]);
            KeepInside(frame);
        }
    }
    // A scale outside 0 to kQivZoomCount − 1 leaves the opening zoom and centre. The centre is set
    // after the scale, because it is placed at the new zoom.
    if (saved.scale >= 0 && saved.scale < kQivZoomCount) {
        window->SetScale(saved.scale);
        window->SetViewCentre(QPointF(saved.centreX, saved.centreY));
    }
}
