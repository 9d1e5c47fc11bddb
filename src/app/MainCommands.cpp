// The main window's commands: one table says, for each, its caption,
// shortcuts, status tip, when it can be chosen, its tool bar button and what
// it does; the menus and the tool bar are both made from it.

#include <QAction>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include "app/Main.h"
#include "app/MainCommon.h"
#include "picture/ChildWin.h"
#include "picture/QivViewGeometry.h"
#include "widgets/Resources.h"

using namespace qivmain;

namespace {
using Menu = QivCommand::Menu;
using Rule = QivCommand::Rule;

// Wraps a key combination as a one-chord sequence, so each entry's shortcut list can be written as
// a brace list of QKeySequence values.
QKeySequence Keys(QKeyCombination keys) {
    return QKeySequence(keys);
}

// Builds the command table in the order the items appear: within each menu the entries' order is
// the menu's order, and the entries that carry a button give the tool bar its order, left to
// right. Each entry gives what CreateCommands reads: its action member, menu, separator flag,
// caption, shortcuts, status tip, enabling rule, group tag, handler and, for toggles, checkable
// and first checked state.
std::vector<QivCommand> MakeCommands() {
    // Shorthand for Ctrl plus one key, the most common shortcut form in the table.
    const auto ctrl = [](Qt::Key key) { return Keys(Qt::CTRL | key); };
    // A menu shows an action's first shortcut, so Ctrl+Shift+Tab leads and the platform's
    // previous-child bindings are appended after it.
    QList<QKeySequence> previousWindow = {Keys(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)};
    // Shown as Ctrl+Shift+Tab; the keyboard sends Shift+Tab as Backtab.
    previousWindow.append(QKeySequence::keyBindings(QKeySequence::PreviousChild));
    // Filled File, Edit, View, Render, Tools, Window, Help, the same order in which CreateCommands
    // adds the menus to the bar.
    std::vector<QivCommand> c;
    // File
    c.push_back({&TMainForm::Open1,
                 Menu::File,
                 false,
                 QStringLiteral("Open"),
                 {ctrl(Qt::Key_O)},
                 QStringLiteral("Open file"),
                 Rule::Always,
                 kQivNoGroup,
                 &TMainForm::Open1Click});
    // Open is an Always command, so its button, like its action, is enabled from the start; 0 is
    // the icon index given to QivToolBarImage.
    c.back().button = {&TMainForm::ToolButtonOpen, "ToolButtonOpen", 0, true, false};
    // Ctrl+S picks a source colour, so saving takes the other common binding.
    c.push_back({&TMainForm::Saveas1,
                 Menu::File,
                 false,
                 QStringLiteral("Save as"),
                 {Keys(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
                 QStringLiteral("Save file"),
                 Rule::Group,
                 kQivPictureGroup,
                 &TMainForm::Saveas1Click});
    // Save as is a Group command: it starts disabled and is switched together with everything else
    // tagged kQivPictureGroup.
    c.back().button = {&TMainForm::ToolButtonSave, "ToolButtonSave", 1, true, false};
    // ActivePicture commands are enabled by UpdateCommandRules from ActivePicture(); this entry
    // starts a separated block after Open and Save as.
    c.push_back({&TMainForm::Opencolordefinition1,
                 Menu::File,
                 true,
                 QStringLiteral("Open color definition"),
                 {},
                 QStringLiteral("Open color definition"),
                 Rule::ActivePicture,
                 kQivNoGroup,
                 &TMainForm::Opencolordefinition1Click});
    // Saving the definition needs an active picture, as opening one does; neither carries a group
    // tag.
    c.push_back({&TMainForm::Savecolorprofile1,
                 Menu::File,
                 false,
                 QStringLiteral("Save color definition"),
                 {},
                 QStringLiteral("Save color definition"),
                 Rule::ActivePicture,
                 kQivNoGroup,
                 &TMainForm::Savecolorprofile1Click});
    // Exit sits after its own separator and is enabled at all times.
    c.push_back({&TMainForm::Exit1,
                 Menu::File,
                 true,
                 QStringLiteral("Exit"),
                 {},
                 QStringLiteral("Exit"),
                 Rule::Always,
                 kQivNoGroup,
                 &TMainForm::Exit1Click});
    // Edit
    c.push_back({&TMainForm::Undo1,
                 Menu::Edit,
                 false,
                 QStringLiteral("Undo"),
                 {ctrl(Qt::Key_Z)},
                 QStringLiteral("Undo"),
                 Rule::History,
                 kQivNoGroup,
                 &TMainForm::Undo1Click});
    // Redo answers to both common bindings. Undo and Redo use Rule::History, which neither the
    // start-up enabling nor UpdateCommandRules turns on, so they begin disabled.
    c.push_back({&TMainForm::Redo1,
                 Menu::Edit,
                 false,
                 QStringLiteral("Redo"),
                 {Keys(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), ctrl(Qt::Key_Y)},
                 QStringLiteral("Redo"),
                 Rule::History,
                 kQivNoGroup,
                 &TMainForm::Redo1Click});
    // The menu item and the Reset button share ToolButtonResetClick, because the button only
    // triggers this action; the same holds for every entry that has a button.
    c.push_back({&TMainForm::Initcolortable1,
                 Menu::Edit,
                 true,
                 QStringLiteral("Init color table"),
                 {},
                 QStringLiteral("Init color table"),
                 Rule::Group,
                 kQivPictureGroup,
                 &TMainForm::ToolButtonResetClick});
    c.back().button = {&TMainForm::ToolButtonReset, "ToolButtonReset", 11, false, true};
    // Level and gamma correction has no shortcut; it is reached from the menu or the Histog
    // button.
    c.push_back({&TMainForm::Levelandgammaadjust1,
                 Menu::Edit,
                 false,
                 QStringLiteral("Level and gamma correction"),
                 {},
                 QStringLiteral("Level and gamma correction"),
                 Rule::Group,
                 kQivPictureGroup,
                 &TMainForm::ToolButtonHistogClick});
    c.back().button = {&TMainForm::ToolButtonHistog, "ToolButtonHistog", 12, false, false};
    // Add flat color starts a separated block in the Edit menu, after the undo and table items.
    c.push_back({&TMainForm::Addflatcolor1,
                 Menu::Edit,
                 true,
                 QStringLiteral("Add flat color"),
                 {},
                 QStringLiteral("Add flat color"),
                 Rule::Group,
                 kQivPictureGroup,
                 &TMainForm::ToolButtonAddFixClick});
    c.back().button = {&TMainForm::ToolButtonAddFix, "ToolButtonAddFix", 2, false, true};
    // Ctrl+A adds a colour here rather than selecting all.
    c.push_back({&TMainForm::Addcolor1,
                 Menu::Edit,
                 false,
                 QStringLiteral("Add color"),
                 {ctrl(Qt::Key_A)},
                 QStringLiteral("Add color"),
                 Rule::Group,
                 kQivPictureGroup,
                 &TMainForm::ToolButtonAddColorClick});
    c.back().button = {&TMainForm::ToolButtonAddColor, "ToolButtonAddColor", 3, false, false};
    // Edit and Delete share kQivEditDeleteGroup, so they are enabled together and apart from the
    // picture group.
    c.push_back({&TMainForm::Editcolor1,
                 Menu::Edit,
                 false,
                 QStringLiteral("Edit color"),
                 {ctrl(Qt::Key_E)},
                 QStringLiteral("Edit color"),
                 Rule::Group,
                 kQivEditDeleteGroup,
                 &TMainForm::ToolButtonEditClick});
    c.back().button = {&TMainForm::ToolButtonEdit, "ToolButtonEdit", 4, true, false};
    // The plain Delete key deletes too, as in other programs.
    c.push_back({&TMainForm::Deletecolor1,
                 Menu::Edit,
                 false,
                 QStringLiteral("Delete color"),
                 {ctrl(Qt::Key_Delete), Keys(Qt::Key_Delete)},
                 QStringLiteral("Delete color"),
                 Rule::Group,
                 kQivEditDeleteGroup,
                 &TMainForm::ToolButtonDelClick});
    c.back().button = {&TMainForm::ToolButtonDel, "ToolButtonDel", 5, false, false};
    // Source and destination picking share kQivColourGroup and open their own block in the Edit
    // menu.
    c.push_back({&TMainForm::Selectsourcecolor1,
                 Menu::Edit,
                 true,
                 QStringLiteral("Pick source color"),
                 {ctrl(Qt::Key_S)},
                 QStringLiteral("Pick source color"),
                 Rule::Group,
                 kQivColourGroup,
                 &TMainForm::ToolButtonSourClick});
    c.back().button = {&TMainForm::ToolButtonSour, "ToolButtonSour", 6, true, true};
    // Ctrl+D picks the destination, paired with Ctrl+S for the source.
    c.push_back({&TMainForm::Pickdestinationcolor1,
                 Menu::Edit,
                 false,
                 QStringLiteral("Pick destination color"),
                 {ctrl(Qt::Key_D)},
                 QStringLiteral("Pick destination color"),
                 Rule::Group,
                 kQivColourGroup,
                 &TMainForm::ToolButtonDestClick});
    c.back().button = {&TMainForm::ToolButtonDest, "ToolButtonDest", 7, true, false};
    // View
    c.push_back({&TMainForm::Zoomin1,
                 Menu::View,
                 false,
                 QStringLiteral("Zoom in"),
                 {ctrl(Qt::Key_Equal), ctrl(Qt::Key_Plus)},
                 QStringLiteral("Show the picture larger"),
                 Rule::CurrentPicture,
                 kQivNoGroup,
                 &TMainForm::Zoomin1Click});
    // The zoom commands follow CurrentPicture(), tested by UpdateCommandRules, rather than
    // ActivePicture().
    c.push_back({&TMainForm::Zoomout1,
                 Menu::View,
                 false,
                 QStringLiteral("Zoom out"),
                 {ctrl(Qt::Key_Minus)},
                 QStringLiteral("Show the picture smaller"),
                 Rule::CurrentPicture,
                 kQivNoGroup,
                 &TMainForm::Zoomout1Click});
    // Ctrl+0 fits and Ctrl+1 shows one to one, next to the zoom keys.
    c.push_back({&TMainForm::Fitzoom1,
                 Menu::View,
                 false,
                 QStringLiteral("Fit in window"),
                 {ctrl(Qt::Key_0)},
                 QStringLiteral("Fit the picture to the window"),
                 Rule::CurrentPicture,
                 kQivNoGroup,
                 &TMainForm::Fitzoom1Click});
    c.push_back({&TMainForm::Actualsize1,
                 Menu::View,
                 false,
                 QStringLiteral("Actual size"),
                 {ctrl(Qt::Key_1)},
                 QStringLiteral("Show the picture one to one"),
                 Rule::CurrentPicture,
                 kQivNoGroup,
                 &TMainForm::Actualsize1Click});
    // Link views has a null handler, so nothing is connected to its triggered signal and choosing
    // it only flips its check; it starts checked.
    c.push_back({&TMainForm::Linkviews1,
                 Menu::View,
                 true,
                 QStringLiteral("Link views"),
                 {},
                 QStringLiteral("Scroll and zoom a render and its source together"),
                 Rule::Always,
                 kQivNoGroup,
                 nullptr,
                 true,
                 true});
    // The view toggles are checkable and start unchecked; each handler passes the new check to
    // every picture window.
    c.push_back({&TMainForm::Showpickedareas1,
                 Menu::View,
                 false,
                 QStringLiteral("Show picked areas"),
                 {},
                 QStringLiteral("Outline where every color of the list was picked"),
                 Rule::Always,
                 kQivNoGroup,
                 &TMainForm::Showpickedareas1Click,
                 true,
                 false});
    c.push_back(
        {&TMainForm::Compare1,
         Menu::View,
         false,
         QStringLiteral("Compare"),
         {},
         QStringLiteral("Show the original left of a divider and the correction right of it"),
         Rule::Always,
         kQivNoGroup,
         &TMainForm::Compare1Click,
         true,
         false});
    c.push_back({&TMainForm::Markoutsidesrgb1,
                 Menu::View,
                 false,
                 QStringLiteral("Mark colours outside sRGB"),
                 {},
                 QStringLiteral("Show in magenta the pixels whose corrected value was clipped "
                                "at 0 or 255"),
                 Rule::Always,
                 kQivNoGroup,
                 &TMainForm::Markoutsidesrgb1Click,
                 true,
                 false});
    // Render
    c.push_back({&TMainForm::Render2,
                 Menu::Render,
                 false,
                 QStringLiteral("Render"),
                 {Keys(Qt::Key_F5)},
                 QStringLiteral("Render"),
                 Rule::Group,
                 kQivPictureGroup,
                 &TMainForm::ToolButtonRenderClick});
    // F5 renders; Render and Last render both belong to the picture group.
    c.back().button = {&TMainForm::ToolButtonRender, "ToolButtonRender", 8, true, true};
    c.push_back({&TMainForm::Lastrender1,
                 Menu::Render,
                 false,
                 QStringLiteral("Last render"),
                 {},
                 QStringLiteral("Repeat last render"),
                 Rule::Group,
                 kQivPictureGroup,
                 &TMainForm::ToolButtonRenderLastClick});
    c.back().button = {&TMainForm::ToolButtonRenderLast, "ToolButtonRenderLast", 9, true, false};
    // Preview is bound to F9 and shares the picture group with rendering.
    c.push_back({&TMainForm::Preview1,
                 Menu::Render,
                 false,
                 QStringLiteral("Preview"),
                 {Keys(Qt::Key_F9)},
                 QStringLiteral("Preview"),
                 Rule::Group,
                 kQivPictureGroup,
                 &TMainForm::ToolButtonPreviewClick});
    c.back().button = {&TMainForm::ToolButtonPreview, "ToolButtonPreview", 10, false, false};
    // Live preview starts checked and is enabled at all times, whether or not a picture is open.
    c.push_back({&TMainForm::Livepreview1,
                 Menu::Render,
                 false,
                 QStringLiteral("Live preview"),
                 {},
                 QStringLiteral("Show the corrected picture in place while the colors change"),
                 Rule::Always,
                 kQivNoGroup,
                 &TMainForm::Livepreview1Click,
                 true,
                 true});
    // Tools
    c.push_back({&TMainForm::Calibratewithcolourchart1,
                 Menu::Tools,
                 false,
                 QStringLiteral("Calibrate with colour chart"),
                 {},
                 QStringLiteral("Add the patches of a photographed colour chart to the list"),
                 Rule::ActivePicture,
                 kQivNoGroup,
                 &TMainForm::Calibratewithcolourchart1Click});
    // Preferences needs no picture and is enabled at all times.
    c.push_back({&TMainForm::Preferences1,
                 Menu::Tools,
                 true,
                 QStringLiteral("Preferences"),
                 {},
                 QStringLiteral("Choose the monitor profile and how pictures' profiles are used"),
                 Rule::Always,
                 kQivNoGroup,
                 &TMainForm::Preferences1Click});
    // Window
    c.push_back({&TMainForm::Tile1,
                 Menu::Window,
                 false,
                 QStringLiteral("Tile"),
                 {},
                 QStringLiteral("Arrange the windows side by side"),
                 Rule::AnyWindow,
                 kQivNoGroup,
                 &TMainForm::Tile1Click});
    // The Window entries use AnyWindow: they are enabled while the workspace holds any sub-window.
    c.push_back({&TMainForm::Cascade1,
                 Menu::Window,
                 false,
                 QStringLiteral("Cascade"),
                 {},
                 QStringLiteral("Arrange the windows in a stack"),
                 Rule::AnyWindow,
                 kQivNoGroup,
                 &TMainForm::Cascade1Click});
    // Close all runs CloseAllAsking rather than a handler named after the item.
    c.push_back({&TMainForm::Closeall1,
                 Menu::Window,
                 false,
                 QStringLiteral("Close all"),
                 {},
                 QStringLiteral("Close every window"),
                 Rule::AnyWindow,
                 kQivNoGroup,
                 &TMainForm::CloseAllAsking});
    // Ctrl+Tab and Ctrl+Shift+Tab here, with the desktop's other bindings.
    c.push_back({&TMainForm::Nextwindow1, Menu::Window, true, QStringLiteral("Next window"),
                 QKeySequence::keyBindings(QKeySequence::NextChild),
                 QStringLiteral("Go to the next window"), Rule::AnyWindow, kQivNoGroup,
                 &TMainForm::Nextwindow1Click});
    // Previous window takes the list built at the top, with Ctrl+Shift+Tab first.
    c.push_back({&TMainForm::Previouswindow1, Menu::Window, false,
                 QStringLiteral("Previous window"), previousWindow,
                 QStringLiteral("Go to the previous window"), Rule::AnyWindow, kQivNoGroup,
                 &TMainForm::Previouswindow1Click});
    // Help
    c.push_back({&TMainForm::Conten1,
                 Menu::Help,
                 false,
                 QStringLiteral("Help"),
                 {Keys(Qt::Key_F1)},
                 QStringLiteral("Help"),
                 Rule::Always,
                 kQivNoGroup,
                 &TMainForm::Conten1Click});
    // About opens the last block of the Help menu.
    c.push_back({&TMainForm::About1,
                 Menu::Help,
                 true,
                 QStringLiteral("About"),
                 {},
                 QStringLiteral("About Qiv Color"),
                 Rule::Always,
                 kQivNoGroup,
                 &TMainForm::About1Click});
    return c;
}
}  // namespace

// Built on the first call and kept for the program's life; C++ runs this first initialisation only
// once, even with several threads. Every TMainForm shares the one table, whose member pointers are
// applied to each form with ->*.
const std::vector<QivCommand>& TMainForm::Commands() {
    static const std::vector<QivCommand> commands = MakeCommands();
    return commands;
}

// Maps a table menu to the QMenu that CreateCommands made, so it gives usable menus only after
// those lines have run.
QMenu* TMainForm::MenuOf(QivCommand::Menu menu) const {
    switch (menu) {
        case Menu::File:
            return File1;
        case Menu::Edit:
            return Edit1;
        case Menu::View:
            return View1;
        case Menu::Render:
            return Render1;
        case Menu::Tools:
            return Tools1;
        case Menu::Window:
            return Window1;
        case Menu::Help:
            return Help1;
    }
    // Reached only for a value that none of the cases above names.
    return nullptr;
}

// The menus first, in their order on the bar; the Window menu lays out its
// own items each time it opens, with the list of windows after them.
void TMainForm::CreateCommands() {
    // The menus are made before the loop, which adds to them through MenuOf; their order here is
    // their order on the bar.
    File1 = menuBar()->addMenu(QStringLiteral("File"));
    Edit1 = menuBar()->addMenu(QStringLiteral("Edit"));
    View1 = menuBar()->addMenu(QStringLiteral("View"));
    Render1 = menuBar()->addMenu(QStringLiteral("Render"));
    Tools1 = menuBar()->addMenu(QStringLiteral("Tools"));
    Window1 = menuBar()->addMenu(QStringLiteral("Window"));
    Help1 = menuBar()->addMenu(QStringLiteral("Help"));

    // The tool bar is fixed in place: it can neither move nor float, and its own show/hide action
    // is disabled.
    ToolBar1 = addToolBar(QStringLiteral("Tools"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->toggleViewAction()->setEnabled(false);
    ToolBar1->setIconSize(QSize(kButtonSize, kButtonSize));
    // With no context menu on the main window, there is no right-click list of tool bars to hide
    // it from.
    setContextMenuPolicy(Qt::NoContextMenu);

    // One QAction for each entry, parented to the form.
    for (const QivCommand& command : Commands()) {
        auto* action = new QAction(command.caption, this);
        action->setShortcuts(command.shortcuts);
        action->setStatusTip(command.statusTip);
        action->setCheckable(command.checkable);
        action->setChecked(command.checked);
        // Only Always commands start enabled; the other rules switch their actions later, through
        // UpdateCommandRules, the group tags or the history.
        action->setEnabled(command.rule == Rule::Always);
        // Only Group commands get a tag on the action, so group enabling reaches exactly those.
        if (command.rule == Rule::Group) {
            QivSetTag(action, command.group);
        }
        // Entries with a null handler, such as Link views, get no connection. The handler is
        // copied into the lambda and called on this through the member pointer.
        if (command.handler != nullptr) {
            const auto handler = command.handler;
            connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        }
        // The action is stored in the member the entry names, so code elsewhere reaches it as, for
        // instance, Undo1.
        this->*command.action = action;
        // Window entries are not added here; the Window menu places them itself when it lays out.
        if (command.menu != Menu::Window) {
            QMenu* menu = MenuOf(command.menu);
            // A menu that is still empty gets no separator, so no menu starts with one. In File:
            // Open, Save as, then a separator before Open color definition and another before
            // Exit.
            if (command.separatorBefore && !menu->isEmpty()) {
                menu->addSeparator();
            }
            menu->addAction(action);
        }
        // Only entries that name a button member get a tool button.
        if (command.button.member != nullptr) {
            if (command.button.separatorBefore) {
                ToolBar1->addSeparator();
            }
            // The button is parented to the tool bar and uses the entry's status tip as both its
            // tooltip and its status tip.
            auto* b = new QToolButton(ToolBar1);
            b->setObjectName(QString::fromLatin1(command.button.name));
            b->setToolTip(command.statusTip);
            b->setStatusTip(command.statusTip);
            b->setCheckable(command.button.checks);
            b->setIcon(QivToolBarImage(command.button.image));
            b->setIconSize(QSize(kButtonSize, kButtonSize));
            b->setAutoRaise(true);
            // With no focus policy, clicking a button leaves the keyboard focus where it was.
            b->setFocusPolicy(Qt::NoFocus);
            // Buttons of non-group commands are tagged kQivNoGroup, while their actions get no tag
            // at all.
            QivSetTag(b, command.rule == Rule::Group ? command.group : kQivNoGroup);
            // The button starts with the same enabling as its action.
            b->setEnabled(command.rule == Rule::Always);
            // The button is the menu item's other face: one command, one way.
            connect(b, &QToolButton::clicked, action, &QAction::trigger);
            ToolBar1->addWidget(b);
            // Stored in the member the entry names, as the action is.
            this->*command.button.member = b;
        }
    }
    // The Window menu is laid out again each time it opens, so its list of windows is current; the
    // call below lays it out once at start, so it has its items before it is first opened.
    connect(Window1, &QMenu::aboutToShow, this, [this] { UpdateWindowMenu(); });
    UpdateWindowMenu();
}

// Enabling by the rules of the table that depend on the windows; the command
// groups follow SetActivePicture, the history its own announcements.
void TMainForm::UpdateCommandRules() {
    // The three tests are made once, before the loop, and each rule reads one of them.
    const bool any = !mdiArea_->subWindowList().isEmpty();
    const bool current = CurrentPicture() != nullptr;
    const bool active = ActivePicture() != nullptr;
    for (const QivCommand& command : Commands()) {
        // Read through the member CreateCommands filled, so this must run only after
        // CreateCommands.
        QAction* action = this->*command.action;
        switch (command.rule) {
            case Rule::AnyWindow:
                action->setEnabled(any);
                break;
            case Rule::CurrentPicture:
                action->setEnabled(current);
                break;
            case Rule::ActivePicture:
                action->setEnabled(active);
                break;
            // Always, Group and History commands are switched elsewhere and are left untouched
            // here.
            default:
                break;
        }
    }
}

// UndoOrRedo takes false to undo and true to redo.
void TMainForm::Undo1Click() {
    UndoOrRedo(false);
}

void TMainForm::Redo1Click() {
    UndoOrRedo(true);
}

// ZoomCurrent takes -1 for zooming in, as Zoomout1Click passes 1.
void TMainForm::Zoomin1Click() {
    ZoomCurrent(-1);
}

void TMainForm::Zoomout1Click() {
    ZoomCurrent(1);
}

// Fit and actual size act on the current picture only, and do nothing without one.
void TMainForm::Fitzoom1Click() {
    if (TMDIChild* child = CurrentPicture()) {
        child->FitToWindow();
    }
}

void TMainForm::Actualsize1Click() {
    if (TMDIChild* child = CurrentPicture()) {
        child->SetScale(kQivZoomOneToOne);
    }
}

// The toggle applies to every picture window at once; a sub-window holding another widget fails
// the cast and is skipped.
void TMainForm::Showpickedareas1Click() {
    for (QMdiSubWindow* window : mdiArea_->subWindowList()) {
        if (auto* child = qobject_cast<TMDIChild*>(window->widget())) {
            child->ShowPickedAreas(Showpickedareas1->isChecked());
        }
    }
}

void TMainForm::Compare1Click() {
    for (QMdiSubWindow* window : mdiArea_->subWindowList()) {
        if (auto* child = qobject_cast<TMDIChild*>(window->widget())) {
            child->SetCompare(Compare1->isChecked());
        }
    }
}

void TMainForm::Markoutsidesrgb1Click() {
    for (QMdiSubWindow* window : mdiArea_->subWindowList()) {
        if (auto* child = qobject_cast<TMDIChild*>(window->widget())) {
            child->SetClipMarks(Markoutsidesrgb1->isChecked());
        }
    }
}

// Besides being applied to every picture window, the live preview choice is stored in kept_, where
// the display settings are also kept.
void TMainForm::Livepreview1Click() {
    kept_.livePreview = Livepreview1->isChecked();
    for (QMdiSubWindow* window : mdiArea_->subWindowList()) {
        if (auto* child = qobject_cast<TMDIChild*>(window->widget())) {
            child->SetLivePreview(Livepreview1->isChecked());
        }
    }
}

// Tiling and cascading run inside ArrangeKeepingTheFrame.
void TMainForm::Tile1Click() {
    ArrangeKeepingTheFrame([this] { mdiArea_->tileSubWindows(); });
}

void TMainForm::Cascade1Click() {
    ArrangeKeepingTheFrame([this] { mdiArea_->cascadeSubWindows(); });
}

// Next and previous follow the workspace's own order of sub-windows.
void TMainForm::Nextwindow1Click() {
    mdiArea_->activateNextSubWindow();
}

void TMainForm::Previouswindow1Click() {
    mdiArea_->activatePreviousSubWindow();
}
