#include "app/Main.h"
#include "app/MainCommon.h"

#include <cmath>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCompleter>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QSettings>
#include <QShortcut>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUndoGroup>
#include <QUndoStack>
#include <QUrl>

#include "app/About.h"
#include "app/Color.h"
#include "app/Help.h"
#include "app/Preview.h"
#include "app/ProgressHooks.h"
#include "app/RecentFiles.h"
#include "app/Save.h"
#include "app/UnsavedWindows.h"
#include "app/WindowHistory.h"
#include "levels/Hyst.h"
#include "levels/QivLevelPoints.h"
#include "levels/Thread.h"
#include "mapping/QivFitCheck.h"
#include "picture/ChildWin.h"
#include "picture/QivGammaText.h"
#include "picture/QivImageShow.h"
#include "picture/QivLoadPicture.h"
#include "picture/QivPictureBitmap.h"
#include "profile/QivColorDefinition.h"
#include "widgets/PaintBox.h"
#include "widgets/Progr.h"
#include "widgets/Resources.h"

namespace {
TMainForm* mainFormInstance = nullptr;
}  // namespace

using namespace qivmain;

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent), mdiArea_(new QMdiArea(this)) {
    mainFormInstance = this;
    TProgress::SetOwner(this, [this] { return ClientSize(); });
    setWindowTitle(QStringLiteral("Qiv Color"));
    setWindowIcon(QivProgramIcon());
    setCentralWidget(mdiArea_);
    // The area's own minimum grows with tiled windows, and the frame with it,
    // beyond the screen; a small fixed one lets the windows overlap instead.
    mdiArea_->setMinimumSize(200, 150);
    // The size the window has when it is restored from maximised.
    resize(648, 526);
    CreateMenu();
    CreateToolBar();
    statusBar()->setSizeGripEnabled(true);
    AboutBox = new TAboutBox(this);
    EditColor = new TEditColor(Color, this);
    Hystogram = new THystogram(this);
    OpenDialog1 = new QFileDialog(this, QStringLiteral("Open picture"));
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    // Name filters are case-sensitive here, so both cases are listed.
    OpenDialog1->setNameFilters({
        QStringLiteral("Any picture (*.jpg *.JPG *.jpeg *.JPEG *.png *.PNG *.tif *.TIF *.tiff "
                       "*.TIFF *.bmp *.BMP)"),
        QStringLiteral("JPEG file (*.jpg *.JPG *.jpeg *.JPEG)"),
        QStringLiteral("PNG file (*.png *.PNG)"),
        QStringLiteral("TIFF file (*.tif *.TIF *.tiff *.TIFF)"),
        QStringLiteral("BMP file (*.bmp *.BMP)"),
    });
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
    connect(mdiArea_, &QMdiArea::subWindowActivated, this, &TMainForm::SubWindowActivated);
    CreateConventions();
    FormCreate();
}

TMainForm::~TMainForm() {
    ForgetSession();
    // The picture windows outlive this part of the object, and the end of
    // each must not reach the baselines that are gone by then.
    for (const auto& watched : colourBaselines_) {
        disconnect(watched.first, nullptr, this, nullptr);
        const_cast<TMDIChild*>(watched.first)->removeEventFilter(this);
    }
    FormDestroy();
    // The area announces activations while its windows are torn down, when
    // this object is no longer a main window.
    disconnect(mdiArea_, nullptr, this, nullptr);
    // Each window's history leaves the group as it goes, and the group then
    // announces new undo texts to a menu that is already gone.
    if (UndoGroup != nullptr) {
        disconnect(UndoGroup, nullptr, this, nullptr);
    }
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
    return {width(), height() - menuBar()->height()};
}

void TMainForm::FormCreate() {
    activePicture_ = nullptr;
    leaveAction_ = {};
    pickSequence_ = nullptr;
    ThrCalc = std::make_unique<TThrCalc>(Color, Render);
    ConnectCalculation();
    ThrCalc->Start();
    CreateNotifies();
    QString folder = QCoreApplication::applicationDirPath();
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    helpFile_ = folder + QStringLiteral("QivColor.html");
    // An installed program keeps its guide with its other shared files.
    const QString installed = folder + QStringLiteral("../share/qivcolor/QivColor.html");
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
    Hystogram->OnRequestAfterPicture = [this](const QivBitmap& before,
                                              const LevelSettings& settings) {
        ThrCalc->RequestAfterPicture(before, settings);
    };
    ThrCalc->OnAfterPicture = [this](const QivBitmap& after) {
        Hystogram->AfterPictureReady(after);
    };
}

void TMainForm::CreateMenu() {
    const auto item = [this](QMenu* menu, const QString& caption, const QKeySequence& shortcut,
                             bool enabled, void (TMainForm::*handler)(), const QString& hint) {
        QAction* action = menu->addAction(caption);
        action->setShortcut(shortcut);
        action->setEnabled(enabled);
        action->setStatusTip(hint);
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return action;
    };
    File1 = menuBar()->addMenu(QStringLiteral("File"));
    Open1 = item(File1, QStringLiteral("Open"), QKeySequence(Qt::CTRL | Qt::Key_O), true,
                 &TMainForm::Open1Click, QStringLiteral("Open file"));
    Saveas1 = item(File1, QStringLiteral("Save as"), {}, false, &TMainForm::Saveas1Click,
                   QStringLiteral("Save file"));
    File1->addSeparator();
    Opencolordefinition1 =
        item(File1, QStringLiteral("Open color definition"), {}, false,
             &TMainForm::Opencolordefinition1Click, QStringLiteral("Open color definition"));
    Savecolorprofile1 =
        item(File1, QStringLiteral("Save color definition"), {}, false,
             &TMainForm::Savecolorprofile1Click, QStringLiteral("Save color definition"));
    File1->addSeparator();
    Exit1 = item(File1, QStringLiteral("Exit"), {}, true, &TMainForm::Exit1Click,
                 QStringLiteral("Exit"));

    Edit1 = menuBar()->addMenu(QStringLiteral("Edit"));
    Initcolortable1 = item(Edit1, QStringLiteral("Init color table"), {}, false,
                           &TMainForm::ToolButtonResetClick, QStringLiteral("Init color table"));
    Levelandgammaadjust1 =
        item(Edit1, QStringLiteral("Level and gamma correction"), {}, false,
             &TMainForm::ToolButtonHistogClick, QStringLiteral("Level and gamma correction"));
    Edit1->addSeparator();
    Addflatcolor1 = item(Edit1, QStringLiteral("Add flat color"), {}, false,
                         &TMainForm::ToolButtonAddFixClick, QStringLiteral("Add flat color"));
    Addcolor1 = item(Edit1, QStringLiteral("Add color"), QKeySequence(Qt::CTRL | Qt::Key_A), false,
                     &TMainForm::ToolButtonAddColorClick, QStringLiteral("Add color"));
    Editcolor1 = item(Edit1, QStringLiteral("Edit color"), QKeySequence(Qt::CTRL | Qt::Key_E),
                      false, &TMainForm::ToolButtonEditClick, QStringLiteral("Edit color"));
    Deletecolor1 =
        item(Edit1, QStringLiteral("Delete color"), QKeySequence(Qt::CTRL | Qt::Key_Delete), false,
             &TMainForm::ToolButtonDelClick, QStringLiteral("Delete color"));
    Edit1->addSeparator();
    Selectsourcecolor1 =
        item(Edit1, QStringLiteral("Pick source color"), QKeySequence(Qt::CTRL | Qt::Key_S), false,
             &TMainForm::ToolButtonSourClick, QStringLiteral("Pick source color"));
    Pickdestinationcolor1 =
        item(Edit1, QStringLiteral("Pick destination color"), QKeySequence(Qt::CTRL | Qt::Key_D),
             false, &TMainForm::ToolButtonDestClick, QStringLiteral("Pick destination color"));

    Render1 = menuBar()->addMenu(QStringLiteral("Render"));
    Render2 = item(Render1, QStringLiteral("Render"), QKeySequence(Qt::Key_F5), false,
                   &TMainForm::ToolButtonRenderClick, QStringLiteral("Render"));
    Lastrender1 = item(Render1, QStringLiteral("Last render"), {}, false,
                       &TMainForm::ToolButtonRenderLastClick, QStringLiteral("Repeat last render"));
    Preview1 = item(Render1, QStringLiteral("Preview"), QKeySequence(Qt::Key_F9), false,
                    &TMainForm::ToolButtonPreviewClick, QStringLiteral("Preview"));

    Help1 = menuBar()->addMenu(QStringLiteral("Help"));
    Conten1 = item(Help1, QStringLiteral("Help"), QKeySequence(Qt::Key_F1), true,
                   &TMainForm::Conten1Click, QStringLiteral("Help"));
    Help1->addSeparator();
    About1 = item(Help1, QStringLiteral("About"), {}, true, &TMainForm::About1Click,
                  QStringLiteral("About Qiv Color"));

    for (QAction* pairItem : {Saveas1, Initcolortable1, Levelandgammaadjust1, Addflatcolor1,
                              Addcolor1, Render2, Lastrender1, Preview1}) {
        QivSetTag(pairItem, kQivPictureGroup);
    }
    for (QAction* pairItem : {Editcolor1, Deletecolor1}) {
        QivSetTag(pairItem, kQivEditDeleteGroup);
    }
    for (QAction* pairItem : {Selectsourcecolor1, Pickdestinationcolor1}) {
        QivSetTag(pairItem, kQivColourGroup);
    }
}

void TMainForm::CreateToolBar() {
    ToolBar1 = addToolBar(QStringLiteral("Tools"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->toggleViewAction()->setEnabled(false);
    ToolBar1->setIconSize(QSize(kButtonSize, kButtonSize));
    setContextMenuPolicy(Qt::NoContextMenu);

    const auto button = [this](const QString& name, const QString& hint, QivCommandGroup tag,
                               bool check, int image, void (TMainForm::*handler)()) {
        auto* b = new QToolButton(ToolBar1);
        b->setObjectName(name);
        b->setToolTip(hint);
        b->setStatusTip(hint);
        b->setCheckable(check);
        b->setIcon(QivToolBarImage(image));
        b->setIconSize(QSize(kButtonSize, kButtonSize));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        QivSetTag(b, tag);
        b->setEnabled(tag == kQivNoGroup);
        connect(b, &QToolButton::clicked, this, [this, handler] { (this->*handler)(); });
        ToolBar1->addWidget(b);
        return b;
    };
    ToolButtonOpen = button(QStringLiteral("ToolButtonOpen"), QStringLiteral("Open file"),
                            kQivNoGroup, true, 0, &TMainForm::Open1Click);
    ToolButtonSave = button(QStringLiteral("ToolButtonSave"), QStringLiteral("Save file"),
                            kQivPictureGroup, true, 1, &TMainForm::ToolButtonSaveClick);
    ToolBar1->addSeparator();
    ToolButtonReset = button(QStringLiteral("ToolButtonReset"), QStringLiteral("Init color table"),
                             kQivPictureGroup, false, 11, &TMainForm::ToolButtonResetClick);
    ToolButtonHistog =
        button(QStringLiteral("ToolButtonHistog"), QStringLiteral("Level and gamma correction"),
               kQivPictureGroup, false, 12, &TMainForm::ToolButtonHistogClick);
    ToolBar1->addSeparator();
    ToolButtonAddFix = button(QStringLiteral("ToolButtonAddFix"), QStringLiteral("Add flat color"),
                              kQivPictureGroup, false, 2, &TMainForm::ToolButtonAddFixClick);
    ToolButtonAddColor = button(QStringLiteral("ToolButtonAddColor"), QStringLiteral("Add color"),
                                kQivPictureGroup, false, 3, &TMainForm::ToolButtonAddColorClick);
    ToolButtonEdit = button(QStringLiteral("ToolButtonEdit"), QStringLiteral("Edit color"),
                            kQivEditDeleteGroup, true, 4, &TMainForm::ToolButtonEditClick);
    ToolButtonDel = button(QStringLiteral("ToolButtonDel"), QStringLiteral("Delete color"),
                           kQivEditDeleteGroup, false, 5, &TMainForm::ToolButtonDelClick);
    ToolBar1->addSeparator();
    ToolButtonSour = button(QStringLiteral("ToolButtonSour"), QStringLiteral("Pick source color"),
                            kQivColourGroup, true, 6, &TMainForm::ToolButtonSourClick);
    ToolButtonDest =
        button(QStringLiteral("ToolButtonDest"), QStringLiteral("Pick destination color"),
               kQivColourGroup, true, 7, &TMainForm::ToolButtonDestClick);
    ToolBar1->addSeparator();
    ToolButtonRender = button(QStringLiteral("ToolButtonRender"), QStringLiteral("Render"),
                              kQivPictureGroup, true, 8, &TMainForm::ToolButtonRenderClick);
    ToolButtonRenderLast =
        button(QStringLiteral("ToolButtonRenderLast"), QStringLiteral("Repeat last render"),
               kQivPictureGroup, true, 9, &TMainForm::ToolButtonRenderLastClick);
    ToolButtonPreview = button(QStringLiteral("ToolButtonPreview"), QStringLiteral("Preview"),
                               kQivPictureGroup, false, 10, &TMainForm::ToolButtonPreviewClick);
}

void TMainForm::CreateNotifies() {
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
    for (const auto& pair : Notifies.Items()) {
        pair->SetEnabled(false);
    }
}

void TMainForm::SetActivePicture(TMDIChild* window, QivCommandGroup group, bool on,
                                 LeaveAction leave) {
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
    FollowActivePicture();
}

void TMainForm::SetFocusedPicture(TMDIChild* window) {
    focusedPicture_ = window;
}

void TMainForm::ReleaseOtherButtons(const TVCLNotify* keep) {
    pickSequence_ = nullptr;
    if (ActivePicture() == nullptr) {
        return;
    }
    for (const auto& pair : Notifies.Items()) {
        if (pair.get() != keep) {
            pair->Release();
        }
    }
    for (const auto& pair : Notifies.Items()) {
        pair->RepaintButton();
    }
}

void TMainForm::CloseAllPictures() {
    // The user has been asked, where there was anything to ask.
    const TUnsavedWindows::Quiet quiet(*Unsaved);
    ++quietColourWork_;
    mdiArea_->closeAllSubWindows();
    --quietColourWork_;
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (!ConfirmColourWork(mdiArea_->subWindowList()) ||
        !Unsaved->ConfirmClosing(mdiArea_->subWindowList())) {
        event->ignore();
        return;
    }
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
    RecordChange(window, QStringLiteral("Init color table"), [window] {
        window->Points.Reset(true);
        window->SetGammaTexts({1.0L, 1.0L, 1.0L});
    });
}

void TMainForm::ToolButtonHistogClick() {
    ReleaseOtherButtons(NotifyHistog);
    QPointer<TMDIChild> window = ActivePicture();
    if (window.isNull() || !window->View) {
        return;
    }
    QivPictureBitmap& ladder = window->View->Ladder();
    ladder.EnsureCopies(0);
    const QivMatrix& pixels = ladder.Copy(0).Pixels();

    LevelSettings& settings = Hystogram->Settings();
    const QivGammas gammas = GammasOf(*window);
    settings.gammaR = gammas[0];
    settings.gammaG = gammas[1];
    settings.gammaB = gammas[2];
    ReadLevelPoints(window->Points, settings);

    Hystogram->SetSource(&pixels);
    {
        QivProgress progress(pixels.Rows(), QStringLiteral("Calculations of Histograms"));
        Hystogram->ComputeHistograms([](std::int32_t row) { QivProgress::SetPosition(row); });
    }
    {
        QivProgress progress(256, QStringLiteral("Image scaling"));
        Hystogram->MakeBeforePicture([](double done) {
            QivProgress::SetPosition(static_cast<int>(std::floor(QivProgress::Maximum() * done)));
        });
    }
    const bool accepted = Hystogram->exec() == QDialog::Accepted;
    Hystogram->SetSource(nullptr);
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
    NotifyEdit->Press();
    ReleaseOtherButtons(NotifyEdit);
    QPointer<TMDIChild> window = ActivePicture();
    QivPoint* point =
        window.isNull() ? nullptr : window->Points.Find(window->Points.SelectedIndex());
    if (point != nullptr) {
        EditColor->CheckBox1->setChecked(point->pair);
        EditColor->GivenS = point->source;
        EditColor->GivenD = point->destination;
        const bool accepted = EditColor->exec() == QDialog::Accepted;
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
    CreateUndo();
    Unsaved = new TUnsavedWindows(
        [this](QMdiSubWindow* window) {
            return QivAskToSave(this, window->widget()->windowTitle());
        },
        [this](QMdiSubWindow* window) { return SavePictureOf(window->widget()); }, this);
    CreateRecentMenus();
    CreateViewMenu();
    CreateWindowMenu();
    CreatePickingKeys();
    UpdateWindowCommands();
    connect(mdiArea_, &QMdiArea::subWindowActivated, this, [this] {
        UpdateWindowCommands();
        UpdatePickCursor();
    });
    // Ctrl+S picks a source colour here, so saving takes the other common
    // binding.
    Saveas1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    // Pictures and colour definitions dragged from a file manager.
    setAcceptDrops(true);
    std::unique_ptr<QSettings> file = QivOpenUserSettings();
    ApplySettings(QivReadKeptSettings(*file));
    StartSessionKeeping();
}

void TMainForm::CloseAllAsking() {
    if (ConfirmColourWork(mdiArea_->subWindowList()) &&
        Unsaved->ConfirmClosing(mdiArea_->subWindowList())) {
        CloseAllPictures();
    }
}

// Undo and Redo head the Edit menu, as in other programs. Ctrl+Z stays with a
// gamma edit while it has the keyboard, which undoes its own typing.
void TMainForm::CreateUndo() {
    UndoGroup = new QUndoGroup(this);
    Undo1 = new QAction(QStringLiteral("Undo"), this);
    Undo1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    Redo1 = new QAction(QStringLiteral("Redo"), this);
    Redo1->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    QAction* first = Edit1->actions().value(0);
    Edit1->insertAction(first, Undo1);
    Edit1->insertAction(first, Redo1);
    Edit1->insertSeparator(first);
    Undo1->setEnabled(false);
    Redo1->setEnabled(false);
    Undo1->setStatusTip(QStringLiteral("Undo"));
    Redo1->setStatusTip(QStringLiteral("Redo"));
    // A gamma still being typed is a step by the time the menu shows Undo.
    connect(Edit1, &QMenu::aboutToShow, this, [this] {
        if (TWindowHistory* history = TWindowHistory::Of(ActivePicture())) {
            history->CommitPending();
        }
    });
    connect(Undo1, &QAction::triggered, this, [this] { UndoOrRedo(false); });
    connect(Redo1, &QAction::triggered, this, [this] { UndoOrRedo(true); });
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
    UndoGroup->addStack(history->Stack());
    connect(child, &TMDIChild::GammaEditFinished, history, &TWindowHistory::CommitPending);
}

void TMainForm::FollowActivePicture() {
    UpdateDefinitionCommands();
    if (UndoGroup == nullptr) {
        return;
    }
    TWindowHistory* history = TWindowHistory::Of(ActivePicture());
    UndoGroup->setActiveStack(history != nullptr ? history->Stack() : nullptr);
}

void TMainForm::RecordChange(TMDIChild* window, const QString& text,
                             const std::function<void()>& change) {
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
    history->CommitPending();
    if (redo) {
        history->Stack()->redo();
    } else {
        history->Stack()->undo();
    }
}
