// The table of commands: each command's menu item, tool bar button and
// shortcuts lead to one action, and its enabling follows its rule.

#include <gtest/gtest.h>
#include <QAction>
#include <QMdiArea>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "GuiTestSupport.h"
#include "MainTestSupport.h"
#include "app/KeptSettings.h"
#include "app/Main.h"
#include "picture/ChildWin.h"

using qivtest::MakeGradient;
using qivtest::Settle;

namespace {

// Fixture for the command table tests: each test gets a shown main form that must also become the
// active window, and its pictures are closed before the form is destroyed.
class MainCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        form = qivtest::MakeShownMainForm();
        form->activateWindow();
        // Shortcuts reach the form only once it is the active window, so the fixture waits for
        // that and stops the test at once if it never comes.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void TearDown() override {
        form->CloseAllPictures();
        form.reset();
    }

    std::unique_ptr<TMainForm> form;
};

// For every command in the table, this checks four things. Its action carries the table's caption,
// shortcuts and status tip. It sits in the right menu. Its button, each shortcut and the menu item
// each raise triggered exactly one more time.
TEST_F(MainCommandsTest, MenuItemButtonAndShortcutAreOneAction) {
    form->OpenPictureWindow(QStringLiteral("a.bmp"), MakeGradient(40, 30), 0);
    Settle();
    int buttons = 0;
    for (const QivCommand& command : TMainForm::Commands()) {
        // The table holds pointers to members of TMainForm, and ->* picks out this form's own
        // action.
        QAction* action = form.get()->*command.action;
        ASSERT_NE(action, nullptr) << command.caption.toStdString();
        const std::string name = command.caption.toStdString();
        EXPECT_EQ(action->text(), command.caption);
        EXPECT_EQ(action->shortcuts(), command.shortcuts) << name;
        EXPECT_EQ(action->statusTip(), command.statusTip) << name;
        // Window-menu commands are looked for only in Window1. Every other command may be in any
        // of the six other menus.
        if (command.menu != QivCommand::Menu::Window) {
            bool inMenu = false;
            for (QMenu* menu : {form->File1, form->Edit1, form->View1, form->Render1, form->Tools1,
                                form->Help1}) {
                inMenu = inMenu || menu->actions().contains(action);
            }
            EXPECT_TRUE(inMenu) << name;
        } else {
            EXPECT_TRUE(form->Window1->actions().contains(action)) << name;
        }
        // What the command does is left out here: only the way to it counts.
        QObject::disconnect(action, &QAction::triggered, form.get(), nullptr);
        // It is switched on by force so the enabling rule, which has its own test below, does not
        // block the triggers here.
        action->setEnabled(true);
        QSignalSpy triggered(action, &QAction::triggered);
        // expected counts the triggers so far, one per way in. For example, a button and two
        // shortcuts give 1, 2 and 3, and the menu item then gives 4.
        int expected = 0;
        if (command.button.member != nullptr) {
            ++buttons;
            QToolButton* button = form.get()->*command.button.member;
            ASSERT_NE(button, nullptr) << name;
            EXPECT_EQ(button->toolTip(), command.statusTip) << name;
            // checks tells whether the table wants a button that stays down when clicked.
            EXPECT_EQ(button->isCheckable(), command.button.checks) << name;
            button->setEnabled(true);
            button->click();
            EXPECT_EQ(triggered.size(), ++expected) << name << ": the button";
        }
        for (const QKeySequence& keys : command.shortcuts) {
            QTest::keySequence(form.get(), keys);
            EXPECT_EQ(triggered.size(), ++expected)
                << name << ": " << keys.toString().toStdString();
        }
        action->trigger();
        EXPECT_EQ(triggered.size(), ++expected) << name << ": the menu item";
    }
    // And the tool bar has no button of its own beside the table's.
    QList<QToolButton*> tableButtons;
    // The buttons named in the table are gathered so that any other ToolButton on the tool bar can
    // be caught.
    for (const QivCommand& command : TMainForm::Commands()) {
        if (command.button.member != nullptr) {
            tableButtons.append(form.get()->*command.button.member);
        }
    }
    EXPECT_EQ(buttons, tableButtons.size());
    for (QToolButton* button : form->ToolBar1->findChildren<QToolButton*>()) {
        // Only children whose object name starts with "ToolButton" are held to the table, so other
        // widgets on the tool bar pass.
        if (button->objectName().startsWith(QStringLiteral("ToolButton"))) {
            EXPECT_TRUE(tableButtons.contains(button)) << button->objectName().toStdString();
        }
    }
}

// Whether each command can be chosen, in three states of the workspace.
TEST_F(MainCommandsTest, EnablingFollowsTheRules) {
    using Rule = QivCommand::Rule;
    // check walks the whole table and compares each action's enabled state, and its button's, with
    // what the predicate says for that command. The state text labels any failure.
    const auto check = [this](const char* state, const std::function<bool(const QivCommand&)>& on) {
        for (const QivCommand& command : TMainForm::Commands()) {
            QAction* action = form.get()->*command.action;
            EXPECT_EQ(action->isEnabled(), on(command))
                << state << ": " << command.caption.toStdString();
            if (command.button.member != nullptr) {
                EXPECT_EQ((form.get()->*command.button.member)->isEnabled(), on(command))
                    << state << ": the button of " << command.caption.toStdString();
            }
        }
    };
    // With no picture window, only commands whose rule is Always are on.
    check("no window", [](const QivCommand& c) { return c.rule == Rule::Always; });

    TMDIChild* child = form->OpenPictureWindow(QStringLiteral("a.bmp"), MakeGradient(40, 30), 0);
    Settle();
    // With one picture window open, the picture rules and AnyWindow are on. Of the Group commands,
    // only those in kQivPictureGroup are on.
    check("a picture", [](const QivCommand& c) {
        return c.rule == Rule::Always || c.rule == Rule::ActivePicture ||
               c.rule == Rule::CurrentPicture || c.rule == Rule::AnyWindow ||
               (c.rule == Rule::Group && c.group == kQivPictureGroup);
    });

    // A user's colour selected: the colour commands too, and Undo for the
    // colour just added.
    form->ToolButtonAddFixClick();
    Settle();
    // The new colour's index must lie past the built-in ones, because only a user's colour
    // switches on the colour group.
    ASSERT_GE(child->Points.SelectedIndex(), QivPoints::kBuiltInCount);
    // Now every Group command is on, and of the History commands only Undo is on.
    check("a colour selected", [](const QivCommand& c) {
        return c.rule == Rule::Always || c.rule == Rule::ActivePicture ||
               c.rule == Rule::CurrentPicture || c.rule == Rule::AnyWindow ||
               c.rule == Rule::Group ||
               (c.rule == Rule::History && c.caption == QStringLiteral("Undo"));
    });
}

}  // namespace
