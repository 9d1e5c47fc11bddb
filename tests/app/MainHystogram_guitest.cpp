/*
 * GUI tests for the level and gamma command on a 40 by 30 gradient that has the five built-in
 * colours, one user pair at index 5 and no selection. Levels registers a one-shot handler for the
 * modal THystogram before ToolButtonHistogClick, so the handler can type into the dialog's edits
 * and press Button1 the way a user would. After the dialog closes, the tests read the picture
 * window's points and gamma edits. Moved levels turn the affected built-in colours into pairs,
 * gammas are written with two decimals, and the user colour is kept. A field that cannot be parsed
 * leaves every value unchanged.
 */
#include <gtest/gtest.h>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "GuiTestSupport.h"
#include "app/Main.h"
#include "levels/Hyst.h"
#include "picture/ChildWin.h"
#include "picture/ColourList.h"
#include "widgets/PaintBox.h"

using qivtest::MakeGradient;
using qivtest::OnNextModal;
using qivtest::OnScreen;

namespace {

// The level and gamma command on a window with one user colour, answered in
// the dialog as a user would.
class MainHystogramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        form = std::make_unique<TMainForm>();
        form->resize(1000, 800);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        child = form->OpenPictureWindow(QStringLiteral("a.bmp"), MakeGradient(40, 30), 0);
        QCoreApplication::processEvents();
        ASSERT_NE(child, nullptr);
        QivPoint* user = child->Points.Add();
        user->source = {10, 20, 30};
        user->destination = {40, 50, 60};
        // Nothing is selected, so the command starts without a target colour and the user pair at
        // index 5 must come through unchanged.
        child->Points.Select(-1);
    }
    void TearDown() override {
        form->CloseAllPictures();
        form.reset();
    }

    // The ASSERT on shown fails the test when the command opened no dialog.
    void Levels(const std::function<void(THystogram*)>& answer) {
        bool shown = false;
        OnNextModal<THystogram>([&shown, answer](THystogram* dialog) {
            shown = true;
            answer(dialog);
        });
        form->ToolButtonHistogClick();
        ASSERT_TRUE(shown);
    }

    static void Type(THystogram* dialog, const char* edit, const QString& text) {
        // An ASSERT inside this helper only returns from the helper, but it still marks the test
        // as failed.
        auto* line = dialog->findChild<QLineEdit*>(QLatin1String(edit));
        ASSERT_NE(line, nullptr) << edit;
        // Selecting all first makes the typed text replace the old value instead of being inserted
        // into it, as a keyboard user would do.
        line->selectAll();
        QTest::keyClicks(line, text);
    }
    static void Ok(THystogram* dialog) { dialog->findChild<QPushButton*>("Button1")->click(); }

    void ExpectBuiltInsUntouched() const {
        // Each built-in must still be flat and keep its constant source colour.
        for (int i = 0; i < QivPoints::kBuiltInCount; ++i) {
            const QivPoint* p = child->Points.Find(i);
            EXPECT_FALSE(p->pair) << i;
            EXPECT_EQ(p->source, QivPoints::kBuiltInColors[i]) << i;
        }
    }

    std::unique_ptr<TMainForm> form;
    TMDIChild* child = nullptr;
};

TEST_F(MainHystogramTest, IdentitySettingsOpenAndCloseWithoutChanges) {
    Levels([](THystogram* dialog) {
        // Identity settings: the red input maximum is 255 and the blue output minimum is 0.
        EXPECT_EQ(dialog->Settings().inMaxR, 255);
        EXPECT_EQ(dialog->Settings().outMinB, 0);
        Ok(dialog);
    });
    ExpectBuiltInsUntouched();
    EXPECT_EQ(child->Points.Count(), 6);
    EXPECT_EQ(child->Points.Find(5)->destination, (QivRGB{40, 50, 60}));
    EXPECT_EQ(child->EditGammaR->text(), QStringLiteral("1.00"));
}

TEST_F(MainHystogramTest, OkWritesTheLevelsIntoTheBuiltInPointsAndGammas) {
    Levels([](THystogram* dialog) {
        // An input maximum of 200 for red maps red 200 to 255. Built-ins with red 255 (red at
        // index 1 and white at index 4) therefore become pairs with source red 200. Green at index
        // 2 has red 0 and stays flat. Green gamma "2" comes back as "2.00".
        Type(dialog, "EditMaxR", QStringLiteral("200"));
        Type(dialog, "EditGammaG", QStringLiteral("2"));
        Ok(dialog);
    });
    const QivPoint* red = child->Points.Find(1);
    EXPECT_TRUE(red->pair);
    EXPECT_EQ(red->source, (QivRGB{200, 0, 0}));
    EXPECT_EQ(red->destination, (QivRGB{255, 0, 0}));
    const QivPoint* white = child->Points.Find(4);
    EXPECT_TRUE(white->pair);
    EXPECT_EQ(white->source, (QivRGB{200, 255, 255}));
    EXPECT_EQ(white->destination, (QivRGB{255, 255, 255}));
    EXPECT_FALSE(child->Points.Find(2)->pair);
    EXPECT_EQ(child->EditGammaG->text(), QStringLiteral("2.00"));
    EXPECT_EQ(child->EditGammaR->text(), QStringLiteral("1.00"));
    EXPECT_EQ(child->Points.Count(), 6);  // the user colour stays
}

TEST_F(MainHystogramTest, AfterOkTheListShowsTheBuiltInsAsPairs) {
    // Several rounds of event processing let the list finish painting before the dialog opens, and
    // again after it closes.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
    Levels([](THystogram* dialog) {
        Type(dialog, "EditMaxR", QStringLiteral("200"));
        Ok(dialog);
    });
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
    // Red is now (200, 0, 0) -> (255, 0, 0): two swatches with the arrow
    // between them, on screen as well as in a fresh paint.
    const QColor face = child->palette().color(QPalette::Button);
    // Rows are 33 pixels high, so 33 + 16 is near the middle of row 1, the red colour. x 10 falls
    // on the source swatch, x 43 on the button face between the swatches, and x 70 on the
    // destination swatch.
    const int y = 33 + 16;
    // The fresh grab and the on-screen image must both show the new pair, which catches a list
    // that paints correctly but is never refreshed on screen.
    const QImage shown[] = {child->colourList->grab().toImage(), OnScreen(child->colourList)};
    for (const QImage& list : shown) {
        EXPECT_EQ(list.pixelColor(10, y), QColor(200, 0, 0));
        EXPECT_EQ(list.pixelColor(43, y), face);
        EXPECT_EQ(list.pixelColor(70, y), QColor(255, 0, 0));
    }
}

TEST_F(MainHystogramTest, OkWithAnInvalidValueChangesNothing) {
    // A non-default blue gamma is set beforehand so the test can see that the failed OK did not
    // rewrite it.
    child->EditGammaB->setText(QStringLiteral("1.50"));
    Levels([](THystogram* dialog) {
        Type(dialog, "EditMaxR", QStringLiteral("200"));
        // One unparsable field is enough to discard the whole dialog, including the valid red
        // maximum of 200.
        Type(dialog, "EditMinG", QStringLiteral("abc"));
        Ok(dialog);
    });
    ExpectBuiltInsUntouched();
    EXPECT_EQ(child->EditGammaB->text(), QStringLiteral("1.50"));
}

}  // namespace
