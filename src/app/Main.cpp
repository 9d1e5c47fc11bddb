/*
 * Builds and tears down the frame window of the colour program: the picture area, its dialogs, the
 * background calculation thread and the command pairs whose enabling follows the active picture
 * window. FormCreate runs near the end of the constructor, after the colour editor and level
 * dialog it wires to the calculation thread exist. Colour changes made by the commands go through
 * RecordChange, so they become steps in that window's undo history when it has one.
 * SetActivePicture ties window switching to command enabling and to the undo stack that Undo and
 * Redo use. The destructor cuts connections step by step, so that picture windows and undo stacks
 * being destroyed do not call back into a main window that is half gone.
 */
#include "app/Main.h"
#include "app/MainCommon.h"

#include <cmath>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QStatusBar>
#include <QUndoGroup>
#include <QUndoStack>
#include <QWidget>

#include "app/About.h"
#include "app/Color.h"
#include "app/Help.h"
#include "app/Save.h"
#include "app/UnsavedWindows.h"
#include "app/WindowHistory.h"
#include "levels/Hyst.h"
#include "levels/QivLevelPoints.h"
#include "levels/QivLevelPreview.h"
#include "levels/Thread.h"
#include "picture/ChildWin.h"
#include "picture/QivFileFormat.h"
#include "picture/QivImageShow.h"
#include "picture/QivPictureBitmap.h"
#include "widgets/Progr.h"
#include "widgets/Resources.h"

namespace {
// The one main window that Instance reports. The constructor sets it, and only the destructor of
// that same object clears it, so Instance gives null before construction and after destruction.
TMainForm* mainFormInstance = nullptr;
}  // namespace

using namespace qivmain;

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent), mdiArea_(new QMdiArea(this)) {
    mainFormInstance = this;
    // Progress displays size themselves from this window's client area until the destructor hands
    // ownership back with an empty callback.
    TProgress::SetOwner(this, [this] { return ClientSize(); });
    setWindowTitle(QStringLiteral("Qiv Color"));
    setWindowIcon(QivProgramIcon());
    setCentralWidget(mdiArea_);
    // The size the window has when it is restored from maximised.
    resize(648, 526);
    CreateCommands();
    statusBar()->setSizeGripEnabled(true);
    AboutBox = new TAboutBox(this);
    EditColor = new TEditColor(Color, this);
    Hystogram = new THystogram(this);
    OpenDialog1 = new QFileDialog(this, QStringLiteral("Open picture"));
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    // Name filters are case-sensitive here, so both cases are listed.
    QStringList pictureFilters{QString::fromStdString(QivAnyPictureFilter())};
    // The "any picture" filter comes first, with one filter for each known format after it.
    for (const QivFormatInfo& format : QivFormatInfos()) {
        pictureFilters.append(QString::fromStdString(format.DialogFilter()));
    }
    OpenDialog1->setNameFilters(pictureFilters);
    SaveDialogProfile = new QFileDialog(this, QStringLiteral("Save color profile"));
    SaveDialogProfile->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialogProfile->setFileMode(QFileDialog::AnyFile);
    SaveDialogProfile->setNameFilter(kProfileFilter);
    SaveDialogProfile->setDefaultSuffix(QStringLiteral("qvp"));
    SaveDialogProfile->setOption(QFileDialog::DontConfirmOverwrite);
    OpenDialogProfile = new QFileDialog(this, QStringLiteral("Open color profile"));
    OpenDialogProfile->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialogProfile->setFileMode(QFileDialog::ExistingFile);
    OpenDialogProfile->setNameFilter(kProfileFilter);
    OpenDialogProfile->setDefaultSuffix(QStringLiteral("qvp"));
    // CreateConventions connects the same signal again later, so on each activation
    // SubWindowActivated runs first, then the rule and cursor update, in connection order.
    connect(mdiArea_, &QMdiArea::subWindowActivated, this, &TMainForm::SubWindowActivated);
    CreateConventions();
    FormCreate();
}

TMainForm::~TMainForm() {
    // The session is dropped before any picture window is taken down.
    ForgetSession();
    // The picture windows outlive this part of the object: their closing
    // must not reach a main window that is no longer one.
    for (QMdiSubWindow* window : mdiArea_->subWindowList()) {
        if (QWidget* content = window->widget()) {
            content->removeEventFilter(this);
        }
    }
    // Stops the calculation thread while the dialogs it reports to still exist; they are children
    // and are deleted later by the base destructor.
    FormDestroy();
    // The area announces activations while its windows are torn down, when
    // this object is no longer a main window.
    disconnect(mdiArea_, nullptr, this, nullptr);
    // Each window's history leaves the group as it goes, and the group then
    // announces new undo texts to a menu that is already gone.
    if (UndoGroup != nullptr) {
        disconnect(UndoGroup, nullptr, this, nullptr);
    }
    // Only the registered instance resets the global pointer and the progress owner, so a second
    // main window being destroyed leaves the first one's registration alone.
    if (mainFormInstance == this) {
        mainFormInstance = nullptr;
        TProgress::SetOwner(nullptr, {});
    }
}

TMainForm* TMainForm::Instance() {
    return mainFormInstance;
}

TMDIChild* TMainForm::ActivePicture() const {
    return activePicture_.data();
}

TMDIChild* TMainForm::FocusedPicture() const {
    return focusedPicture_.data();
}

QSize TMainForm::ClientSize() const {
    // The menu bar's height is taken off the window's height: a 526-pixel window with a 22-pixel
    // menu bar reports a client height of 504.
    return {width(), height() - menuBar()->height()};
}

void TMainForm::FormCreate() {
    activePicture_ = nullptr;
    leaveAction_ = {};
    pickSequence_ = nullptr;
    // The thread reads the colour tables held by Color, which is declared before ThrCalc and so
    // outlives it.
    ThrCalc = std::make_unique<TThrCalc>(Color);
    // The callbacks are set before Start, so a request the thread answers always finds a handler.
    ConnectCalculation();
    ThrCalc->Start();
    CreateNotifies();
    QString folder = QCoreApplication::applicationDirPath();
    // A trailing slash is added so the file name can be appended directly.
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    helpFile_ = folder + QStringLiteral("QivColor.html");
    // An installed program keeps its guide with its other shared files.
    const QString installed = folder + QStringLiteral("../share/qivcolor/QivColor.html");
    // The installed guide is used only when the file next to the program is missing. If neither
    // exists, helpFile_ keeps the local name, and Conten1Click reports that name as not found.
    if (!QFileInfo::exists(helpFile_) && QFileInfo::exists(installed)) {
        helpFile_ = QFileInfo(installed).absoluteFilePath();
    }
}

void TMainForm::FormDestroy() {
    // Before the dialogs go: a picture still on its way is dropped.
    if (ThrCalc) {
        ThrCalc->Stop();
    }
}

void TMainForm::ConnectCalculation() {
    // Requests from the colour editor and level dialog go to the thread, and the thread's results
    // come back to the same dialogs through these callbacks.
    EditColor->OnRequestGradientS = [this](const QivGradientRequest& request) {
        ThrCalc->RequestGradientS(request);
    };
    EditColor->OnRequestGradientD = [this](const QivGradientRequest& request) {
        ThrCalc->RequestGradientD(request);
    };
    ThrCalc->OnGradientReadyS = [this](const QivBitmap& plane) {
        EditColor->GradientReadyS(plane);
    };
    ThrCalc->OnGradientReadyD = [this](const QivBitmap& plane) {
        EditColor->GradientReadyD(plane);
    };
    // The level dialog's request also previews the levels in levelWindow_, which is set only while
    // that dialog is open.
    Hystogram->OnRequestAfterPicture = [this](const QivBitmap& before,
                                              const LevelSettings& settings) {
        ThrCalc->RequestAfterPicture(before, settings);
        // The picture shows the levels as they would be taken.
        if (!levelWindow_.isNull()) {
            // Numbered from 1, as the fit numbers colours given without rows.
            levelWindow_->PreviewColours(
                QivPreviewColours{QivLevelControls(settings),
                                  {},
                                  {settings.gammaR, settings.gammaG, settings.gammaB}});
        }
    };
    ThrCalc->OnAfterPicture = [this](const QivBitmap& after) {
        Hystogram->AfterPictureReady(after);
    };
}

void TMainForm::CreateNotifies() {
    // Each pair joins a tool button with its menu action.
    NotifySave = Notifies.Add(ToolButtonSave, Saveas1);
    NotifyReset = Notifies.Add(ToolButtonReset, Initcolortable1);
    NotifyHistog = Notifies.Add(ToolButtonHistog, Levelandgammaadjust1);
    NotifyAddFix = Notifies.Add(ToolButtonAddFix, Addflatcolor1);
    NotifyAddColor = Notifies.Add(ToolButtonAddColor, Addcolor1);
    NotifyEdit = Notifies.Add(ToolButtonEdit, Editcolor1);
    NotifyDel = Notifies.Add(ToolButtonDel, Deletecolor1);
    NotifySour = Notifies.Add(ToolButtonSour, Selectsourcecolor1);
    NotifyDest = Notifies.Add(ToolButtonDest, Pickdestinationcolor1);
    NotifyRender = Notifies.Add(ToolButtonRender, Render2);
    NotifyRenderLast = Notifies.Add(ToolButtonRenderLast, Lastrender1);
    NotifyPreview = Notifies.Add(ToolButtonPreview, Preview1);
    // Every pair starts disabled; a picture window enables the pairs of its group through
    // SetActivePicture.
    for (const auto& pair : Notifies.Items()) {
        pair->SetEnabled(false);
    }
}

void TMainForm::SetActivePicture(TMDIChild* window, QivCommandGroup group, bool on,
                                 LeaveAction leave) {
    // The previous window's leave action runs only when the active window actually changes.
    // Re-activating the same window just replaces the stored action.
    if (window != activePicture_ && leaveAction_) {
        // The leave action may itself come back here (clearing a selection
        // switches group 2 off), so it runs from a copy.
        const LeaveAction previous = leaveAction_;
        previous();
    }
    activePicture_ = window;
    leaveAction_ = std::move(leave);
    if (on) {
        focusedPicture_ = window;
        for (const auto& pair : Notifies.Items()) {
            if (pair->Tag() == group) {
                pair->SetEnabled(true);
            }
        }
    } else {
        // Focus is cleared only when the window being switched off is the focused one, so another
        // focused window stays focused.
        if (window == focusedPicture_) {
            focusedPicture_ = nullptr;
        }
        for (const auto& pair : Notifies.Items()) {
            if (pair->Tag() == group) {
                pair->Release();
                pair->SetEnabled(false);
            }
        }
    }
    // The undo stack and command rules are brought in line after the pairs change.
    FollowActivePicture();
}

void TMainForm::SetFocusedPicture(TMDIChild* window) {
    focusedPicture_ = window;
}

void TMainForm::ReleaseOtherButtons(const TVCLNotify* keep) {
    // Any pick sequence in progress is cancelled even when no picture is active. The buttons are
    // left alone in that case.
    pickSequence_ = nullptr;
    if (ActivePicture() == nullptr) {
        return;
    }
    for (const auto& pair : Notifies.Items()) {
        if (pair.get() != keep) {
            pair->Release();
        }
    }
    // Repainting waits until all the releases are done, so each button is drawn once in its final
    // state.
    for (const auto& pair : Notifies.Items()) {
        pair->RepaintButton();
    }
}

void TMainForm::CloseAllPictures() {
    // The user has been asked, where there was anything to ask.
    const TUnsavedWindows::Quiet quiet(*Unsaved);
    // A counter rather than a flag, so nested quiet sections still work; windows close without
    // asking about colours while it is positive.
    ++quietColourWork_;
    mdiArea_->closeAllSubWindows();
    --quietColourWork_;
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Unsaved colour definitions are checked first, then unsaved renders and previews; declining
    // either leaves the program running with every window open.
    if (!ConfirmColourWork(mdiArea_->subWindowList()) ||
        !Unsaved->ConfirmClosing(mdiArea_->subWindowList())) {
        event->ignore();
        return;
    }
    // The windows are closed quietly because both questions have already been answered.
    CloseAllPictures();
    SaveSettings();
    ForgetSession();
    event->accept();
}

void TMainForm::ShowError(const QString& message) {
    QMessageBox::critical(this, QStringLiteral("Error"), message);
}

void TMainForm::Exit1Click() {
    close();
}

void TMainForm::ToolButtonResetClick() {
    ReleaseOtherButtons(NotifyReset);
    TMDIChild* window = ActivePicture();
    if (window == nullptr) {
        return;
    }
    // The reset becomes one undo step: the points are reset and all three gammas go back to 1.
    RecordChange(window, QStringLiteral("Init color table"), [window] {
        window->Points.Reset(true);
        window->SetGammaTexts({1.0L, 1.0L, 1.0L});
    });
}

void TMainForm::ToolButtonHistogClick() {
    ReleaseOtherButtons(NotifyHistog);
    // A guarded pointer, because the window can close while the modal dialog runs its own event
    // loop.
    QPointer<TMDIChild> window = ActivePicture();
    if (window.isNull() || !window->View) {
        return;
    }
    QivPictureBitmap& ladder = window->View->Ladder();
    // Copy 0 is made if it does not exist yet, and the histogram reads its pixels.
    ladder.EnsureCopies(0);
    const QivMatrix& pixels = ladder.Copy(0).Pixels();

    LevelSettings& settings = Hystogram->Settings();
    const QivGammas gammas = GammasOf(*window);
    settings.gammaR = gammas[0];
    settings.gammaG = gammas[1];
    settings.gammaB = gammas[2];
    ReadLevelPoints(window->Points, settings);

    Hystogram->SetSource(&pixels);
    Hystogram->SetSourceProfile(window->Companions.iccProfile);
    {
        // The progress runs over the picture's rows and closes at the end of this block.
        QivProgress progress(pixels.Rows(), QStringLiteral("Calculations of Histograms"));
        Hystogram->ComputeHistograms([](std::int32_t row) { QivProgress::SetPosition(row); });
    }
    {
        QivProgress progress(256, QStringLiteral("Image scaling"));
        Hystogram->MakeBeforePicture([](double done) {
            // The fraction done is scaled to the maximum: halfway through a 256-step progress
            // gives position 128.
            QivProgress::SetPosition(static_cast<int>(std::floor(QivProgress::Maximum() * done)));
        });
    }
    levelWindow_ = window;
    const bool accepted = Hystogram->exec() == QDialog::Accepted;
    levelWindow_.clear();
    // The source pointed into the window's ladder, which may be gone now, so it is cleared before
    // anything else can read it.
    Hystogram->SetSource(nullptr);
    if (!window.isNull()) {
        // The temporary preview is removed whether or not the dialog was accepted.
        window->PreviewColours(std::nullopt);
    }
    // The window may have been closed while the dialog was open.
    if (!accepted || window.isNull()) {
        return;
    }
    RecordChange(window, QStringLiteral("Level and gamma correction"), [&window, &settings] {
        window->Points.Reset(false);
        // Setting the texts runs the window's gamma handling, as typing would.
        window->SetGammaTexts({settings.gammaR, settings.gammaG, settings.gammaB});
        WriteLevelPoints(settings, window->Points);
    });
}

void TMainForm::ToolButtonEditClick() {
    // The button stays pressed while the dialog is open. Nothing returns early, so the Release at
    // the end always runs.
    NotifyEdit->Press();
    ReleaseOtherButtons(NotifyEdit);
    QPointer<TMDIChild> window = ActivePicture();
    QivPoint* point =
        window.isNull() ? nullptr : window->Points.Find(window->Points.SelectedIndex());
    if (point != nullptr) {
        EditColor->CheckBox1->setChecked(point->pair);
        EditColor->GivenS = point->source;
        EditColor->GivenD = point->destination;
        // The picture follows the colour being edited, as if it were taken.
        EditColor->OnNewColors = [this, window, index = point->index] {
            if (!window.isNull()) {
                window->PreviewColours(QivEditedPreviewColours(
                    window->Points, GammasOf(*window), index, EditColor->NewS(), EditColor->NewD(),
                    EditColor->CheckBox1->isChecked()));
            }
        };
        const bool accepted = EditColor->exec() == QDialog::Accepted;
        // The callback is cleared so that later uses of the editor do not preview into this
        // window.
        EditColor->OnNewColors = nullptr;
        if (!window.isNull()) {
            window->PreviewColours(std::nullopt);
        }
        // The window may have gone while the dialog was open.
        if (accepted && !window.isNull()) {
            RecordChange(window, QStringLiteral("Edit color"), [this, &window, point] {
                QivTakeEditedColors(window->Points, point->index, EditColor->NewS(),
                                    EditColor->NewD(), EditColor->CheckBox1->isChecked());
            });
        }
    }
    NotifyEdit->Release();
}

void TMainForm::ToolButtonDelClick() {
    ReleaseOtherButtons(NotifyDel);
    TMDIChild* window = ActivePicture();
    // Deleting needs a selected colour; an index below 0 means none is selected.
    if (window != nullptr && window->Points.SelectedIndex() >= 0) {
        RecordChange(window, QStringLiteral("Delete color"),
                     [window] { window->Points.Delete(window->Points.SelectedIndex()); });
    }
    NotifyDel->Release();
}

void TMainForm::Conten1Click() {
    if (!QFileInfo::exists(helpFile_)) {
        QMessageBox::critical(this, QStringLiteral("Qiv Color"),
                              QStringLiteral("The help file %1 cannot be found.")
                                  .arg(QDir::toNativeSeparators(helpFile_)));
        return;
    }
    // One help window is reused. The guarded pointer turns null if it is deleted, and a new one is
    // then made centred on the frame.
    if (helpForm_.isNull()) {
        helpForm_ = new THelpForm(this);
        helpForm_->move(frameGeometry().center() - helpForm_->rect().center());
    }
    helpForm_->ShowTopic(helpFile_, QStringLiteral("Contents"));
}

void TMainForm::About1Click() {
    AboutBox->exec();
}

// What users of other photo programs expect besides the commands above: the
// settings and recent files kept between runs.
void TMainForm::CreateConventions() {
    // The undo group must exist before any picture window is opened and given a history.
    CreateUndo();
    // Closing a render asks with the window's title and saves through SavePictureOf.
    Unsaved = new TUnsavedWindows(
        [this](QMdiSubWindow* window) {
            return QivAskToSave(this, window->widget()->windowTitle());
        },
        [this](QMdiSubWindow* window) { return SavePictureOf(window->widget()); }, this);
    CreateRecentMenus();
    CreatePickingKeys();
    UpdateCommandRules();
    connect(mdiArea_, &QMdiArea::subWindowActivated, this, [this] {
        UpdateCommandRules();
        UpdatePickCursor();
    });
    // Pictures and colour definitions dragged from a file manager.
    setAcceptDrops(true);
    // The kept settings are applied before session keeping starts.
    std::unique_ptr<QSettings> file = QivOpenUserSettings();
    ApplySettings(QivReadKeptSettings(*file));
    StartSessionKeeping();
}

void TMainForm::CloseAllAsking() {
    // The same two questions as when closing the program, but the program stays open afterwards.
    if (ConfirmColourWork(mdiArea_->subWindowList()) &&
        Unsaved->ConfirmClosing(mdiArea_->subWindowList())) {
        CloseAllPictures();
    }
}

// Undo and Redo head the Edit menu, as in other programs. Ctrl+Z stays with a
// gamma edit while it has the keyboard, which undoes its own typing.
void TMainForm::CreateUndo() {
    UndoGroup = new QUndoGroup(this);
    // A gamma still being typed is a step by the time the menu shows Undo.
    connect(Edit1, &QMenu::aboutToShow, this, [this] {
        if (TWindowHistory* history = TWindowHistory::Of(ActivePicture())) {
            history->CommitPending();
        }
    });
    // The Undo and Redo actions are enabled only while the active stack has a step to take.
    connect(UndoGroup, &QUndoGroup::canUndoChanged, Undo1, &QAction::setEnabled);
    connect(UndoGroup, &QUndoGroup::canRedoChanged, Redo1, &QAction::setEnabled);
    connect(UndoGroup, &QUndoGroup::undoTextChanged, this, [this](const QString& text) {
        Undo1->setStatusTip(text.isEmpty() ? QStringLiteral("Undo")
                                           : QStringLiteral("Undo ") + text);
    });
    connect(UndoGroup, &QUndoGroup::redoTextChanged, this, [this](const QString& text) {
        Redo1->setStatusTip(text.isEmpty() ? QStringLiteral("Redo")
                                           : QStringLiteral("Redo ") + text);
    });
}

// A gamma counts as changed once the user leaves its edit or presses Enter
// (or, before that, when another change is made or Undo is chosen).
void TMainForm::TrackHistory(TMDIChild* child) {
    auto* history = new TWindowHistory(child);
    // Adding the stack to the group is what lets FollowActivePicture make it the active one later.
    UndoGroup->addStack(history->Stack());
    connect(child, &TMDIChild::GammaEditFinished, history, &TWindowHistory::CommitPending);
}

void TMainForm::FollowActivePicture() {
    UpdateCommandRules();
    // UpdateCommandRules runs first, because this can be reached before CreateUndo has made the
    // group.
    if (UndoGroup == nullptr) {
        return;
    }
    TWindowHistory* history = TWindowHistory::Of(ActivePicture());
    // A window without a history leaves the group with no active stack, which disables Undo and
    // Redo.
    UndoGroup->setActiveStack(history != nullptr ? history->Stack() : nullptr);
}

void TMainForm::RecordChange(TMDIChild* window, const QString& text,
                             const std::function<void()>& change) {
    // A window without a history gets the change applied directly, so it cannot be undone.
    if (TWindowHistory* history = TWindowHistory::Of(window)) {
        history->Record(text, change);
    } else {
        change();
    }
}

void TMainForm::UndoOrRedo(bool redo) {
    TWindowHistory* history = TWindowHistory::Of(ActivePicture());
    if (history == nullptr) {
        return;
    }
    // A gamma still being typed is committed first, so it becomes the step that Undo takes back.
    history->CommitPending();
    if (redo) {
        history->Stack()->redo();
    } else {
        history->Stack()->undo();
    }
}
