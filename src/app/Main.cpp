#include "app/Main.h"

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

constexpr int kButtonSize = 24;
constexpr int kRenderBits = 8;
constexpr int kPreviewBits = 6;

const QString kRenderError = QStringLiteral("Error during rendering. Try to change some colors");
const QString kProfileSaveError = QStringLiteral("Error during saving color profile");
const QString kProfileLoadError = QStringLiteral("Error during loading color profile");
const QString kProfileCorrupted = QStringLiteral("Color profile is corrupted");
const QString kProfileFilter = QStringLiteral("Color profile (*.qvp)");

// The decimal separator of the user's number format, for the colour
// definition files.
char DecimalSeparator() {
    const QString point = QLocale::system().decimalPoint();
    return point.size() == 1 && point.at(0).unicode() < 128 ? point.at(0).toLatin1() : '.';
}

// The render's error, with a second line naming two colours that no fit can
// pass through, when there are such.
QString RenderErrorFor(const QivPoints* points) {
    if (points == nullptr) {
        return kRenderError;
    }
    const auto same = QivSameSources(QivUsableControls(*points));
    if (same[0] < 0) {
        return kRenderError;
    }
    return kRenderError + QStringLiteral("\nColors %1 and %2 in the list have the same source.")
                              .arg(same[0] + 1)
                              .arg(same[1] + 1);
}

QivGammas GammasOf(const TMDIChild& window) {
    return {QivTextToGamma(window.GammaR), QivTextToGamma(window.GammaG),
            QivTextToGamma(window.GammaB)};
}

std::string LocalFileName(const QString& fileName) {
    return QFile::encodeName(fileName).toStdString();
}

}  // namespace

QSize QivPreviewLimit(QSize client) {
    return {std::max(client.width() - 100, 320), std::max(client.height() - 100, 320)};
}

int QivPreviewCopy(const std::function<QSize(int)>& sizeOf, QSize limit, int lastIndex) {
    for (int k = 0; k < lastIndex; ++k) {
        const QSize size = sizeOf(k);
        if (size.width() <= limit.width() && size.height() <= limit.height()) {
            return k;
        }
    }
    return lastIndex;
}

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

void TMainForm::SubWindowActivated(QMdiSubWindow* window) {
    if (window == nullptr) {
        return;
    }
    if (auto* child = qobject_cast<TMDIChild*>(window->widget())) {
        child->FormActivate();
    }
}

QivPickMode TMainForm::PickMode() const {
    if (NotifySour->Pressed()) {
        return QivPickMode::Source;
    }
    if (NotifyDest->Pressed()) {
        return QivPickMode::Destination;
    }
    return QivPickMode::None;
}

TMDIChild* TMainForm::OpenPictureWindow(const QString& name, QivBitmap bitmap, int number,
                                        QivPictureCompanions companions) {
    auto* child = new TMDIChild(std::move(bitmap));
    child->SetCompanions(std::move(companions));
    ConnectPictureWindow(child);
    TrackHistory(child);
    // A new window ends any pick sequence and becomes the active picture
    // window.
    pickSequence_ = nullptr;
    SetActivePicture(child, kQivPictureGroup, true);
    child->Name = name;
    child->Number = number;
    child->setWindowTitle(number == 0 ? name
                                      : name + QStringLiteral(" - ") + QString::number(number));
    QMdiSubWindow* window = mdiArea_->addSubWindow(child);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowIcon(QivProgramIcon());
    connect(child, &TMDIChild::ViewChanged, this, &TMainForm::FollowLinkedView);
    child->ShowPickedAreas(Showpickedareas1->isChecked());
    // At the largest zoom at which the whole window fits the workspace.
    child->FitToWorkspace(mdiArea_->viewport()->size());
    window->resize(window->sizeHint().boundedTo(mdiArea_->viewport()->size()));
    window->show();
    KeepInside(window);
    return child;
}

// Direct connections: each signal's effects happen where the window emits
// it, before the window goes on.
void TMainForm::ConnectPictureWindow(TMDIChild* child) {
    child->PickMode = [this] { return PickMode(); };
    connect(child, &TMDIChild::ActivePictureRequested, this, &TMainForm::SetActivePicture,
            Qt::DirectConnection);
    connect(child, &TMDIChild::Activated, this, &TMainForm::PictureActivated, Qt::DirectConnection);
    connect(child, &TMDIChild::ListPressed, this, &TMainForm::PictureListPressed,
            Qt::DirectConnection);
    connect(
        child, &TMDIChild::EditDeleteEnabled, this,
        [this](bool edit, bool del) {
            NotifyDel->SetEnabled(del);
            NotifyEdit->SetEnabled(edit);
        },
        Qt::DirectConnection);
    connect(child, &TMDIChild::EditRequested, this, &TMainForm::ToolButtonEditClick,
            Qt::DirectConnection);
    connect(child, &TMDIChild::PickFinished, this, &TMainForm::TakePickedColour,
            Qt::DirectConnection);
    WatchColourWork(child);
}

// While a pick button is pressed, activating another window only moves the
// focus: its colours can then be picked for the active window's point.
void TMainForm::PictureActivated(TMDIChild* window) {
    SetFocusedPicture(window);
    if (ActivePicture() != nullptr && PickMode() != QivPickMode::None) {
        return;
    }
    SetActivePicture(window, kQivPictureGroup, true);
}

void TMainForm::PictureListPressed(TMDIChild* window) {
    if (ActivePicture() != window) {
        SetActivePicture(window, kQivPictureGroup, true);
    }
}

// A pick released over any picture window gives its colour to the active
// window's selected point; a pick sequence started by Add color goes on to
// the destination and then back to that window, one started by Add flat
// color ends after the source.
void TMainForm::TakePickedColour(const QivRGB& mean, const QivPickArea& area) {
    TMDIChild* target = ActivePicture();
    QivPoint* point =
        target != nullptr ? target->Points.Find(target->Points.SelectedIndex()) : nullptr;
    if (point == nullptr) {
        return;
    }
    const QivPickMode mode = PickMode();
    RecordChange(target,
                 mode == QivPickMode::Source ? QStringLiteral("Pick source color")
                                             : QStringLiteral("Pick destination color"),
                 [point, mode, &mean] { QivTakePickedColour(*point, mode, mean); });
    // Where it was picked, for the outlines on the picture.
    target->RecordPick(mode, area, qobject_cast<TMDIChild*>(sender()));
    if (pickSequence_ != nullptr && mode == QivPickMode::Source) {
        NotifySour->Release();
        NotifySour->RepaintButton();
        if (pickSequence_ != NotifyAddFix) {
            NotifyDest->Press();
            NotifyDest->RepaintButton();
        }
    } else if (pickSequence_ != nullptr && mode == QivPickMode::Destination) {
        NotifyDest->Release();
        NotifyDest->RepaintButton();
        if (FocusedPicture() != target) {
            if (auto* window = qobject_cast<QMdiSubWindow*>(target->parentWidget())) {
                window->raise();
                window->show();
                mdiArea_->setActiveSubWindow(window);
            }
            target->setFocus();
        }
    }
    target->RefreshColourList();
}

TMDIPreview* TMainForm::OpenPreviewWindow(const QString& caption, const QivBitmap& bitmap,
                                          const QivPictureCompanions& companions) {
    auto* preview = new TMDIPreview(bitmap);
    preview->setWindowTitle(caption);
    preview->SetCompanions(companions);
    QMdiSubWindow* window = mdiArea_->addSubWindow(preview, TMDIPreview::kWindowFlags);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowIcon(QivProgramIcon());
    preview->FitSubWindow();
    window->show();
    KeepInside(window);
    return preview;
}

// The area places a new window after the last one, which can leave a large
// window hanging out of sight; it is moved back as far as its size allows.
void TMainForm::KeepInside(QMdiSubWindow* window) const {
    const QSize area = mdiArea_->viewport()->size();
    QPoint at = window->pos();
    at.setX(std::max(0, std::min(at.x(), area.width() - window->width())));
    at.setY(std::max(0, std::min(at.y(), area.height() - window->height())));
    if (at != window->pos()) {
        window->move(at);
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
    // A file cut short opens with what it has, so that it can be looked at.
    QivOpenedPicture opened = QivOpenPictureFile(fileName);
    if (opened.result != kQivLoaded && opened.result != kQivDataEndsEarly) {
        // A reading the user cancelled leaves no reason: nothing went wrong.
        if (reason != nullptr) {
            *reason = opened.result == kQivCancelled
                          ? std::string()
                          : QivLoadFailureReason(opened.result, LocalFileName(fileName));
        }
        return nullptr;
    }
    TMDIChild* window = nullptr;
    try {
        window = OpenPictureWindow(QFileInfo(fileName).fileName(), std::move(opened.bitmap), 0,
                                   std::move(opened.companions));
    } catch (...) {
        if (reason != nullptr) {
            *reason = "cannot be shown: not enough memory";
        }
        return nullptr;
    }
    // The session file names it, so that its colour list can come back.
    window->setProperty(kPictureFileProperty, QFileInfo(fileName).absoluteFilePath());
    PictureOpened(fileName);
    return window;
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
    if (!window.isNull()) {
        window->RefreshColourList();
    }
    if (loaded) {
        DefinitionUsed(fileName);
        MarkColoursSaved(window);
    }
    return loaded;
}

void TMainForm::RunRender(TVCLNotify* pair, bool withPoints) {
    ReleaseOtherButtons(pair);
    TMDIChild* window = ActivePicture();
    if (window == nullptr || !window->View) {
        pair->Release();
        return;
    }
    std::unique_ptr<QivBitmap> result;
    try {
        const QivGammas gammas = withPoints ? GammasOf(*window) : QivGammas{1.0L, 1.0L, 1.0L};
        QivPictureBitmap& ladder = window->View->Ladder();
        ladder.EnsureCopies(0);
        QivProgressHooks hooks;
        // Not while the level preview refits the same splines.
        const auto renderLock = ThrCalc->LockRender();
        result = Render.Render(ladder.Copy(0).Pixels(), withPoints ? &window->Points : nullptr,
                               gammas[0], gammas[1], gammas[2], kRenderBits, hooks.Callbacks());
    } catch (const QivCancelled&) {
        // The user stopped it: nothing to show and nothing to say.
        pair->Release();
        return;
    } catch (...) {
        pair->Release();
        ShowError(RenderErrorFor(withPoints ? &window->Points : nullptr));
        return;
    }
    if (result) {
        RenderOpened(window, OpenPictureWindow(window->Name, std::move(*result), window->Number + 1,
                                               window->Companions));
    }
    pair->Release();
}

void TMainForm::ToolButtonRenderClick() {
    RunRender(NotifyRender, true);
}

void TMainForm::ToolButtonRenderLastClick() {
    RunRender(NotifyRenderLast, false);
}

void TMainForm::ToolButtonPreviewClick() {
    ReleaseOtherButtons(NotifyPreview);
    TMDIChild* window = ActivePicture();
    if (window == nullptr || !window->View) {
        return;
    }
    std::unique_ptr<QivBitmap> result;
    try {
        const QivGammas gammas = GammasOf(*window);
        QivPictureBitmap& ladder = window->View->Ladder();
        const int k = QivPreviewCopy(
            [&ladder](int index) {
                ladder.EnsureCopies(index);
                const QivBitmap& copy = ladder.Copy(index).Bitmap();
                return QSize(copy.Width(), copy.Height());
            },
            QivPreviewLimit(ClientSize()), QivPictureBitmap::kLastPossibleIndex);
        ladder.EnsureCopies(k);
        QivProgressHooks hooks;
        const auto renderLock = ThrCalc->LockRender();
        result = Render.Render(ladder.Copy(k).Pixels(), &window->Points, gammas[0], gammas[1],
                               gammas[2], kPreviewBits, hooks.Callbacks());
    } catch (const QivCancelled&) {
        return;
    } catch (...) {
        ShowError(RenderErrorFor(&window->Points));
        return;
    }
    if (result) {
        const int children = static_cast<int>(mdiArea_->subWindowList().size());
        PreviewOpened(OpenPreviewWindow(QStringLiteral("Result %1").arg(children + 1), *result,
                                        window->Companions));
    }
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
        if (window->Points.OnChange) {
            window->Points.OnChange();
        }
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
        if (window->Points.OnChange) {
            window->Points.OnChange();
        }
    });
}

void TMainForm::ToolButtonAddFixClick() {
    AddPoint(false, NotifyAddFix);
}

void TMainForm::ToolButtonAddColorClick() {
    AddPoint(true, NotifyAddColor);
}

// Both commands keep the Add color pair's button and start a pick sequence
// that the picture window ends: source only for a flat colour, source then
// destination for a pair.
void TMainForm::AddPoint(bool pair, TVCLNotify* sequence) {
    ReleaseOtherButtons(NotifyAddColor);
    if (ActivePicture() == nullptr) {
        return;
    }
    if (FocusedPicture() != nullptr && FocusedPicture() != ActivePicture()) {
        SetActivePicture(FocusedPicture(), kQivPictureGroup, true);
    }
    TMDIChild* target = FocusedPicture() != nullptr ? FocusedPicture() : ActivePicture();
    RecordChange(target, pair ? QStringLiteral("Add color") : QStringLiteral("Add flat color"),
                 [target, pair] { target->Points.Add()->pair = pair; });
    pickSequence_ = sequence;
    NotifyAddColor->Release();
    NotifySour->Press();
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
            RecordChange(window, QStringLiteral("Edit color"), [this, point] {
                QivTakeEditedColors(*point, EditColor->NewS(), EditColor->NewD(),
                                    EditColor->CheckBox1->isChecked());
            });
            window->RefreshColourList();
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

void TMainForm::ToolButtonSourClick() {
    pickSequence_ = nullptr;
    NotifySour->Press();
    ReleaseOtherButtons(NotifySour);
}

void TMainForm::ToolButtonDestClick() {
    pickSequence_ = nullptr;
    NotifyDest->Press();
    ReleaseOtherButtons(NotifyDest);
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
}

QivKeptSettings TMainForm::CurrentSettings() const {
    QivKeptSettings settings = kept_;
    settings.recentPictures = RecentPictures->Files();
    settings.recentDefinitions = RecentDefinitions->Files();
    settings.saveFolder = TSaveJpeg::LastFolder;
    settings.jpegQuality = TSaveJpeg::LastQuality;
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

// Zooms the picture window with the keyboard through its verbs, which move
// its slider, so that the slider, the scale shown beside it and the view stay
// together.
void TMainForm::CreateViewMenu() {
    View1 = new QMenu(QStringLiteral("View"), this);
    menuBar()->insertMenu(Render1->menuAction(), View1);
    const auto item = [this](const QString& caption, const QList<QKeySequence>& shortcuts,
                             const QString& hint, auto run) {
        QAction* action = View1->addAction(caption);
        action->setShortcuts(shortcuts);
        action->setStatusTip(hint);
        connect(action, &QAction::triggered, this, run);
        return action;
    };
    Zoomin1 = item(QStringLiteral("Zoom in"),
                   {QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)},
                   QStringLiteral("Show the picture larger"), [this] { ZoomCurrent(-1); });
    Zoomout1 = item(QStringLiteral("Zoom out"), {QKeySequence(Qt::CTRL | Qt::Key_Minus)},
                    QStringLiteral("Show the picture smaller"), [this] { ZoomCurrent(1); });
    Fitzoom1 = item(QStringLiteral("Fit in window"), {QKeySequence(Qt::CTRL | Qt::Key_0)},
                    QStringLiteral("Fit the picture to the window"), [this] {
                        if (TMDIChild* child = CurrentPicture()) {
                            child->FitToWindow();
                        }
                    });
    Actualsize1 = item(QStringLiteral("Actual size"), {QKeySequence(Qt::CTRL | Qt::Key_1)},
                       QStringLiteral("Show the picture one to one"), [this] {
                           if (TMDIChild* child = CurrentPicture()) {
                               child->SetScale(kQivZoomOneToOne);
                           }
                       });
    View1->addSeparator();
    Linkviews1 = item(QStringLiteral("Link views"), {},
                      QStringLiteral("Scroll and zoom a render and its source together"), [] {});
    Linkviews1->setCheckable(true);
    Linkviews1->setChecked(true);
    Showpickedareas1 =
        item(QStringLiteral("Show picked areas"), {},
             QStringLiteral("Outline where every color of the list was picked"), [this] {
                 for (QMdiSubWindow* window : mdiArea_->subWindowList()) {
                     if (auto* child = qobject_cast<TMDIChild*>(window->widget())) {
                         child->ShowPickedAreas(Showpickedareas1->isChecked());
                     }
                 }
             });
    Showpickedareas1->setCheckable(true);
}

TMDIChild* TMainForm::CurrentPicture() const {
    QMdiSubWindow* window = mdiArea_->activeSubWindow();
    return window != nullptr ? qobject_cast<TMDIChild*>(window->widget()) : nullptr;
}

// A lower step index is a larger picture.
void TMainForm::ZoomCurrent(int steps) {
    if (TMDIChild* child = CurrentPicture()) {
        child->ZoomBy(steps);
    }
}

void TMainForm::CreateWindowMenu() {
    Window1 = new QMenu(QStringLiteral("Window"), this);
    menuBar()->insertMenu(Help1->menuAction(), Window1);
    const auto item = [this](const QString& caption, const QKeySequence& shortcut,
                             const QString& hint, auto run) {
        QAction* action = new QAction(caption, this);
        action->setShortcut(shortcut);
        action->setStatusTip(hint);
        connect(action, &QAction::triggered, this, run);
        return action;
    };
    Tile1 = item(QStringLiteral("Tile"), {}, QStringLiteral("Arrange the windows side by side"),
                 [this] { ArrangeKeepingTheFrame([this] { mdiArea_->tileSubWindows(); }); });
    Cascade1 =
        item(QStringLiteral("Cascade"), {}, QStringLiteral("Arrange the windows in a stack"),
             [this] { ArrangeKeepingTheFrame([this] { mdiArea_->cascadeSubWindows(); }); });
    Closeall1 = item(QStringLiteral("Close all"), {}, QStringLiteral("Close every window"),
                     [this] { CloseAllAsking(); });
    Nextwindow1 = item(QStringLiteral("Next window"), {}, QStringLiteral("Go to the next window"),
                       [this] { mdiArea_->activateNextSubWindow(); });
    Previouswindow1 =
        item(QStringLiteral("Previous window"), {}, QStringLiteral("Go to the previous window"),
             [this] { mdiArea_->activatePreviousSubWindow(); });
    // Ctrl+Tab and Ctrl+Shift+Tab here, with the desktop's other bindings.
    Nextwindow1->setShortcuts(QKeySequence::NextChild);
    // Shown as Ctrl+Shift+Tab; the keyboard sends Shift+Tab as Backtab.
    QList<QKeySequence> previous = {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)};
    previous.append(QKeySequence::keyBindings(QKeySequence::PreviousChild));
    Previouswindow1->setShortcuts(previous);
    connect(Window1, &QMenu::aboutToShow, this, [this] { UpdateWindowMenu(); });
    UpdateWindowMenu();
}

// The area asks for room for windows it cannot shrink below their minimum,
// and the frame grows to give it, past the screen's edge: the frame keeps
// its size, and the windows overlap where they must.
void TMainForm::ArrangeKeepingTheFrame(const std::function<void()>& arrange) {
    const QSize before = size();
    arrange();
    if (size() != before && !isMaximized() && !isFullScreen()) {
        resize(before);
    }
}

// The fixed commands, then one checkable entry per open window, the active
// one checked.
void TMainForm::UpdateWindowMenu() {
    Window1->clear();
    for (QAction* action : {Tile1, Cascade1, Closeall1}) {
        Window1->addAction(action);
    }
    Window1->addSeparator();
    Window1->addAction(Nextwindow1);
    Window1->addAction(Previouswindow1);
    const QList<QMdiSubWindow*> windows = mdiArea_->subWindowList();
    if (!windows.isEmpty()) {
        Window1->addSeparator();
    }
    for (int i = 0; i < windows.size(); ++i) {
        QMdiSubWindow* window = windows.at(i);
        QString caption = window->widget()->windowTitle();
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        const QString text = i < 9 ? QStringLiteral("&%1 %2").arg(i + 1).arg(caption)
                                   : QStringLiteral("%1 %2").arg(i + 1).arg(caption);
        QAction* action = Window1->addAction(text);
        action->setCheckable(true);
        action->setChecked(window == mdiArea_->activeSubWindow());
        connect(action, &QAction::triggered, this,
                [this, window] { mdiArea_->setActiveSubWindow(window); });
    }
}

void TMainForm::UpdateWindowCommands() {
    const bool any = !mdiArea_->subWindowList().isEmpty();
    for (QAction* action : {Tile1, Cascade1, Closeall1, Nextwindow1, Previouswindow1}) {
        action->setEnabled(any);
    }
    const bool picture = CurrentPicture() != nullptr;
    for (QAction* action : {Zoomin1, Zoomout1, Fitzoom1, Actualsize1}) {
        action->setEnabled(picture);
    }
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

// A pick mode shows a crosshair over every picture; Esc leaves it; the plain
// Delete key deletes as Delete color does.
void TMainForm::CreatePickingKeys() {
    for (QToolButton* button : {ToolButtonSour, ToolButtonDest}) {
        connect(button, &QToolButton::toggled, this, [this] { UpdatePickCursor(); });
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { LeavePickMode(); });
    Deletecolor1->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Delete), QKeySequence(Qt::Key_Delete)});
}

void TMainForm::UpdatePickCursor() {
    const bool picking =
        NotifySour != nullptr && (ToolButtonSour->isChecked() || ToolButtonDest->isChecked());
    for (QMdiSubWindow* window : mdiArea_->subWindowList()) {
        if (auto* child = qobject_cast<TMDIChild*>(window->widget())) {
            child->SetPickCursor(picking);
        }
    }
}

// As a right click on the list does: the selection is cleared, which ends
// the mode; a pick sequence that was running ends with it.
void TMainForm::LeavePickMode() {
    TMDIChild* window = ActivePicture();
    if (window == nullptr || !(NotifySour->Pressed() || NotifyDest->Pressed())) {
        return;
    }
    pickSequence_ = nullptr;
    window->Points.Select(-1);
    window->RefreshColourList();
}

namespace {
// A copy of a picture shown on screen, as the savers take it.
QivBitmap BitmapOf(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QivBitmap bitmap(rgb.width(), rgb.height());
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* in = rgb.constScanLine(y);
        std::uint8_t* out = bitmap.ScanLine(y);
        for (int x = 0; x < rgb.width(); ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    return bitmap;
}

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
        saved = dialog.Execute(BitmapOf(preview->Image1->pixmap().toImage()), preview->Companions);
    }
    if (saved) {
        Unsaved->Forget(qobject_cast<QMdiSubWindow*>(content->parentWidget()));
    }
    return saved;
}

// A render exists only on screen until it is saved.
// It opens beside its source at the source's zoom and place, so that the two
// can be compared: the workspace shared between them when each half has room
// for a window, else on top of the source.
void TMainForm::RenderOpened(TMDIChild* source, TMDIChild* render) {
    render->RenderedFrom = source;
    auto* renderFrame = qobject_cast<QMdiSubWindow*>(render->parentWidget());
    Unsaved->Watch(renderFrame);
    auto* sourceFrame = qobject_cast<QMdiSubWindow*>(source->parentWidget());
    if (sourceFrame == nullptr || renderFrame == nullptr || !source->View || !render->View) {
        return;
    }
    followingView_ = true;
    const QPointF centre = source->ViewCentre();
    const QSize area = mdiArea_->viewport()->size();
    const int half = area.width() / 2;
    const bool maximised = sourceFrame->isMaximized() || renderFrame->isMaximized();
    if (!maximised && half >= renderFrame->minimumSizeHint().width()) {
        sourceFrame->setGeometry(0, 0, half, area.height());
        renderFrame->setGeometry(half, 0, area.width() - half, area.height());
    } else if (!maximised) {
        renderFrame->setGeometry(sourceFrame->geometry());
    }
    // A fitted source has refitted to its new size; one zoomed by the user
    // kept its zoom and goes back to its place.
    if (!source->Fitted()) {
        source->SetViewCentre(centre);
    }
    render->SetScale(source->Scale());
    render->SetViewCentre(source->ViewCentre());
    followingView_ = false;
}

// The render and the window it was made from, both ways; direct pairs only.
void TMainForm::FollowLinkedView(TMDIChild* window) {
    if (followingView_ || !Linkviews1->isChecked() || window == nullptr || !window->View) {
        return;
    }
    followingView_ = true;
    for (QMdiSubWindow* frame : mdiArea_->subWindowList()) {
        auto* other = qobject_cast<TMDIChild*>(frame->widget());
        if (other == nullptr || other == window || !other->View ||
            (other->RenderedFrom != window && window->RenderedFrom != other)) {
            continue;
        }
        if (other->Scale() != window->Scale()) {
            other->SetScale(window->Scale());
        }
        other->SetViewCentre(window->ViewCentre());
    }
    followingView_ = false;
}

void TMainForm::PreviewOpened(TMDIPreview* preview) {
    Unsaved->Watch(qobject_cast<QMdiSubWindow*>(preview->parentWidget()));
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
            history->CommitGammas();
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
    connect(child, &TMDIChild::GammaEditFinished, history, &TWindowHistory::CommitGammas);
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
    history->CommitGammas();
    if (redo) {
        history->Stack()->redo();
    } else {
        history->Stack()->undo();
    }
}
