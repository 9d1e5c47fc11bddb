// The main window's files: pictures and colour definitions opened, saved,
// dropped and remembered between runs.

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <cstdio>

#include "app/Preview.h"
#include "app/ProgressHooks.h"
#include "app/RecentFiles.h"
#include "app/Save.h"
#include "app/UnsavedWindows.h"
#include "picture/ChildWin.h"
#include "picture/QivImageShow.h"
#include "picture/QivLoadPicture.h"
#include "picture/QivPictureBitmap.h"
#include "profile/QivColorDefinition.h"

#include "app/Main.h"
#include "app/MainCommon.h"

using namespace qivmain;

void TMainForm::Open1Click() {
    ToolButtonOpen->setChecked(true);
    ToolButtonOpen->repaint();
    const bool chosen =
        OpenDialog1->exec() == QDialog::Accepted && !OpenDialog1->selectedFiles().isEmpty();
    // The name completer's list may still be up over the workspace.
    for (QCompleter* completer : OpenDialog1->findChildren<QCompleter*>()) {
        if (completer->popup() != nullptr) {
            completer->popup()->hide();
        }
    }
    if (chosen) {
        ShowOpenFailures(OpenPictureFiles({OpenDialog1->selectedFiles().constFirst()}));
    }
    ToolButtonOpen->setChecked(false);
}

bool TMainForm::OpenPictureFile(const QString& fileName, std::string* reason) {
    return OpenPictureFileWindow(fileName, reason) != nullptr;
}

TMDIChild* TMainForm::OpenPictureFileWindow(const QString& fileName, std::string* reason) {
    QElapsedTimer clock;
    clock.start();
    // A file cut short opens with what it has, so that it can be looked at.
    QivOpenedPicture opened = QivOpenPictureFile(fileName);
    if (opened.result != kQivLoaded && opened.result != kQivDataEndsEarly) {
        // A reading the user cancelled has no reason: nothing went wrong.
        if (reason != nullptr) {
            *reason = QivLoadFailureReason(opened.result, LocalFileName(fileName), opened.reason,
                                           opened.damage);
        }
        return nullptr;
    }
    TMDIChild* window = nullptr;
    try {
        const bool offer = WorkInSrgb(opened.bitmap, opened.companions);
        window = OpenPictureWindow(QFileInfo(fileName).fileName(), std::move(opened.bitmap), 0,
                                   std::move(opened.companions));
        if (offer) {
            OfferSrgb(window);
        }
    } catch (...) {
        if (reason != nullptr) {
            *reason = "cannot be shown: not enough memory";
        }
        return nullptr;
    }
    // The session file names it, so that its colour list can come back.
    window->setProperty(kPictureFileProperty, QFileInfo(fileName).absoluteFilePath());
    PictureOpened(fileName);
    ReportFirstPaint(window, clock);
    return window;
}

// For bench/compare_open.sh: with QIV_QUIT_AFTER_FIRST_PAINT set, the time
// from the open command to the first drawing of the picture goes to
// standard error, and the program ends.
void TMainForm::ReportFirstPaint(TMDIChild* window, const QElapsedTimer& clock) {
    if (!qEnvironmentVariableIsSet("QIV_QUIT_AFTER_FIRST_PAINT")) {
        return;
    }
    connect(window, &TMDIChild::PictureFirstPainted, this, [clock] {
        std::fprintf(stderr, "first paint %.1f ms after the open command\n",
                     static_cast<double>(clock.nsecsElapsed()) / 1e6);
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
}

void TMainForm::ToolButtonSaveClick() {
    NotifySave->Press();
    NotifySave->RepaintButton();
    if (TMDIChild* window = ActivePicture(); window != nullptr && window->View) {
        SavePictureOf(window);
    }
    NotifySave->Release();
}

void TMainForm::Saveas1Click() {
    ToolButtonSaveClick();
}

void TMainForm::Savecolorprofile1Click() {
    if (TMDIChild* window = ActivePicture()) {
        SaveColorDefinitionOf(window);
    }
}

// The dialog proposes the picture's own name with the definition's
// extension, in the folder of the last definition.
bool TMainForm::SaveColorDefinitionOf(TMDIChild* window) {
    const QPointer<TMDIChild> guard(window);
    const QivGammas gammas = GammasOf(*window);
    SaveDialogProfile->selectFile(QFileInfo(window->Name).completeBaseName() +
                                  QStringLiteral(".qvp"));
    if (SaveDialogProfile->exec() != QDialog::Accepted ||
        SaveDialogProfile->selectedFiles().isEmpty() || guard.isNull()) {
        return false;
    }
    try {
        QivSaveColorDefinition(LocalFileName(SaveDialogProfile->selectedFiles().constFirst()),
                               window->Points, gammas, DecimalSeparator());
    } catch (...) {
        ShowError(kProfileSaveError);
        return false;
    }
    DefinitionUsed(SaveDialogProfile->selectedFiles().constFirst());
    MarkColoursSaved(window);
    return true;
}

void TMainForm::Opencolordefinition1Click() {
    QPointer<TMDIChild> window = ActivePicture();
    if (window == nullptr) {
        return;
    }
    if (OpenDialogProfile->exec() != QDialog::Accepted ||
        OpenDialogProfile->selectedFiles().isEmpty() || window.isNull()) {
        return;
    }
    ApplyColorDefinition(window, OpenDialogProfile->selectedFiles().constFirst());
}

bool TMainForm::OpenColorDefinitionFile(const QString& fileName, std::string* reason) {
    if (ActivePicture() == nullptr) {
        const std::string why = "there is no picture window to apply it to";
        if (reason != nullptr) {
            *reason = why;
        } else {
            ShowOpenFailures({QivFailureLine(fileName, why)});
        }
        return false;
    }
    return ApplyColorDefinition(ActivePicture(), fileName, reason);
}

bool TMainForm::ApplyColorDefinition(QPointer<TMDIChild> window, const QString& fileName,
                                     std::string* reason) {
    if (window.isNull()) {
        return false;
    }
    // What is wrong with the file itself is said before anything changes.
    if (const std::string problem = QivDefinitionFileProblem(LocalFileName(fileName));
        !problem.empty()) {
        if (reason != nullptr) {
            *reason = problem;
        } else {
            ShowError(kProfileLoadError + QStringLiteral("\n\n") +
                      QivFailureLine(fileName, problem));
        }
        return false;
    }
    // The fixed message, then the file and why, as qivcolor-apply says it.
    const auto fail = [&](const QString& message, const std::string& why) {
        if (reason != nullptr) {
            *reason = why;
        } else {
            ShowError(message + QStringLiteral("\n\n") + QivFailureLine(fileName, why));
        }
    };
    // The gammas go through the edits, exactly as if they had been typed.
    const auto applyGammas = [window](const QivGammas& gammas) {
        if (!window.isNull()) {
            window->SetGammaTexts(gammas);
        }
    };
    bool loaded = false;
    // Loading may stop on an error half way; whatever it changed is one step.
    RecordChange(window, QStringLiteral("Open color definition"), [&] {
        try {
            const auto result = QivLoadColorDefinition(LocalFileName(fileName), window->Points,
                                                       DecimalSeparator(), applyGammas);
            if (result == QivColorDefinitionResult::Corrupted) {
                fail(kProfileCorrupted, "fewer than five colour lines");
            } else {
                loaded = true;
            }
        } catch (const QivDefinitionTooLong& error) {
            fail(kProfileLoadError, error.what());
        } catch (...) {
            fail(kProfileLoadError, "cannot be read as a colour definition");
        }
    });
    if (loaded) {
        DefinitionUsed(fileName);
        MarkColoursSaved(window);
    }
    return loaded;
}

void TMainForm::CreateRecentMenus() {
    RecentPictures1 = new QMenu(QStringLiteral("Recent pictures"), this);
    RecentPictures1->menuAction()->setStatusTip(QStringLiteral("Open a recent picture"));
    File1->insertMenu(Saveas1, RecentPictures1);
    // A file that has gone leaves the list once the user has been told.
    RecentPictures = new TRecentFiles(
        RecentPictures1,
        [this](const QString& file) {
            ShowOpenFailures(OpenPictureFiles({file}));
            if (!QFileInfo(file).isFile()) {
                RecentPictures->Remove(file);
            }
        },
        this);
    RecentDefinitions1 = new QMenu(QStringLiteral("Recent color definitions"), this);
    RecentDefinitions1->menuAction()->setStatusTip(
        QStringLiteral("Open a recent color definition"));
    File1->insertMenu(Savecolorprofile1, RecentDefinitions1);
    RecentDefinitions = new TRecentFiles(
        RecentDefinitions1,
        [this](const QString& file) {
            OpenColorDefinitionFile(file);
            if (!QFileInfo(file).isFile()) {
                RecentDefinitions->Remove(file);
            }
        },
        this);
}

void TMainForm::ApplySettings(const QivKeptSettings& settings) {
    kept_ = settings;
    RecentPictures->SetFiles(settings.recentPictures);
    RecentDefinitions->SetFiles(settings.recentDefinitions);
    if (!settings.pictureFolder.isEmpty()) {
        OpenDialog1->setDirectory(settings.pictureFolder);
    }
    if (!settings.definitionFolder.isEmpty()) {
        OpenDialogProfile->setDirectory(settings.definitionFolder);
        SaveDialogProfile->setDirectory(settings.definitionFolder);
    }
    TSaveJpeg::LastFolder = settings.saveFolder;
    TSaveJpeg::LastQuality = settings.jpegQuality;
    Livepreview1->setChecked(settings.livePreview);
    // Read afresh: the display's own profile may have changed since.
    QivDisplayColors::Shared().Use(settings.display);
}

QivKeptSettings TMainForm::CurrentSettings() const {
    QivKeptSettings settings = kept_;
    settings.recentPictures = RecentPictures->Files();
    settings.recentDefinitions = RecentDefinitions->Files();
    settings.saveFolder = TSaveJpeg::LastFolder;
    settings.jpegQuality = TSaveJpeg::LastQuality;
    settings.livePreview = Livepreview1->isChecked();
    settings.display = QivDisplayColors::Shared().Settings();
    settings.geometry = saveGeometry();
    settings.state = saveState();
    return settings;
}

void TMainForm::SaveSettings() {
    std::unique_ptr<QSettings> file = QivOpenUserSettings();
    QivWriteKeptSettings(*file, CurrentSettings());
}

bool TMainForm::RestoreWindowLayout() {
    if (kept_.geometry.isEmpty() || !restoreGeometry(kept_.geometry)) {
        return false;
    }
    restoreState(kept_.state);
    return true;
}

void TMainForm::PictureOpened(const QString& fileName) {
    RecentPictures->Add(fileName);
    kept_.pictureFolder = QFileInfo(fileName).absolutePath();
    OpenDialog1->setDirectory(kept_.pictureFolder);
}

void TMainForm::DefinitionUsed(const QString& fileName) {
    RecentDefinitions->Add(fileName);
    kept_.definitionFolder = QFileInfo(fileName).absolutePath();
    OpenDialogProfile->setDirectory(kept_.definitionFolder);
    SaveDialogProfile->setDirectory(kept_.definitionFolder);
}

namespace {
// The local files among dropped URLs.
QStringList DroppedFiles(const QMimeData* data) {
    QStringList files;
    if (data == nullptr || !data->hasUrls()) {
        return files;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            files.append(url.toLocalFile());
        }
    }
    return files;
}

bool IsColorDefinition(const QString& fileName) {
    return QFileInfo(fileName).suffix().compare(QStringLiteral("qvp"), Qt::CaseInsensitive) == 0;
}
}  // namespace

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

// Opening waits until the drop has ended, so that the program the files came
// from is not held while the pictures load.
void TMainForm::dropEvent(QDropEvent* event) {
    const QStringList files = DroppedFiles(event->mimeData());
    if (files.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    QTimer::singleShot(0, this, [this, files] { OpenDropped(files); });
}

// Pictures first, so that a definition dropped with its picture applies to
// it.
void TMainForm::OpenDropped(const QStringList& files) {
    QStringList pictures;
    for (const QString& file : files) {
        if (!IsColorDefinition(file)) {
            pictures.append(file);
        }
    }
    QStringList failures = OpenPictureFiles(pictures);
    for (const QString& file : files) {
        std::string reason;
        if (IsColorDefinition(file) && !OpenColorDefinitionFile(file, &reason)) {
            failures.append(QivFailureLine(file, reason));
        }
    }
    ShowOpenFailures(failures);
}

namespace {
// The folder of the file a picture came from, directly or through renders;
// empty for a picture made here.
QString SourceFolder(const QivPictureCompanions& companions) {
    return companions.sourceFile.empty()
               ? QString()
               : QFileInfo(QFile::decodeName(companions.sourceFile.c_str())).absolutePath();
}
}  // namespace

// Saves the picture of a picture window or a preview through the save
// dialog, which starts in the last save folder (else the picture's own) with
// the window's caption as the name.
bool TMainForm::SavePictureOf(QWidget* content) {
    TSaveJpeg dialog(this);
    bool saved = false;
    if (auto* child = qobject_cast<TMDIChild*>(content); child != nullptr && child->View) {
        dialog.Propose(SourceFolder(child->Companions), child->windowTitle());
        child->View->Ladder().EnsureCopies(0);
        saved = dialog.Execute(child->View->Ladder().Copy(0).Bitmap(), child->Companions);
    } else if (auto* preview = qobject_cast<TMDIPreview*>(content)) {
        dialog.Propose(SourceFolder(preview->Companions), preview->windowTitle());
        saved = dialog.Execute(preview->Picture(), preview->Companions);
    }
    if (saved) {
        Unsaved->Forget(qobject_cast<QMdiSubWindow*>(content->parentWidget()));
    }
    return saved;
}
