#pragma once

#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/KeptSettings.h"
#include "app/VCLNotify.h"
#include "base/QivBitmap.h"
#include "color/QivColor.h"
#include "mapping/QivPoints.h"
#include "mapping/QivRender.h"
#include "picture/QivPickGeometry.h"
#include "picture/QivPictureCompanions.h"
#include "profile/QivSession.h"
#include "widgets/QivCommandGroup.h"

class QAction;
class QElapsedTimer;
class QFileDialog;
class QMdiArea;
class QMdiSubWindow;
class QToolBar;
class QToolButton;
class TMainForm;
class QTimer;
class TAboutBox;
class TEditColor;
class THystogram;
class TThrCalc;
class THelpForm;
class TMDIChild;
class TMDIPreview;
class TRecentFiles;
class TUnsavedWindows;
class QUndoGroup;

// The dynamic property of a picture window opened from a file: the file's
// absolute name.
inline constexpr char kPictureFileProperty[] = "qivPictureFile";

// A file that could not be opened, and why, as the command line says it:
// "file: why".
QString QivFailureLine(const QString& fileName, const std::string& reason);

// One command of the menus and the tool bar, as the table of commands
// (TMainForm::Commands) gives it.
struct QivCommand {
    enum class Menu { File, Edit, View, Render, Tools, Window, Help };
    // When the command can be chosen: always; with its command group on;
    // with an active picture window; with a picture window in front; with
    // any window open; or when the history has a step to take.
    enum class Rule { Always, Group, ActivePicture, CurrentPicture, AnyWindow, History };
    struct Button {
        QToolButton* TMainForm::*member = nullptr;
        const char* name = nullptr;
        int image = -1;
        // Stays pressed while its command runs.
        bool checks = false;
        bool separatorBefore = false;
    };

    QAction* TMainForm::*action;
    Menu menu;
    bool separatorBefore;
    QString caption;
    QList<QKeySequence> shortcuts;
    QString statusTip;
    Rule rule;
    QivCommandGroup group;  // for Rule::Group
    void (TMainForm::*handler)();
    bool checkable = false;
    bool checked = false;
    // The tool bar's face of the command, when it has one.
    Button button{};
};

// How large a preview may be in a frame whose client area has this size.
QSize QivPreviewLimit(QSize client);
// The first copy of a ladder, by index, whose size fits within the limit;
// sizeOf(k) makes copy k when needed.
int QivPreviewCopy(const std::function<QSize(int)>& sizeOf, QSize limit, int lastIndex);

// The frame window. It owns the state that outlives a command: which picture
// window the commands act on, the command pairs and their enabling, and the
// transform of the last fit.
class TMainForm : public QMainWindow {
    Q_OBJECT

  public:
    // Every command of the menus and the tool bar, in menu order; the tool
    // bar's buttons come in the same order.
    static const std::vector<QivCommand>& Commands();

    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The main window of the running program, or none.
    static TMainForm* Instance();

    using LeaveAction = std::function<void()>;

    void SetActivePicture(TMDIChild* window, QivCommandGroup group, bool on,
                          LeaveAction leave = {});
    void SetFocusedPicture(TMDIChild* window);
    void ReleaseOtherButtons(const TVCLNotify* keep);
    // The window takes what the picture carried (profile, metadata, chroma
    // sampling) beside it; a render passes on its source window's.
    TMDIChild* OpenPictureWindow(const QString& name, QivBitmap bitmap, int number,
                                 QivPictureCompanions companions = {});
    TMDIPreview* OpenPreviewWindow(const QString& caption, const QivBitmap& bitmap,
                                   const QivPictureCompanions& companions = {});
    void CloseAllPictures();
    // Opens a picture file as if it had been chosen in the Open dialog. On
    // failure, reason (when given) gets why, as the loader words it.
    bool OpenPictureFile(const QString& fileName, std::string* reason = nullptr);
    // Applies a colour definition file to the active picture window as if it
    // had been chosen in the Open color definition dialog. On failure, reason
    // (when given) gets why, in qivcolor-apply's words, and no message is
    // shown; without reason the failure is shown in a message.
    bool OpenColorDefinitionFile(const QString& fileName, std::string* reason = nullptr);
    // Opens the pictures; those that cannot be opened come back as lines
    // "file: why", in the words of the command line.
    QStringList OpenPictureFiles(const QStringList& files);
    // One message naming every file that could not be opened, with why;
    // nothing when there is none.
    void ShowOpenFailures(const QStringList& failures);

    // Whether the colours, gammas or levels of a picture window changed since
    // it was opened, or its colour definition last loaded or saved.
    bool ColoursChanged(const TMDIChild* window) const;
    // Saves the window's colour definition through the save dialog; false
    // when the user cancelled or the save failed.
    bool SaveColorDefinitionOf(TMDIChild* window);
    // Asks once about every window among these whose colours changed:
    // "Save color definition", "Discard" or "Cancel"; false on Cancel or a
    // save that did not happen.
    bool ConfirmColourWork(const QList<QMdiSubWindow*>& windows);

    // The session file of this run, which a crash leaves behind.
    QString SessionFileName() const;
    // Writes the session file now when the work changed since it was last
    // written; removes it when no picture is open.
    void KeepSession();
    // Offers to restore the work of runs that ended without closing (a
    // crash, a killed session); returns how many windows were restored.
    int OfferSessionRestore();

    // The settings as they would be kept if the program ended now.
    QivKeptSettings CurrentSettings() const;
    // Writes them to the user's settings file.
    void SaveSettings();
    // Puts back the window geometry and tool bar state of the last run;
    // false when none was kept.
    bool RestoreWindowLayout();

    TMDIChild* ActivePicture() const;
    TMDIChild* FocusedPicture() const;
    const TVCLNotify* PickSequence() const { return pickSequence_; }
    // Which pick button is pressed: the mode the picture windows pick in.
    QivPickMode PickMode() const;
    QMdiArea* MdiArea() const { return mdiArea_; }
    // The part of the window that the frame's client area covers: all of it
    // below the menu bar.
    QSize ClientSize() const;
    const QString& HelpFile() const { return helpFile_; }
    void SetHelpFile(const QString& fileName) { helpFile_ = fileName; }

    // Command handlers, shared by a tool button and its menu item.
    void Open1Click();
    void ToolButtonSaveClick();
    void Saveas1Click();
    void Opencolordefinition1Click();
    void Savecolorprofile1Click();
    void Exit1Click();
    void ToolButtonResetClick();
    void ToolButtonHistogClick();
    void ToolButtonAddFixClick();
    void ToolButtonAddColorClick();
    void ToolButtonEditClick();
    void ToolButtonDelClick();
    void ToolButtonSourClick();
    void ToolButtonDestClick();
    void ToolButtonRenderClick();
    void ToolButtonRenderLastClick();
    void ToolButtonPreviewClick();
    void Calibratewithcolourchart1Click();
    void Preferences1Click();
    // For a picture being opened whose profile is not sRGB: converts its
    // numbers to sRGB when Preferences say always; true when the window is
    // to ask (OfferSrgb).
    bool WorkInSrgb(QivBitmap& bitmap, QivPictureCompanions& companions);
    void OfferSrgb(TMDIChild* window);
    void ConvertWindowToSrgb(TMDIChild* window);
    void Conten1Click();
    void About1Click();
    void Undo1Click();
    void Redo1Click();
    void Zoomin1Click();
    void Zoomout1Click();
    void Fitzoom1Click();
    void Actualsize1Click();
    void Showpickedareas1Click();
    void Compare1Click();
    void Markoutsidesrgb1Click();
    void Livepreview1Click();
    void Tile1Click();
    void Cascade1Click();
    void Nextwindow1Click();
    void Previouswindow1Click();
    void CloseAllAsking();

    QMenu* File1 = nullptr;
    QMenu* Edit1 = nullptr;
    QMenu* Render1 = nullptr;
    QMenu* Tools1 = nullptr;
    QMenu* Help1 = nullptr;
    QMenu* RecentPictures1 = nullptr;
    QMenu* RecentDefinitions1 = nullptr;
    TRecentFiles* RecentPictures = nullptr;
    TRecentFiles* RecentDefinitions = nullptr;
    QMenu* View1 = nullptr;
    QAction* Zoomin1 = nullptr;
    QAction* Zoomout1 = nullptr;
    QAction* Fitzoom1 = nullptr;
    QAction* Actualsize1 = nullptr;
    // Scrolling or zooming a render or its source does the same to the other.
    QAction* Linkviews1 = nullptr;
    // Every colour's picked areas outlined, not only the selected one's.
    QAction* Showpickedareas1 = nullptr;
    QAction* Compare1 = nullptr;
    // Clipped pixels of corrections shown in a warning colour.
    QAction* Markoutsidesrgb1 = nullptr;
    QAction* Livepreview1 = nullptr;
    QMenu* Window1 = nullptr;
    QAction* Tile1 = nullptr;
    QAction* Cascade1 = nullptr;
    QAction* Closeall1 = nullptr;
    QAction* Nextwindow1 = nullptr;
    QAction* Previouswindow1 = nullptr;
    // Each picture window's undo history; the active picture window's is the
    // one Undo and Redo act on.
    QUndoGroup* UndoGroup = nullptr;
    QAction* Undo1 = nullptr;
    QAction* Redo1 = nullptr;
    // The renders and previews not saved yet, which closing asks about.
    TUnsavedWindows* Unsaved = nullptr;
    QAction* Open1 = nullptr;
    QAction* Saveas1 = nullptr;
    QAction* Opencolordefinition1 = nullptr;
    QAction* Savecolorprofile1 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* Initcolortable1 = nullptr;
    QAction* Levelandgammaadjust1 = nullptr;
    QAction* Addflatcolor1 = nullptr;
    QAction* Addcolor1 = nullptr;
    QAction* Editcolor1 = nullptr;
    QAction* Deletecolor1 = nullptr;
    QAction* Selectsourcecolor1 = nullptr;
    QAction* Pickdestinationcolor1 = nullptr;
    QAction* Render2 = nullptr;
    QAction* Lastrender1 = nullptr;
    QAction* Preview1 = nullptr;
    QAction* Calibratewithcolourchart1 = nullptr;
    QAction* Preferences1 = nullptr;
    QAction* Conten1 = nullptr;
    QAction* About1 = nullptr;

    QToolBar* ToolBar1 = nullptr;
    QToolButton* ToolButtonOpen = nullptr;
    QToolButton* ToolButtonSave = nullptr;
    QToolButton* ToolButtonReset = nullptr;
    QToolButton* ToolButtonHistog = nullptr;
    QToolButton* ToolButtonAddFix = nullptr;
    QToolButton* ToolButtonAddColor = nullptr;
    QToolButton* ToolButtonEdit = nullptr;
    QToolButton* ToolButtonDel = nullptr;
    QToolButton* ToolButtonSour = nullptr;
    QToolButton* ToolButtonDest = nullptr;
    QToolButton* ToolButtonRender = nullptr;
    QToolButton* ToolButtonRenderLast = nullptr;
    QToolButton* ToolButtonPreview = nullptr;

    TVCLNotifyGroup Notifies;
    TVCLNotify* NotifySave = nullptr;
    TVCLNotify* NotifyReset = nullptr;
    TVCLNotify* NotifyHistog = nullptr;
    TVCLNotify* NotifyAddFix = nullptr;
    TVCLNotify* NotifyAddColor = nullptr;
    TVCLNotify* NotifyEdit = nullptr;
    TVCLNotify* NotifyDel = nullptr;
    TVCLNotify* NotifySour = nullptr;
    TVCLNotify* NotifyDest = nullptr;
    TVCLNotify* NotifyRender = nullptr;
    TVCLNotify* NotifyRenderLast = nullptr;
    TVCLNotify* NotifyPreview = nullptr;

    TAboutBox* AboutBox = nullptr;
    // Renders through the one lookup cube of the program.
    QivRender Render;
    // The transform of the last render or preview that completed, reused by
    // Repeat last render; none before one has.
    std::shared_ptr<const QivFit> LastFit;
    // The window the level dialog works on while it is open.
    QPointer<TMDIChild> levelWindow_;
    // Colour-space tables, made once at start-up.
    QivColor Color;
    // Renders the level dialog's After picture and the colour editor's planes
    // in the background; runs from FormCreate to FormDestroy. Declared after
    // the render state and the colour tables it uses, so it goes first.
    std::unique_ptr<TThrCalc> ThrCalc;
    TEditColor* EditColor = nullptr;
    THystogram* Hystogram = nullptr;

    // The picture window that has the keyboard, which the View commands
    // zoom; none when another kind of window has it.
    TMDIChild* CurrentPicture() const;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void CreateConventions();
    void CreateRecentMenus();
    void UpdateWindowMenu();
    void ArrangeKeepingTheFrame(const std::function<void()>& arrange);
    void ZoomCurrent(int steps);
    void OpenDropped(const QStringList& files);
    void CreatePickingKeys();
    bool SavePictureOf(QWidget* content);
    void RenderOpened(TMDIChild* source, TMDIChild* render);
    void PreviewOpened(TMDIPreview* preview);
    void CreateCommands();
    QMenu* MenuOf(QivCommand::Menu menu) const;
    void UpdateCommandRules();
    TMDIChild* OpenPictureFileWindow(const QString& fileName, std::string* reason);
    void ReportFirstPaint(TMDIChild* window, const QElapsedTimer& clock);
    QivSession CaptureSession() const;
    void RestoreWindow(TMDIChild* window, const QivSessionWindow& saved);
    void StartSessionKeeping();
    void ForgetSession();
    void MarkColoursSaved(TMDIChild* window);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void CreateUndo();
    void TrackHistory(TMDIChild* child);
    void FollowActivePicture();
    void RecordChange(TMDIChild* window, const QString& text, const std::function<void()>& change);
    void UndoOrRedo(bool redo);
    void UpdatePickCursor();
    void LeavePickMode();
    void ApplySettings(const QivKeptSettings& settings);
    void PictureOpened(const QString& fileName);
    void DefinitionUsed(const QString& fileName);
    bool ApplyColorDefinition(QPointer<TMDIChild> window, const QString& fileName,
                              std::string* reason = nullptr);
    void AddPoint(bool pair, TVCLNotify* sequence);
    void FormCreate();
    void FormDestroy();
    void ConnectCalculation();
    void CreateNotifies();
    void SubWindowActivated(QMdiSubWindow* window);
    void ConnectPictureWindow(TMDIChild* child);
    void PictureActivated(TMDIChild* window);
    void PictureListPressed(TMDIChild* window);
    void TakePickedColour(const QivRGB& mean, const QivPickArea& area);
    void FollowLinkedView(TMDIChild* window);
    void RunRender(TVCLNotify* pair, bool withPoints);
    void KeepInside(QMdiSubWindow* window) const;
    void ShowError(const QString& message);

    QMdiArea* mdiArea_;
    QFileDialog* OpenDialog1;
    QFileDialog* SaveDialogProfile;
    QFileDialog* OpenDialogProfile;
    QPointer<TMDIChild> activePicture_;
    QPointer<TMDIChild> focusedPicture_;
    LeaveAction leaveAction_;
    const TVCLNotify* pickSequence_ = nullptr;
    QString helpFile_;
    QPointer<THelpForm> helpForm_;
    // The kept settings that the windows do not hold themselves.
    QivKeptSettings kept_;
    // While positive, picture windows close without asking about colours.
    int quietColourWork_ = 0;
    QTimer* sessionTimer_ = nullptr;
    // What the session file holds now; no window while there is no file.
    QivSession sessionWritten_;
    bool sessionKeeping_ = true;
    // Set while one window of a linked pair follows the other.
    bool followingView_ = false;
};
