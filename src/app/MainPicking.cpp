// The main window's picking: the pick buttons and keys, and where a picked
// colour goes.

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QShortcut>
#include <QToolButton>

#include "picture/ChildWin.h"

#include "app/Main.h"
#include "app/MainCommon.h"

using namespace qivmain;

QivPickMode TMainForm::PickMode() const {
    if (NotifySour->Pressed()) {
        return QivPickMode::Source;
    }
    if (NotifyDest->Pressed()) {
        return QivPickMode::Destination;
    }
    return QivPickMode::None;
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
                 [target, point, mode, &mean] {
                     QivTakePickedColour(target->Points, point->index, mode, mean);
                 });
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
                 [target, pair] { target->Points.Add(pair); });
    pickSequence_ = sequence;
    NotifyAddColor->Release();
    NotifySour->Press();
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

// A pick mode shows a crosshair over every picture; Esc leaves it; the plain
// Delete key deletes as Delete color does.
void TMainForm::CreatePickingKeys() {
    for (QToolButton* button : {ToolButtonSour, ToolButtonDest}) {
        connect(button, &QToolButton::toggled, this, [this] { UpdatePickCursor(); });
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { LeavePickMode(); });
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
}
