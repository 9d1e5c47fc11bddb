/*
 * GUI tests of the main window and its commands. Each test runs on a fresh 1000 by 800 form that
 * is shown and exposed first and has its pictures closed afterwards. Pictures are mostly generated
 * gradients opened straight through OpenPictureWindow. Commands are driven by clicking tool
 * buttons, triggering menu actions or calling handler methods directly. The checks cover enabled
 * command pairs, the pick sequence, captions, render and preview results, the shared progress
 * window and its cancel, files, colour definitions and help, with every dialog answered by a
 * helper armed before its command runs.
 */
#include "app/Main.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "../color/QivTestProfiles.h"
#include "GuiTestSupport.h"
#include "app/Help.h"
#include "app/Preview.h"
#include "app/Save.h"
#include "picture/ChildWin.h"
#include "picture/ColourList.h"
#include "picture/QivImageShow.h"
#include "picture/QivLoadPicture.h"
#include "picture/QivOpenPicture.h"
#include "picture/QivPictureBitmap.h"
#include "picture/QivSavePicture.h"
#include "widgets/Progr.h"

using qivtest::MakeGradient;

namespace {

// qWaitForWindowExposed makes sure the form is on screen before any test clicks or activates
// windows. TearDown closes the pictures through the form before destroying it.
class MainFormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        form = std::make_unique<TMainForm>();
        form->resize(1000, 800);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override {
        form->CloseAllPictures();
        form.reset();
    }

    // processEvents lets the events raised by the new window, such as its activation, reach the
    // form before the test looks at the form's state.
    TMDIChild* Open(const QString& name, QivBitmap bitmap, int number = 0) {
        TMDIChild* child = form->OpenPictureWindow(name, std::move(bitmap), number);
        QCoreApplication::processEvents();
        return child;
    }

    // Window titles in subWindowList order, which is the order the windows were created.
    std::vector<QString> Captions() const {
        std::vector<QString> captions;
        for (QMdiSubWindow* window : form->MdiArea()->subWindowList()) {
            captions.push_back(window->widget()->windowTitle());
        }
        return captions;
    }

    int WindowCount() const { return static_cast<int>(form->MdiArea()->subWindowList().size()); }

    TMDIChild* Child(int index) const {
        return qobject_cast<TMDIChild*>(form->MdiArea()->subWindowList().at(index)->widget());
    }

    std::unique_ptr<TMainForm> form;
};

// A pair counts as enabled only if both its tool button and its menu item are. PairDisabled needs
// both off, so a pair whose halves disagree fails either check.
bool PairEnabled(const TVCLNotify* pair) {
    return pair->ToolButton->isEnabled() && pair->MenuItem->isEnabled();
}
bool PairDisabled(const TVCLNotify* pair) {
    return !pair->ToolButton->isEnabled() && !pair->MenuItem->isEnabled();
}

// Twelve command pairs exist, and with no picture open every one is off. The commands that need no
// picture stay on.
TEST_F(MainFormTest, WithoutPicturesOnlyTheFreeCommandsAreEnabled) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Qiv Color"));
    for (QAction* free : {form->Open1, form->Exit1, form->Conten1, form->About1}) {
        EXPECT_TRUE(free->isEnabled()) << free->text().toStdString();
    }
    // A colour definition is read into, or written from, a picture window.
    EXPECT_FALSE(form->Opencolordefinition1->isEnabled());
    EXPECT_FALSE(form->Savecolorprofile1->isEnabled());
    EXPECT_TRUE(form->ToolButtonOpen->isEnabled());
    ASSERT_EQ(form->Notifies.Items().size(), 12u);
    for (const auto& pair : form->Notifies.Items()) {
        EXPECT_TRUE(PairDisabled(pair.get())) << pair->MenuItem->text().toStdString();
    }
}

// Every menu caption and shortcut is checked against the table. Each tool button is then checked
// for its hint, which serves as both tooltip and status tip, its group tag, whether it stays
// pressed, and an icon. The tags are the groups the enabling code works by; the next test shows
// that group 1 comes on as soon as a picture opens.
TEST_F(MainFormTest, MenuAndToolBarAreAsTabled) {
    struct Item {
        QAction* action;
        const char* caption;
        QKeySequence shortcut;
    };
    const Item items[] = {
        {form->Open1, "Open", QKeySequence(Qt::CTRL | Qt::Key_O)},
        // Ctrl+S picks a source colour; Save as takes the other common key.
        {form->Saveas1, "Save as", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {form->Opencolordefinition1, "Open color definition", {}},
        {form->Savecolorprofile1, "Save color definition", {}},
        {form->Exit1, "Exit", {}},
        {form->Addcolor1, "Add color", QKeySequence(Qt::CTRL | Qt::Key_A)},
        {form->Editcolor1, "Edit color", QKeySequence(Qt::CTRL | Qt::Key_E)},
        {form->Deletecolor1, "Delete color", QKeySequence(Qt::CTRL | Qt::Key_Delete)},
        {form->Selectsourcecolor1, "Pick source color", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {form->Pickdestinationcolor1, "Pick destination color", QKeySequence(Qt::CTRL | Qt::Key_D)},
        {form->Render2, "Render", QKeySequence(Qt::Key_F5)},
        {form->Lastrender1, "Last render", {}},
        {form->Preview1, "Preview", QKeySequence(Qt::Key_F9)},
        {form->Conten1, "Help", QKeySequence(Qt::Key_F1)},
    };
    for (const Item& item : items) {
        EXPECT_EQ(item.action->text(), QString::fromLatin1(item.caption));
        EXPECT_EQ(item.action->shortcut(), item.shortcut) << item.caption;
    }
    struct Button {
        QToolButton* button;
        const char* hint;
        int tag;
        bool check;
    };
    const Button buttons[] = {
        {form->ToolButtonOpen, "Open file", 0, true},
        {form->ToolButtonSave, "Save file", 1, true},
        {form->ToolButtonReset, "Init color table", 1, false},
        {form->ToolButtonHistog, "Level and gamma correction", 1, false},
        {form->ToolButtonAddFix, "Add flat color", 1, false},
        {form->ToolButtonAddColor, "Add color", 1, false},
        {form->ToolButtonEdit, "Edit color", 3, true},
        {form->ToolButtonDel, "Delete color", 3, false},
        {form->ToolButtonSour, "Pick source color", 2, true},
        {form->ToolButtonDest, "Pick destination color", 2, true},
        {form->ToolButtonRender, "Render", 1, true},
        {form->ToolButtonRenderLast, "Repeat last render", 1, true},
        {form->ToolButtonPreview, "Preview", 1, false},
    };
    for (const Button& b : buttons) {
        EXPECT_EQ(b.button->toolTip(), QString::fromLatin1(b.hint));
        EXPECT_EQ(b.button->statusTip(), QString::fromLatin1(b.hint));
        EXPECT_EQ(QivTag(b.button), b.tag) << b.hint;
        EXPECT_EQ(b.button->isCheckable(), b.check) << b.hint;
        EXPECT_FALSE(b.button->icon().isNull()) << b.hint;
    }
    EXPECT_EQ(form->ToolBar1->iconSize(), QSize(24, 24));
}

// Opening a picture makes it both active and focused, and switches on exactly the pairs tagged 1.
// Closing the last window leaves no active picture and switches them off again, with Render
// checked for the group.
TEST_F(MainFormTest, OpeningEnablesGroupOneAndClosingTheLastDisablesIt) {
    TMDIChild* child = Open(QStringLiteral("a.jpg"), MakeGradient(40, 30));
    EXPECT_EQ(form->ActivePicture(), child);
    EXPECT_EQ(form->FocusedPicture(), child);
    for (const auto& pair : form->Notifies.Items()) {
        if (pair->Tag() == 1) {
            EXPECT_TRUE(PairEnabled(pair.get())) << pair->MenuItem->text().toStdString();
        } else {
            EXPECT_TRUE(PairDisabled(pair.get())) << pair->MenuItem->text().toStdString();
        }
    }
    EXPECT_EQ(child->windowTitle(), QStringLiteral("a.jpg"));
    form->MdiArea()->closeAllSubWindows();
    EXPECT_EQ(form->ActivePicture(), nullptr);
    EXPECT_TRUE(PairDisabled(form->NotifyRender));
}

// Add color appends a pair after the five built-in colours, at index 5. It selects the pair,
// switches on the selection commands, presses Pick source and enters the Add color pick sequence.
// Picking a destination by hand ends the sequence, and a flat colour starts its own. Clearing the
// selection switches those commands off and drops the focus, while the window stays active.
TEST_F(MainFormTest, AddColorSelectsTheNewColourAndStartsThePickSequence) {
    TMDIChild* child = Open(QStringLiteral("a.jpg"), MakeGradient(40, 30));
    form->ToolButtonAddColor->click();
    EXPECT_EQ(child->Points.Count(), 6);
    EXPECT_EQ(child->Points.SelectedIndex(), 5);
    EXPECT_TRUE(child->Points.Find(5)->pair);
    EXPECT_TRUE(PairEnabled(form->NotifySour));
    EXPECT_TRUE(PairEnabled(form->NotifyDest));
    EXPECT_TRUE(PairEnabled(form->NotifyDel));
    EXPECT_TRUE(PairEnabled(form->NotifyEdit));
    EXPECT_TRUE(form->ToolButtonSour->isChecked());
    EXPECT_EQ(form->PickSequence(), form->NotifyAddColor);

    // Pressing a pick button again leaves it pressed.
    form->ToolButtonSour->click();
    EXPECT_TRUE(form->ToolButtonSour->isChecked());
    form->ToolButtonSour->click();
    EXPECT_TRUE(form->ToolButtonSour->isChecked());
    // Another command ends the pick mode.
    form->ToolButtonDestClick();
    EXPECT_FALSE(form->ToolButtonSour->isChecked());
    EXPECT_TRUE(form->ToolButtonDest->isChecked());
    EXPECT_EQ(form->PickSequence(), nullptr);

    // A flat colour; clearing the selection switches group 2 off and releases
    // the pick button.
    form->ToolButtonAddFixClick();
    EXPECT_FALSE(child->Points.Find(6)->pair);
    EXPECT_EQ(form->PickSequence(), form->NotifyAddFix);
    child->Points.Select(-1);
    EXPECT_TRUE(PairDisabled(form->NotifySour));
    EXPECT_TRUE(PairDisabled(form->NotifyEdit));
    EXPECT_TRUE(PairDisabled(form->NotifyDel));
    EXPECT_FALSE(form->ToolButtonSour->isChecked());
    EXPECT_EQ(form->FocusedPicture(), nullptr);
    EXPECT_EQ(form->ActivePicture(), child);
}

// Built-in colours can be edited but not deleted. Calling the delete handler directly, past the
// disabled button, still leaves all five, so the handler itself refuses them. An added colour,
// which is selected on adding, is deleted.
TEST_F(MainFormTest, SelectingABuiltInColourEnablesEditButNotDelete) {
    TMDIChild* child = Open(QStringLiteral("a.jpg"), MakeGradient(40, 30));
    child->Points.Select(2);
    EXPECT_TRUE(PairEnabled(form->NotifyEdit));
    EXPECT_TRUE(PairDisabled(form->NotifyDel));
    form->ToolButtonDelClick();
    EXPECT_EQ(child->Points.Count(), 5);
    form->ToolButtonAddColorClick();
    ASSERT_EQ(child->Points.Count(), 6);
    form->ToolButtonDelClick();
    EXPECT_EQ(child->Points.Count(), 5);
}

// While a pick mode runs, activating b moves only the focus, so the pick still targets the active
// window a. Add color then acts on the focused window b: b becomes active, a's selection is
// cleared, and b gets its new colour at index 5. Init color table ends the pick mode, after which
// activation moves both again.
TEST_F(MainFormTest, ActivationWhilePickingMovesOnlyTheFocus) {
    TMDIChild* a = Open(QStringLiteral("a.jpg"), MakeGradient(40, 30));
    TMDIChild* b = Open(QStringLiteral("b.jpg"), MakeGradient(30, 40));
    form->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(a->parentWidget()));
    ASSERT_EQ(form->ActivePicture(), a);
    form->ToolButtonAddColorClick();
    ASSERT_TRUE(form->ToolButtonSour->isChecked());
    form->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(b->parentWidget()));
    EXPECT_EQ(form->ActivePicture(), a);
    EXPECT_EQ(form->FocusedPicture(), b);

    // Add color with a focused window that is not active: the focused one
    // becomes active, and A's selection is cleared by its leave action.
    form->ToolButtonAddColorClick();
    EXPECT_EQ(form->ActivePicture(), b);
    EXPECT_EQ(a->Points.SelectedIndex(), -1);
    EXPECT_EQ(b->Points.Count(), 6);
    EXPECT_EQ(b->Points.SelectedIndex(), 5);

    // Without a pick mode activation moves both.
    form->ToolButtonResetClick();
    form->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(a->parentWidget()));
    EXPECT_EQ(form->ActivePicture(), a);
    EXPECT_EQ(form->FocusedPicture(), a);
}

// Closing the active window b hands activation to a. The group 1 commands stay on because a
// picture is still active.
TEST_F(MainFormTest, ClosingOneOfTwoWindowsActivatesTheOther) {
    TMDIChild* a = Open(QStringLiteral("a.jpg"), MakeGradient(40, 30));
    Open(QStringLiteral("b.jpg"), MakeGradient(30, 40));
    form->MdiArea()->activeSubWindow()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->ActivePicture(), a);
    EXPECT_TRUE(PairEnabled(form->NotifyRender));
}

// Typing 2.5 into the red gamma field stores 2.50 at once, so the value is formatted to two
// decimals on entry. Init color table removes the added colour, sets built-in colour 0 back to
// black, and resets all three gamma fields and values to 1.00.
TEST_F(MainFormTest, InitColorTableLeavesTheBuiltInColoursAndGammaOne) {
    TMDIChild* child = Open(QStringLiteral("a.jpg"), MakeGradient(40, 30));
    form->ToolButtonAddColorClick();
    child->Points.Find(0)->source = {10, 20, 30};
    child->EditGammaR->setText(QStringLiteral("2.5"));
    ASSERT_EQ(child->GammaR, QStringLiteral("2.50"));
    form->ToolButtonReset->click();
    EXPECT_EQ(child->Points.Count(), 5);
    EXPECT_EQ(child->Points.Find(0)->source, (QivRGB{0, 0, 0}));
    for (QLineEdit* edit : {child->EditGammaR, child->EditGammaG, child->EditGammaB}) {
        EXPECT_EQ(edit->text(), QStringLiteral("1.00"));
    }
    EXPECT_EQ(child->GammaR, QStringLiteral("1.00"));
}

// The number in a result's name follows the window rendered from; it is not a running count. A
// render from a.jpg, number 0, gives "a.jpg - 1". Rendering again from that active result gives
// "a.jpg - 2". Two further renders from a.jpg both give "a.jpg - 1".
TEST_F(MainFormTest, RenderNamesItsResultsAfterTheSourceWindow) {
    TMDIChild* a = Open(QStringLiteral("a.jpg"), MakeGradient(40, 30));
    form->ToolButtonRender->click();
    ASSERT_EQ(WindowCount(), 2);
    EXPECT_EQ(Child(1)->windowTitle(), QStringLiteral("a.jpg - 1"));
    EXPECT_FALSE(form->ToolButtonRender->isChecked());
    form->ToolButtonRenderClick();
    ASSERT_EQ(WindowCount(), 3);
    EXPECT_EQ(Child(2)->windowTitle(), QStringLiteral("a.jpg - 2"));
    form->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(a->parentWidget()));
    form->ToolButtonRenderClick();
    form->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(a->parentWidget()));
    form->ToolButtonRenderClick();
    ASSERT_EQ(WindowCount(), 5);
    EXPECT_EQ(Child(3)->windowTitle(), QStringLiteral("a.jpg - 1"));
    EXPECT_EQ(Child(4)->windowTitle(), QStringLiteral("a.jpg - 1"));
}

// Values are recorded only while the progress window is visible with the Rendering caption, since
// loading the result window also drives the bar. The recorded values must never go down, must span
// at least three steps, and must end at the bar's maximum of 384. The progress window must be
// hidden afterwards.
TEST_F(MainFormTest, RenderMovesTheProgressBarToItsEnd) {
    Open(QStringLiteral("a.jpg"), MakeGradient(64, 48));
    TProgress* progress = TProgress::Instance();
    std::vector<int> positions;
    int maximum = 0;
    // The result window's own progress follows; only the render's counts.
    const auto connection =
        QObject::connect(progress->ProgressBar1, &QProgressBar::valueChanged, [&](int value) {
            if (progress->windowTitle() == QStringLiteral("Rendering") && progress->isVisible()) {
                positions.push_back(value);
                maximum = progress->ProgressBar1->maximum();
            }
        });
    form->ToolButtonRenderClick();
    QObject::disconnect(connection);
    ASSERT_EQ(WindowCount(), 2);
    ASSERT_GE(positions.size(), 3u);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_EQ(positions.back(), 384);
    EXPECT_EQ(maximum, 384);
    EXPECT_FALSE(progress->isVisible());
}

// With only the built-in colours and a green gamma that is not a number, the render's full-size
// copy must equal the source's, pixel for pixel.
TEST_F(MainFormTest, TheBuiltInColoursWithAnUnreadableGammaReproduceThePicture) {
    TMDIChild* child = Open(QStringLiteral("a.jpg"), MakeGradient(50, 20));
    child->GammaG = QStringLiteral("not a number");
    form->ToolButtonRenderClick();
    ASSERT_EQ(WindowCount(), 2);
    EXPECT_TRUE(qivtest::SamePixels(Child(1)->View->Ladder().Copy(0).Bitmap(),
                                    child->View->Ladder().Copy(0).Bitmap()));
}

TEST_F(MainFormTest, GammaZeroShowsTheRenderErrorAndOpensNothing) {
    TMDIChild* child = Open(QStringLiteral("a.jpg"), MakeGradient(50, 20));
    child->GammaB = QStringLiteral("0");
    QString message;
    int buttons = 0;
    qivtest::AnswerNextMessageBox(&message, &buttons);
    form->ToolButtonRender->click();
    EXPECT_EQ(message, QStringLiteral("Error during rendering. Try to change some colors"));
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(WindowCount(), 1);
    EXPECT_FALSE(form->ToolButtonRender->isChecked());
    EXPECT_FALSE(TProgress::Instance()->isVisible());

    // The arithmetic error was caught at the command's boundary: the program
    // goes on, and the next render works.
    child->GammaB = QStringLiteral("1.00");
    form->ToolButtonRender->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(WindowCount(), 2);
}

// Render is never refused because of the colours; when no fit can pass
// through them the message names the two colours with one source.
TEST_F(MainFormTest, EqualSourcesNameTheirColoursUnderTheRenderError) {
    TMDIChild* child = Open(QStringLiteral("a.jpg"), MakeGradient(50, 20));
    const QivRGB sources[] = {{100, 100, 100}, {40, 40, 50}, {100, 100, 100}};
    const QivRGB destinations[] = {{120, 120, 120}, {50, 50, 60}, {90, 90, 90}};
    for (int i = 0; i < 3; ++i) {
        const QivPoint* point = child->Points.Add();
        child->Points.SetColours(point->index, sources[i], destinations[i], true);
    }
    QString message;
    qivtest::AnswerNextMessageBox(&message);
    form->ToolButtonRender->click();
    EXPECT_EQ(message, QStringLiteral("Error during rendering. Try to change some colors\n"
                                      "Colors 6 and 8 in the list have the same source."));
    EXPECT_EQ(WindowCount(), 1);
    // The list marks the two colours as well.
    EXPECT_TRUE(QTest::qWaitFor(
        [child] {
            return child->colourList->MarkedColors() == std::vector<std::int32_t>{5, 7};
        },
        2000));
    EXPECT_EQ(child->colourList->ColorWarning(7),
              QStringLiteral("Color 8 has the same source as color 6: no transform can follow "
                             "both."));
}

// Counts how often a widget is shown.
class ShowCounter : public QObject {
  public:
    int shows = 0;
    // Returns false so every event, Show included, still reaches the widget.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            ++shows;
        }
        return false;
    }
};

// Presses Cancel, or Esc on the main window, once the progress window shows
// the caption: from a timer, which fires only while the step lets events
// through, as a user's press arrives.
class CancelPress : public QObject {
  public:
    // Polls every millisecond for the progress window with the given caption. Once found, the
    // timer stops, so the press happens once, and the press is recorded. Then either Esc goes to
    // escapeTarget or the Cancel button is clicked. The timer is owned by this object and goes
    // with it at the end of the test's scope.
    CancelPress(const QString& caption, bool escape, QWidget* escapeTarget) {
        auto* timer = new QTimer(this);
        timer->setInterval(1);
        QObject::connect(timer, &QTimer::timeout, this, [=, this] {
            TProgress* progress = TProgress::Instance();
            if (!progress->isVisible() || progress->windowTitle() != caption) {
                return;
            }
            timer->stop();
            pressed = true;
            if (escape) {
                QTest::keyClick(escapeTarget, Qt::Key_Escape);
            } else {
                QTest::mouseClick(progress->ButtonCancel, Qt::LeftButton);
            }
        });
        timer->start();
    }
    bool pressed = false;
};

// Closes a message box that should not have come, so that the test fails
// instead of waiting for ever.
class NoMessage : public QObject {
  public:
    NoMessage() {
        // The single-shot call has this object as its context, so it is dropped if the object is
        // destroyed within three seconds. Otherwise, any modal widget open at that time is
        // recorded and closed.
        QTimer::singleShot(3000, this, [this] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                shown = true;
                box->close();
            }
        });
    }
    bool shown = false;
};

// Render and Preview are each cancelled twice, once with the Cancel button and once with Esc on
// the main window. After each cancel the press must have happened, with no message and no new
// window. The colour list must match the captured state, the button must be released, and the
// progress window must be hidden.
TEST_F(MainFormTest, CancelStopsARenderWithoutAWindowOrAMessage) {
    TMDIChild* child = Open(QStringLiteral("a.jpg"), MakeGradient(400, 300));
    // Enough colours for the fit to take a while: a render of so small a
    // picture would otherwise end before any press could reach it.
    for (int i = 0; i < 240; ++i) {
        // Red sources run from 10 to 249 as i goes from 0 to 239, so no two sources are equal and
        // the render cannot fail for that reason. Destination green runs from 200 down to 81.
        QivPoint* point = child->Points.Add();
        point->source = {10 + i, 40 + (i * 37) % 200, 30 + (i * 91) % 211};
        point->destination = {120, 200 - i / 2, 60};
    }
    const QivPointsState list = QivCapturePoints(child->Points);
    for (const bool escape : {false, true}) {
        for (QToolButton* button : {form->ToolButtonRender, form->ToolButtonPreview}) {
            const QString caption = QStringLiteral("Rendering");
            CancelPress press(caption, escape, form.get());
            NoMessage noMessage;
            button->click();
            EXPECT_TRUE(press.pressed);
            EXPECT_FALSE(noMessage.shown) << escape;
            EXPECT_EQ(WindowCount(), 1) << escape;
            EXPECT_EQ(QivCapturePoints(child->Points), list);
            EXPECT_FALSE(button->isChecked());
            EXPECT_FALSE(TProgress::Instance()->isVisible());
        }
    }
    // The next render runs to its end, and Repeat last render has the fit
    // of the preview cancelled before it: none.
    form->ToolButtonRenderLast->click();
    EXPECT_EQ(WindowCount(), 1);
    form->ToolButtonRender->click();
    EXPECT_EQ(WindowCount(), 2);
}

// While a step that can be cancelled runs, the user's clicks reach only
// the progress window: a second command cannot start inside the first.
TEST_F(MainFormTest, ClicksElsewhereWaitWhileARenderRuns) {
    Open(QStringLiteral("a.jpg"), MakeGradient(400, 300));
    TProgress* progress = TProgress::Instance();
    int clicks = 0;
    bool tried = false;
    const auto connection =
        QObject::connect(progress->ProgressBar1, &QProgressBar::valueChanged, [&] {
            if (tried || !progress->Cancellable()) {
                return;
            }
            tried = true;
            QTimer::singleShot(0, form.get(), [&] {
                QTest::mouseClick(form->ToolButtonRender, Qt::LeftButton);
                QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier);
                ++clicks;
            });
        });
    form->ToolButtonRender->click();
    QObject::disconnect(connection);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(WindowCount(), 2);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// reason starts as "unset" so the test can see that a cancelled open clears it to empty rather
// than leaving it untouched. No message and no window may follow, and a second open of the same
// file must succeed.
TEST_F(MainFormTest, CancelStopsOpeningWithoutAWindowOrAReason) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("photo.jpg"));
    SavePictureJpeg(MakeGradient(640, 480), QFile::encodeName(file).toStdString(), 90);
    {
        CancelPress press(QStringLiteral("Opening JPEG file"), false, form.get());
        NoMessage noMessage;
        std::string reason = "unset";
        EXPECT_FALSE(form->OpenPictureFile(file, &reason));
        EXPECT_TRUE(press.pressed);
        EXPECT_EQ(reason, "");
        EXPECT_FALSE(noMessage.shown);
        EXPECT_EQ(WindowCount(), 0);
        EXPECT_FALSE(TProgress::Instance()->isVisible());
    }
    EXPECT_TRUE(form->OpenPictureFile(file));
    EXPECT_EQ(WindowCount(), 1);
}

// The filter counts each time the progress window is shown. With no earlier render it must never
// show, and no window, message or pressed button may result.
TEST_F(MainFormTest, RepeatLastRenderBeforeAnyRenderDoesNothingAtAll) {
    Open(QStringLiteral("a.jpg"), MakeGradient(50, 20));
    ShowCounter counter;
    TProgress::Instance()->installEventFilter(&counter);
    form->ToolButtonRenderLast->click();
    QCoreApplication::processEvents();
    TProgress::Instance()->removeEventFilter(&counter);
    EXPECT_EQ(WindowCount(), 1);
    EXPECT_EQ(counter.shows, 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(form->ToolButtonRenderLast->isChecked());
}

// A pair and a red gamma of 1.8 are set, a preview is made, and Repeat last render is then run on
// the source window. The result takes the source's first render name. It must equal, pixel for
// pixel, a render of the full-size copy made here with a fit built from the same points and
// gammas.
TEST_F(MainFormTest, RepeatLastRenderAfterPreviewRendersTheFullPictureWithThePreviewsFit) {
    TMDIChild* child = Open(QStringLiteral("a.jpg"), MakeGradient(90, 70));
    QivPoint* point = child->Points.Add();
    point->source = {200, 40, 40};
    point->destination = {120, 200, 60};
    child->EditGammaR->setText(QStringLiteral("1.8"));
    form->ToolButtonPreviewClick();
    ASSERT_EQ(WindowCount(), 2);
    form->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(child->parentWidget()));
    form->ToolButtonRenderLastClick();
    ASSERT_EQ(WindowCount(), 3);
    TMDIChild* result = Child(2);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->windowTitle(), QStringLiteral("a.jpg - 1"));

    // The same fit made independently, applied to the full picture.
    QivRender reference(1);
    const auto expected = reference.Render(child->View->Ladder().Copy(0).Pixels(),
                                           QivFit::Make(child->Points, {1.8L, 1.0L, 1.0L}), 8);
    ASSERT_NE(expected, nullptr);
    EXPECT_TRUE(qivtest::SamePixels(result->View->Ladder().Copy(0).Bitmap(), *expected));
}

// A preview's caption counts the windows open once it is added. The first preview is the second
// window, so it is "Result 2", and the next preview is "Result 3".
TEST_F(MainFormTest, PreviewsAreNumberedByTheWindowsOpen) {
    Open(QStringLiteral("a.jpg"), MakeGradient(60, 40));
    form->ToolButtonPreview->click();
    form->MdiArea()->setActiveSubWindow(form->MdiArea()->subWindowList().at(0));
    form->ToolButtonPreviewClick();
    const std::vector<QString> expected = {QStringLiteral("a.jpg"), QStringLiteral("Result 2"),
                                           QStringLiteral("Result 3")};
    EXPECT_EQ(Captions(), expected);
}

// The limit is the given size less 100 in each direction, raised to 320 wherever it falls below
// that. 800 by 600 gives 700 by 500. 300 by 300 gives 200 by 200 and so becomes 320 by 320. 1000
// by 380 gives 900 by 280 and so becomes 900 by 320.
TEST(QivPreviewLimit, LeavesAHundredPixelsButNeverGoesBelow320) {
    EXPECT_EQ(QivPreviewLimit(QSize(800, 600)), QSize(700, 500));
    EXPECT_EQ(QivPreviewLimit(QSize(300, 300)), QSize(320, 320));
    EXPECT_EQ(QivPreviewLimit(QSize(1000, 380)), QSize(900, 320));
}

TEST_F(MainFormTest, PreviewUsesTheLargestCopyWithinTheLimit) {
    const int menu = form->menuBar()->height();
    form->resize(800, 600 + menu);
    // The height includes the menu bar so that the client area is 800 by 600, which makes the
    // preview limit 700 by 500.
    ASSERT_EQ(form->ClientSize(), QSize(800, 600));
    TMDIChild* child = Open(QStringLiteral("big.jpg"), MakeGradient(1600, 1200));
    form->ToolButtonPreviewClick();
    ASSERT_EQ(WindowCount(), 2);
    auto* preview = qobject_cast<TMDIPreview*>(form->MdiArea()->subWindowList().at(1)->widget());
    ASSERT_NE(preview, nullptr);
    // Copies: 1600 x 1200, 1067 x 800, 800 x 600, 534 x 400.
    const QivBitmap& copy3 = child->View->Ladder().Copy(3).Bitmap();
    // Of the copies, 800 by 600 is too large for the 700 by 500 limit, so the preview takes the
    // 534 by 400 copy, the largest that fits.
    EXPECT_EQ(preview->size(), QSize(copy3.Width(), copy3.Height()));
    EXPECT_EQ(preview->size(), QSize(534, 400));
}

TEST_F(MainFormTest, CommandsWithoutAPictureDoNothing) {
    // Each handler is called through a pointer to member with no picture open. None may leave a
    // dialog or open a window.
    for (auto handler : {&TMainForm::ToolButtonRenderClick, &TMainForm::ToolButtonPreviewClick,
                         &TMainForm::ToolButtonResetClick, &TMainForm::ToolButtonAddColorClick,
                         &TMainForm::ToolButtonDelClick, &TMainForm::Savecolorprofile1Click,
                         &TMainForm::Opencolordefinition1Click}) {
        (form.get()->*handler)();
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    EXPECT_EQ(WindowCount(), 0);
}

// Types a file name into the next file dialog and accepts it.
void ChooseFile(const QString& path) {
    // Armed before the command that opens the file dialog, since that dialog holds the test in its
    // own modal loop.
    qivtest::OnNextModal<QFileDialog>([path](QFileDialog* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
        static_cast<QDialog*>(dialog)->accept();
    });
}

// Opening through the tool button keeps the file name's case in the caption, uses number 0 and
// releases the button. Direct calls then report a reason for each failure without any message,
// window or progress window. A JPEG cut to half its length still opens, and so does a BMP copied
// under a .jpg name.
TEST_F(MainFormTest, OpenShowsTheBareFileNameAndFailsSilently) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString good = folder.filePath(QStringLiteral("PHOTO.BMP"));
    SavePictureBmp(MakeGradient(30, 20), QFile::encodeName(good).toStdString());
    ChooseFile(good);
    form->ToolButtonOpen->click();
    ASSERT_EQ(WindowCount(), 1);
    EXPECT_EQ(Child(0)->windowTitle(), QStringLiteral("PHOTO.BMP"));
    EXPECT_EQ(Child(0)->Number, 0);
    EXPECT_FALSE(form->ToolButtonOpen->isChecked());

    // Text under a JPEG name is handed to the JPEG reader and fails: nothing
    // opens and no window says anything; the reason is for the command line
    // to print.
    const QString wrong = folder.filePath(QStringLiteral("fake.jpg"));
    {
        QFile text(wrong);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a picture\n");
    }
    // One reason string serves all three failed opens, and each call overwrites it.
    std::string reason;
    EXPECT_FALSE(form->OpenPictureFile(wrong, &reason));
    EXPECT_EQ(reason, "is not a picture Qiv Color can read");
    EXPECT_FALSE(form->OpenPictureFile(folder.filePath(QStringLiteral("missing.jpg")), &reason));
    EXPECT_EQ(reason, "does not exist");
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("photo.jpg")));
    EXPECT_FALSE(form->OpenPictureFile(folder.filePath(QStringLiteral("photo.jpg")), &reason));
    EXPECT_EQ(reason, "is a folder");
    QCoreApplication::processEvents();
    EXPECT_EQ(WindowCount(), 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(TProgress::Instance()->isVisible());

    // A JPEG cut short opens with what it holds, so that it can be looked at.
    const QString cut = folder.filePath(QStringLiteral("cut.jpg"));
    SavePictureJpeg(MakeGradient(64, 48), QFile::encodeName(cut).toStdString(), 90);
    QFile file(cut);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Half the bytes are cut off the end of the file, so the picture data stops partway through.
    ASSERT_TRUE(file.resize(file.size() / 2));
    file.close();
    EXPECT_TRUE(form->OpenPictureFile(cut));
    EXPECT_EQ(WindowCount(), 2);

    // A picture is read as what it is, whatever its name says.
    const QString misnamed = folder.filePath(QStringLiteral("bmp.jpg"));
    ASSERT_TRUE(QFile::copy(good, misnamed));
    EXPECT_TRUE(form->OpenPictureFile(misnamed));
    EXPECT_EQ(WindowCount(), 3);
}

// Rejecting the dialog opens nothing, and the tool button is still released.
TEST_F(MainFormTest, ACancelledOpenLeavesTheButtonReleased) {
    qivtest::OnNextModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    form->ToolButtonOpen->click();
    EXPECT_EQ(WindowCount(), 0);
    EXPECT_FALSE(form->ToolButtonOpen->isChecked());
}

// A pair and a flat colour are saved with a red gamma of 2.2 and a blue gamma of 0.8. The list is
// reset to the five built-in colours, and the file is read back. The two colours return at indices
// 5 and 6 with their kinds, and the gammas come back formatted to two decimals, with green at its
// default of 1.00.
TEST_F(MainFormTest, AColourDefinitionRoundTripsThroughTheCommands) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TMDIChild* child = Open(QStringLiteral("a.jpg"), MakeGradient(40, 30));
    QivPoint* pair = child->Points.Add();
    pair->source = {12, 34, 56};
    pair->destination = {200, 100, 0};
    QivPoint* flat = child->Points.Add();
    // A flat colour maps a colour to itself and is marked as not a pair.
    flat->source = flat->destination = {90, 91, 92};
    flat->pair = false;
    child->EditGammaR->setText(QStringLiteral("2.2"));
    child->EditGammaB->setText(QStringLiteral("0.8"));

    const QString path = folder.filePath(QStringLiteral("look.qvp"));
    ChooseFile(path);
    form->Savecolorprofile1->trigger();
    ASSERT_TRUE(QFileInfo::exists(path));

    form->ToolButtonResetClick();
    ASSERT_EQ(child->Points.Count(), 5);
    ChooseFile(path);
    form->Opencolordefinition1->trigger();
    ASSERT_EQ(child->Points.Count(), 7);
    EXPECT_EQ(child->Points.Find(5)->source, (QivRGB{12, 34, 56}));
    EXPECT_EQ(child->Points.Find(5)->destination, (QivRGB{200, 100, 0}));
    EXPECT_TRUE(child->Points.Find(5)->pair);
    EXPECT_EQ(child->Points.Find(6)->source, (QivRGB{90, 91, 92}));
    EXPECT_FALSE(child->Points.Find(6)->pair);
    EXPECT_EQ(child->EditGammaR->text(), QStringLiteral("2.20"));
    EXPECT_EQ(child->GammaR, QStringLiteral("2.20"));
    EXPECT_EQ(child->GammaG, QStringLiteral("1.00"));
    EXPECT_EQ(child->GammaB, QStringLiteral("0.80"));
}

// The file holds a gamma line and only two colour lines, fewer than the five required, so loading
// is refused. The list keeps the six points it had after Add color, so a refused file changes
// nothing.
TEST_F(MainFormTest, AShortColourDefinitionIsReportedCorrupted) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TMDIChild* child = Open(QStringLiteral("a.jpg"), MakeGradient(40, 30));
    form->ToolButtonAddColorClick();
    const QString path = folder.filePath(QStringLiteral("short.qvp"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Gamma=1 1 1\r\n0 0 0 -> 0 0 0\r\n1 1 1 -> 2 2 2\r\n");
    file.close();
    ChooseFile(path);
    QString message;
    qivtest::AnswerNextMessageBox(&message);
    form->Opencolordefinition1Click();
    // The fixed message, then the file and why.
    EXPECT_EQ(message, QStringLiteral("Color profile is corrupted\n\n") + path +
                           QStringLiteral(": fewer than five colour lines"));
    EXPECT_EQ(child->Points.Count(), 6);
}

// Channel values stay in range with no wrap-around: blue, 4x, reaches 252 at x = 63; green, 5y,
// reaches 235 at y = 47; red, 2x + 2y, reaches 220. The BMP must read back exactly. The JPEG,
// saved at quality 97, may differ by less than 12 in any byte.
TEST_F(MainFormTest, SaveWritesABmpAndAJpegThatReadBack) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Smooth, so that a good JPEG stays close to it everywhere.
    TMDIChild* child = Open(QStringLiteral("a.jpg"),
                            qivtest::MakeBitmap(64, 48, [](int x, int y, std::uint8_t* bgr) {
                                bgr[0] = static_cast<std::uint8_t>(4 * x);
                                bgr[1] = static_cast<std::uint8_t>(5 * y);
                                bgr[2] = static_cast<std::uint8_t>(2 * x + 2 * y);
                            }));
    const QivBitmap& picture = child->View->Ladder().Copy(0).Bitmap();

    const QString bmp = folder.filePath(QStringLiteral("copy.bmp"));
    ChooseFile(bmp);
    form->ToolButtonSave->click();
    EXPECT_FALSE(form->ToolButtonSave->isChecked());
    QivBitmap bmpBack;
    ASSERT_EQ(LoadPicture(bmpBack, QFile::encodeName(bmp).toStdString()), 0);
    EXPECT_TRUE(qivtest::SamePixels(bmpBack, picture));

    // A name without a picture extension takes the chosen filter's; the
    // quality window comes second.
    const QString jpeg = folder.filePath(QStringLiteral("copy"));
    ChooseFile(jpeg);
    // The quality dialog opens after the file dialog, so both handlers are armed before Save as is
    // triggered.
    qivtest::OnNextModal<TSaveJpeg>([](TSaveJpeg* dialog) {
        dialog->Edit1->setText(QStringLiteral("97"));
        dialog->Button2->click();
    });
    form->Saveas1->trigger();
    QivBitmap jpegBack;
    ASSERT_EQ(LoadPicture(jpegBack, QFile::encodeName(jpeg + QStringLiteral(".jpg")).toStdString()),
              0);
    ASSERT_EQ(jpegBack.Width(), 64);
    ASSERT_EQ(jpegBack.Height(), 48);
    int worst = 0;
    for (int y = 0; y < 48; ++y) {
        // Each row holds 3 bytes per pixel, so the loop covers 192 bytes and compares every
        // channel separately.
        for (int x = 0; x < 3 * 64; ++x) {
            worst = std::max(worst, std::abs(jpegBack.ScanLine(y)[x] - picture.ScanLine(y)[x]));
        }
    }
    EXPECT_LT(worst, 12);
}

// A 4:2:2 JPEG with a Display P3 profile: its window names the profile, a
// render inherits it, and the render's JPEG starts at the source's sampling
// and takes the one chosen in the quality window.
TEST_F(MainFormTest, ARenderCarriesTheProfileAndTheSamplingOfItsSource) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString source = folder.filePath(QStringLiteral("phone.jpg"));
    QivPictureCompanions carried;
    carried.iccProfile = qivtest::DisplayP3Profile("Display P3 (test)");
    QivSaveSettings settings;
    settings.chroma = QivChroma::k422;
    SavePicture(MakeGradient(40, 30), QFile::encodeName(source).toStdString(), settings, carried);

    ASSERT_TRUE(form->OpenPictureFile(source));
    ASSERT_EQ(WindowCount(), 1);
    const QString note = QStringLiteral("Colour profile: Display P3 (test) (not sRGB)");
    EXPECT_EQ(Child(0)->toolTip(), note);
    EXPECT_EQ(Child(0)->statusTip(), note);
    // The opened window keeps the source's sampling. The render below copies the profile note, the
    // profile itself and the source file name.
    EXPECT_EQ(Child(0)->Companions.chroma, QivChroma::k422);

    form->ToolButtonRender->click();
    ASSERT_EQ(WindowCount(), 2);
    EXPECT_EQ(Child(1)->toolTip(), note);
    EXPECT_EQ(Child(1)->Companions.iccProfile, carried.iccProfile);
    EXPECT_EQ(Child(1)->Companions.sourceFile, QFile::encodeName(source).toStdString());

    struct Choice {
        const char* name;
        bool choose444;
        QivChroma saved;
    };
    for (const Choice& choice :
         {Choice{"kept.jpg", false, QivChroma::k422}, Choice{"full.jpg", true, QivChroma::k444}}) {
        const QString saved = folder.filePath(QString::fromLatin1(choice.name));
        bool startedAtSource = false;
        ChooseFile(saved);
        qivtest::OnNextModal<TSaveJpeg>([&startedAtSource, choice](TSaveJpeg* dialog) {
            startedAtSource =
                dialog->RadioButton422->isChecked() && dialog->Chroma() == QivChroma::k422;
            if (choice.choose444) {
                dialog->RadioButton444->click();
            }
            dialog->Button2->click();
        });
        form->ToolButtonSave->click();
        EXPECT_TRUE(startedAtSource) << choice.name;
        const QivOpenedPicture back = QivOpenPicture(QFile::encodeName(saved).toStdString());
        ASSERT_EQ(back.result, kQivLoaded) << choice.name;
        EXPECT_EQ(back.companions.chroma, choice.saved) << choice.name;
        EXPECT_EQ(back.companions.iccProfile, carried.iccProfile) << choice.name;
    }
}

// With no help file, the command reports that the file cannot be found. Once a page with a
// Contents anchor has been written, the handler opens a help form owned by the main form and shows
// the page at that anchor.
TEST_F(MainFormTest, TheHelpCommandOpensTheGuideAtItsContents) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString missing = folder.filePath(QStringLiteral("QivColor.html"));
    form->SetHelpFile(missing);
    QString message;
    qivtest::AnswerNextMessageBox(&message);
    form->Conten1->trigger();
    EXPECT_TRUE(message.contains(QStringLiteral("cannot be found")));

    QFile file(missing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html><body><p>Intro</p><a name=\"Contents\"></a><h1>Contents</h1></body></html>");
    file.close();
    form->Conten1Click();
    auto* help = form->findChild<THelpForm*>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->Browser->source().fragment(), QStringLiteral("Contents"));
}

}  // namespace
