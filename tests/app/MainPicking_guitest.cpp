/*
 * GUI tests for picking as the main window wires it. Clicks in a window's colour list select a
 * colour and enable or disable the command pairs, each a tool button and a menu item. Source and
 * destination pick modes make a left drag over any picture box average the original pixels under
 * it into the active picture's selected point. While a pick mode is on, activating another window
 * leaves the active picture unchanged, so colours can be picked from one picture for another.
 * AddColor runs a source-then-destination sequence and returns to its own window at the end, while
 * AddFlatColor picks only a source.
 */
#include <gtest/gtest.h>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "GuiTestSupport.h"
#include "app/Main.h"
#include "picture/ChildWin.h"
#include "picture/ColourList.h"
#include "picture/QivImageShow.h"
#include "picture/QivPickGeometry.h"
#include "picture/QivPictureBitmap.h"
#include "widgets/PaintBox.h"

using qivtest::Frame;
using qivtest::MakeChecker;
using qivtest::MakeGradient;
using qivtest::Settle;

namespace {

// Picking as the main window wires it: the picture windows' signals reach the
// command pairs, and picked colours reach the active window's point.
class MainPickingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        form = std::make_unique<TMainForm>();
        form->resize(1200, 900);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override {
        form->CloseAllPictures();
        form.reset();
    }

    TMDIChild* Open(const QString& name, QivBitmap bitmap) {
        TMDIChild* child = form->OpenPictureWindow(name, std::move(bitmap), 0);
        Settle();
        return child;
    }

    void Activate(TMDIChild* child) {
        // Frame returns the window's MDI subwindow, and Settle lets the activation signals be
        // handled.
        form->MdiArea()->setActiveSubWindow(Frame(child));
        Settle();
    }

    // A drag with the left button over a window's picture box.
    static void Drag(TMDIChild* child, QPoint from, QPoint to) {
        QTest::mousePress(child->PaintBox1, Qt::LeftButton, {}, from);
        QTest::mouseMove(child->PaintBox1, to);
        QTest::mouseRelease(child->PaintBox1, Qt::LeftButton, {}, to);
        Settle();
    }

    // The mean colour of picture pixels x0..x1, y0..y1 of a window.
    static QivRGB Mean(TMDIChild* child, QivPickArea area) {
        // Copy 0 of the view's ladder is the original picture, so means are taken from unscaled
        // and uncorrected pixels.
        return QivMeanColour(child->View->Ladder().Copy(0).Bitmap(), area);
    }

    std::unique_ptr<TMainForm> form;
};

// The two helpers are not each other's negation: a pair with only one part enabled fails both.
bool PairEnabled(const TVCLNotify* pair) {
    return pair->ToolButton->isEnabled() && pair->MenuItem->isEnabled();
}
bool PairDisabled(const TVCLNotify* pair) {
    return !pair->ToolButton->isEnabled() && !pair->MenuItem->isEnabled();
}

TEST_F(MainPickingTest, TheListsSelectionSwitchesThePickEditAndDeletePairs) {
    TMDIChild* child = Open(QStringLiteral("a.jpg"), MakeGradient(300, 200));
    // Rows are 33 pixels high, so y 32 falls on a separator. y 33 * 2 + 3 lands in row 2, a
    // built-in colour, which enables picking and editing but not deleting.
    QTest::mouseClick(child->colourList, Qt::LeftButton, {}, QPoint(50, 32));
    EXPECT_TRUE(PairDisabled(form->NotifySour));  // a separator selects nothing
    QTest::mouseClick(child->colourList, Qt::LeftButton, {}, QPoint(50, 33 * 2 + 3));
    for (const TVCLNotify* pair : {form->NotifySour, form->NotifyDest, form->NotifyEdit}) {
        EXPECT_TRUE(PairEnabled(pair));
    }
    EXPECT_TRUE(PairDisabled(form->NotifyDel));  // a built-in colour
    // AddColor adds and selects a user colour, which enables Delete.
    form->ToolButtonAddColorClick();
    EXPECT_TRUE(PairEnabled(form->NotifyDel));
    form->ToolButtonDest->click();
    ASSERT_TRUE(form->ToolButtonDest->isChecked());

    // A right click, even on row 0, disables all four pairs and ends the destination mode.
    QTest::mouseClick(child->colourList, Qt::RightButton, {}, QPoint(50, 10));
    for (const TVCLNotify* pair :
         {form->NotifySour, form->NotifyDest, form->NotifyEdit, form->NotifyDel}) {
        EXPECT_TRUE(PairDisabled(pair));
    }
    EXPECT_FALSE(form->ToolButtonDest->isChecked());
}

TEST_F(MainPickingTest, AClickInAnInactiveWindowsListMakesItTheActivePicture) {
    TMDIChild* a = Open(QStringLiteral("a.jpg"), MakeGradient(60, 40));
    TMDIChild* b = Open(QStringLiteral("b.jpg"), MakeGradient(40, 60));
    Activate(a);
    // Row 0 of A is selected and the source mode is on, which keeps A active when B is activated.
    QTest::mouseClick(a->colourList, Qt::LeftButton, {}, QPoint(50, 10));
    form->ToolButtonSour->click();
    Activate(b);  // picking keeps A active
    ASSERT_EQ(form->ActivePicture(), a);
    // y 33 + 10 lands in B's row 1, so B becomes the active picture with colour 1 selected.
    QTest::mouseClick(b->colourList, Qt::LeftButton, {}, QPoint(50, 33 + 10));
    EXPECT_EQ(form->ActivePicture(), b);
    EXPECT_EQ(b->Points.SelectedIndex(), 1);
    // At most one window has a selected colour.
    EXPECT_EQ(a->Points.SelectedIndex(), -1);
}

TEST_F(MainPickingTest, AClickInTheActiveWindowsListKeepsItsLeaveAction) {
    TMDIChild* a = Open(QStringLiteral("a.jpg"), MakeGradient(60, 40));
    TMDIChild* b = Open(QStringLiteral("b.jpg"), MakeGradient(40, 60));
    Activate(a);
    QTest::mouseClick(a->colourList, Qt::LeftButton, {}, QPoint(50, 10));
    // Two clicks on row 0 end with colour 0 selected.
    QTest::mouseClick(a->colourList, Qt::LeftButton, {}, QPoint(50, 10));
    ASSERT_EQ(a->Points.SelectedIndex(), 0);
    // Activating B without a pick mode makes it active and runs A's leave
    // action, which clears A's selection.
    Activate(b);
    EXPECT_EQ(form->ActivePicture(), b);
    EXPECT_EQ(a->Points.SelectedIndex(), -1);
}

TEST_F(MainPickingTest, PickingOverAnotherWindowSetsTheActiveWindowsColour) {
    TMDIChild* a = Open(QStringLiteral("a.jpg"), MakeGradient(60, 40));
    TMDIChild* b = Open(QStringLiteral("b.jpg"), MakeChecker(32, 32));
    Activate(a);
    QivPoint* point = a->Points.Add();
    form->ToolButtonSour->click();
    Activate(b);
    ASSERT_EQ(form->ActivePicture(), a);
    // At 2:1 each picture pixel covers two screen pixels.
    b->TrackBar1->setValue(10);  // 2:1
    Settle();
    Drag(b, QPoint(5, 9), QPoint(20, 30));
    // Screen 5..20 x 9..30 at 2:1 is picture 2.5..10 x 4.5..15.
    EXPECT_EQ(point->source, Mean(b, {2, 4, 10, 15}));
    // B's own list keeps only its five built-ins, with black unchanged.
    EXPECT_EQ(b->Points.Count(), 5);
    EXPECT_EQ(b->Points.Find(0)->source, (QivRGB{0, 0, 0}));
    // Not in a pick sequence: the mode stays on.
    EXPECT_TRUE(form->ToolButtonSour->isChecked());
}

TEST_F(MainPickingTest, AddColorPicksSourceThenDestinationAndReturnsToItsWindow) {
    TMDIChild* a = Open(QStringLiteral("a.jpg"), MakeGradient(60, 40));
    TMDIChild* b = Open(QStringLiteral("b.jpg"), MakeChecker(32, 32));
    Activate(a);
    form->ToolButtonAddColorClick();
    QivPoint* point = a->Points.Find(5);
    ASSERT_NE(point, nullptr);
    Activate(b);
    b->TrackBar1->setValue(10);
    Settle();
    // (A null point would mean the middle of the box to QTest.)
    Drag(b, QPoint(1, 1), QPoint(8, 8));
    EXPECT_EQ(point->source, Mean(b, {0, 0, 4, 4}));
    EXPECT_TRUE(point->pair);
    EXPECT_FALSE(form->ToolButtonSour->isChecked());
    EXPECT_TRUE(form->ToolButtonDest->isChecked());
    EXPECT_EQ(form->MdiArea()->activeSubWindow(), Frame(b));

    // Screen 40..60 by 40..50 halves to picture 20..30 by 20..25. This second pick ends the
    // sequence and reactivates A.
    Drag(b, QPoint(40, 40), QPoint(60, 50));
    EXPECT_EQ(point->destination, Mean(b, {20, 20, 30, 25}));
    EXPECT_TRUE(point->pair);
    EXPECT_FALSE(form->ToolButtonDest->isChecked());
    EXPECT_EQ(form->MdiArea()->activeSubWindow(), Frame(a));
    EXPECT_EQ(form->ActivePicture(), a);
    EXPECT_EQ(form->FocusedPicture(), a);
}

TEST_F(MainPickingTest, AddFlatColorPicksOnlyTheSource) {
    TMDIChild* a = Open(QStringLiteral("a.jpg"), MakeChecker(32, 32));
    a->TrackBar1->setValue(10);
    Settle();
    form->ToolButtonAddFixClick();
    QivPoint* point = a->Points.Find(5);
    // Screen 10..30 by 10..20 at 2:1 is picture 5..15 by 5..10. The destination copies the source,
    // the point stays flat and both modes end.
    Drag(a, QPoint(10, 10), QPoint(30, 20));
    EXPECT_EQ(point->source, Mean(a, {5, 5, 15, 10}));
    EXPECT_EQ(point->destination, point->source);
    EXPECT_FALSE(point->pair);
    EXPECT_FALSE(form->ToolButtonSour->isChecked());
    EXPECT_FALSE(form->ToolButtonDest->isChecked());
}

TEST_F(MainPickingTest, NothingIsPickedWithoutASelectedColourOrAPickMode) {
    TMDIChild* a = Open(QStringLiteral("a.jpg"), MakeChecker(32, 32));
    QivPoint* point = a->Points.Add();
    Drag(a, QPoint(1, 1), QPoint(12, 12));  // no pick mode
    // A source of (-1, -1, -1) is what an unpicked new point keeps, so an unchanged value means no
    // pick happened.
    EXPECT_EQ(point->source, (QivRGB{-1, -1, -1}));
    form->ToolButtonSour->click();
    QTest::mousePress(a->PaintBox1, Qt::LeftButton, {}, QPoint(1, 1));
    // The selection is cleared between the press and the release, so the release picks nothing and
    // the drag is over.
    a->Points.Select(-1);  // which also ends the pick mode
    QTest::mouseRelease(a->PaintBox1, Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_EQ(point->source, (QivRGB{-1, -1, -1}));
    EXPECT_FALSE(a->Dragging());
}

}  // namespace
