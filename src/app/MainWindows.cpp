// The main window's picture windows: making them, activating them, the View
// and Window menus.

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

#include "app/Preview.h"
#include "picture/ChildWin.h"
#include "widgets/Resources.h"

#include "app/Main.h"
#include "app/MainCommon.h"

using namespace qivmain;

void TMainForm::SubWindowActivated(QMdiSubWindow* window) {
    if (window == nullptr) {
        return;
    }
    if (auto* child = qobject_cast<TMDIChild*>(window->widget())) {
        child->FormActivate();
    }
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
    // Closing asks first when the colours changed.
    child->installEventFilter(this);
    child->ShowPickedAreas(Showpickedareas1->isChecked());
    child->SetCompare(Compare1->isChecked());
    child->SetClipMarks(Markoutsidesrgb1->isChecked());
    child->SetLivePreview(Livepreview1->isChecked());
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
