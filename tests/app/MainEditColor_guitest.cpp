/*
 * GUI tests for the main window's Edit color command, run on one picture window whose selected
 * colour is a user pair with source (10, 20, 30) and destination (40, 50, 60). Each dialog test
 * calls the fixture's EditColor, which registers a one-shot handler for the next modal TEditColor
 * and then runs the command. The handler answers the dialog from inside its modal loop by reading
 * its state, typing into its fields and clicking its buttons. The assertions that follow check
 * what the command wrote back into the point. Two further tests cover how long the calculation
 * thread lives and the level dialog's after picture.
 */
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "GuiTestSupport.h"
#include "app/Color.h"
#include "app/Main.h"
#include "levels/Hyst.h"
#include "levels/Thread.h"
#include "picture/ChildWin.h"
#include "picture/ColourList.h"
#include "widgets/PaintBox.h"

using qivtest::MakeGradient;
using qivtest::OnNextModal;

namespace {

// The main window with one picture window whose sixth colour, a pair, is
// selected.
class MainEditColorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        form = std::make_unique<TMainForm>();
        form->resize(1000, 800);
        form->show();
        // Mouse events and paints in the tests need a mapped window, so a failed wait stops SetUp
        // before any picture is opened.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // The bitmap is built in memory and the name only labels the window; processing events
        // lets the new window settle before points are added to it.
        child = form->OpenPictureWindow(QStringLiteral("a.bmp"), MakeGradient(40, 30), 0);
        QCoreApplication::processEvents();
        ASSERT_NE(child, nullptr);
        point = child->Points.Add();
        point->source = {10, 20, 30};
        point->destination = {40, 50, 60};
        // The Edit command works on the selected colour, so this selection is what every EditColor
        // call opens on.
        child->Points.Select(point->index);
    }
    void TearDown() override {
        // The guard is needed because TheThreadRunsFromStartToShutdown destroys the form itself,
        // which leaves it null here.
        if (form) {
            form->CloseAllPictures();
            form.reset();
        }
    }

    // Runs the Edit color command, answering the editor with answer.
    void EditColor(std::function<void(TEditColor*)> answer) {
        bool shown = false;
        // The handler has to be registered before the command runs, because the command blocks in
        // the modal dialog until the handler answers it. The ASSERT afterwards fails the test if
        // no editor was shown at all.
        OnNextModal<TEditColor>([&shown, answer](TEditColor* dialog) {
            shown = true;
            answer(dialog);
        });
        form->ToolButtonEditClick();
        ASSERT_TRUE(shown);
    }

    static void Click(TEditColor* dialog, const char* name) {
        // Buttons are found by object name, so a renamed button breaks every test that uses this
        // helper.
        dialog->findChild<QPushButton*>(QLatin1String(name))->click();
    }

    std::unique_ptr<TMainForm> form;
    TMDIChild* child = nullptr;
    QivPoint* point = nullptr;
};

TEST_F(MainEditColorTest, TheThreadRunsFromStartToShutdown) {
    ASSERT_NE(form->ThrCalc, nullptr);
    EXPECT_TRUE(form->ThrCalc->isRunning());
    // The thread ends and goes before the dialogs it delivers to.
    bool threadGone = false;
    bool threadGoneFirst = false;
    // Each flag is set from a destroyed signal. threadGoneFirst copies threadGone at the moment
    // the form's EditColor dialog is destroyed, so it is true only if the thread had already gone
    // by then.
    QObject::connect(form->ThrCalc.get(), &QObject::destroyed, [&] { threadGone = true; });
    QObject::connect(form->EditColor, &QObject::destroyed, [&] { threadGoneFirst = threadGone; });
    form->CloseAllPictures();
    // Resetting the form destroys the thread and the dialog during this call, so both flags are
    // final on the next line.
    form.reset();
    EXPECT_TRUE(threadGoneFirst);
}

TEST_F(MainEditColorTest, OpensOnTheSelectedColourAndTakesItsResultClamped) {
    EditColor([](TEditColor* dialog) {
        // OldS and OldD are the point's colours when the dialog opened, and the checked box shows
        // that the point is a pair.
        EXPECT_EQ(dialog->OldS(), (QivRGB{10, 20, 30}));
        EXPECT_EQ(dialog->OldD(), (QivRGB{40, 50, 60}));
        EXPECT_TRUE(dialog->CheckBox1->isChecked());
        // The planes come from the main window's thread.
        EXPECT_TRUE(
            QTest::qWaitFor([dialog] { return dialog->MarkerShownS() && dialog->MarkerShownD(); }));
        // An unparsable green source leads to an all-zero source, while the destination takes the
        // typed red 41 and keeps 50 and 60. Button2 applies the result, and the point stays a
        // pair.
        dialog->findChild<QLineEdit*>(QStringLiteral("EditSG"))->setText(QStringLiteral("abc"));
        dialog->findChild<QLineEdit*>(QStringLiteral("EditDR"))->setText(QStringLiteral("41"));
        Click(dialog, "Button2");
    });
    EXPECT_EQ(point->source, (QivRGB{0, 0, 0}));
    EXPECT_EQ(point->destination, (QivRGB{41, 50, 60}));
    EXPECT_TRUE(point->pair);
    // Closing the editor also leaves the Edit tool button unchecked.
    EXPECT_FALSE(form->ToolButtonEdit->isChecked());
}

TEST_F(MainEditColorTest, APairWhoseColoursEndEqualBecomesFlat) {
    EditColor([](TEditColor* dialog) {
        // After this copy both colours are (10, 20, 30), and applying them turns the pair into a
        // flat colour.
        Click(dialog, "BitBtn3");  // New destination := Old source
        Click(dialog, "Button2");
    });
    EXPECT_EQ(point->destination, (QivRGB{10, 20, 30}));
    EXPECT_FALSE(point->pair);
}

TEST_F(MainEditColorTest, CancelChangesNothing) {
    EditColor([](TEditColor* dialog) {
        dialog->CheckBox1->setChecked(false);
        dialog->findChild<QLineEdit*>(QStringLiteral("EditSR"))->setText(QStringLiteral("99"));
        // Button1 closes without applying, so neither the unchecked box nor the typed 99 reaches
        // the point.
        Click(dialog, "Button1");
    });
    EXPECT_EQ(point->source, (QivRGB{10, 20, 30}));
    EXPECT_TRUE(point->pair);
}

TEST_F(MainEditColorTest, AFlatColourOpensWithOneHalfAndADoubleClickOpensToo) {
    child->Points.Select(0);  // built-in black, a flat colour
    bool shown = false;
    OnNextModal<TEditColor>([&shown](TEditColor* dialog) {
        shown = true;
        EXPECT_FALSE(dialog->CheckBox1->isChecked());
        // The one-half layout is recognised by its width of 404.
        EXPECT_EQ(dialog->width(), 404);
        dialog->reject();
    });
    // (5, 5) lies in the list's first row, so a double click there opens the same editor on black.
    QTest::mouseDClick(child->colourList, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(shown);
}

TEST_F(MainEditColorTest, WithoutASelectedColourNothingOpens) {
    child->Points.Select(-1);
    form->ToolButtonEditClick();
    // No modal widget may be active after the command, and the tool button must not stay checked.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(form->ToolButtonEdit->isChecked());
}

TEST_F(MainEditColorTest, TheLevelDialogGetsItsAfterPictureFromTheThread) {
    QivBitmap picture = MakeGradient(60, 40);
    // The matrix is read by the dialog, so it has to outlive the wait below; it lives until the
    // end of the test.
    QivMatrix pixels(picture);
    form->Hystogram->SetSource(&pixels);
    form->Hystogram->ComputeHistograms();
    form->Hystogram->MakeBeforePicture();
    form->Hystogram->show();
    // The thread fills the after picture asynchronously. With the dialog's starting settings it
    // must end up pixel for pixel equal to the before picture.
    EXPECT_TRUE(QTest::qWaitFor([this] {
        return !form->Hystogram->AfterPicture().Empty() &&
               qivtest::SamePixels(form->Hystogram->AfterPicture(),
                                   form->Hystogram->BeforePicture());
    }));
    form->Hystogram->hide();
}

}  // namespace
