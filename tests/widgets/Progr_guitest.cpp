#include "widgets/Progr.h"

#include <gtest/gtest.h>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "../app/GuiTestSupport.h"
#include "app/Main.h"

using qivtest::OnScreen;

namespace {

TEST(QivProgressPlacement, CentresOverTheMainWindowRoundingDown) {
    EXPECT_EQ(QivProgressPlacement(1000, 700, 0, 0, 276, 58), QPoint(362, 321));
    EXPECT_EQ(QivProgressPlacement(1001, 701, 10, 20, 276, 58), QPoint(372, 341));
    // A main window narrower than the progress window: the division rounds
    // down, also below zero.
    EXPECT_EQ(QivProgressPlacement(275, 57, 0, 0, 276, 58), QPoint(-1, -1));
}

TEST(TProgress, IsOneFixedWindowWithASmoothBar) {
    TProgress* form = TProgress::Instance();
    EXPECT_EQ(form, TProgress::Instance());
    EXPECT_EQ(form->size(), QSize(270, 31));
    EXPECT_EQ(form->ProgressBar1->geometry(), QRect(8, 8, 256, 16));
    // A tool window with a title and no button.
    EXPECT_EQ(form->windowType(), Qt::Tool);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowTitleHint);
    EXPECT_TRUE(form->windowFlags() & Qt::CustomizeWindowHint);
    EXPECT_FALSE(form->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint |
                                        Qt::WindowSystemMenuHint));
}

// The filled part of the bar and the empty part differ along its middle row.
void ExpectBarFilledTo(const QImage& window, int position, int maximum, const char* what) {
    const int y = 16;
    const int filledX = 8 + 256 * position / maximum / 2;
    const int emptyX = 8 + 256 * (maximum + position) / maximum / 2;
    EXPECT_NE(window.pixel(filledX, y), window.pixel(emptyX, y)) << what;
    EXPECT_EQ(window.pixel(emptyX, y), window.pixel(emptyX + 8, y)) << what;
}

// The long steps block the GUI thread, so the window must be on screen and
// painted when the scope opens and after every step, without the event
// loop's help.
TEST(QivProgress, IsPaintedOnScreenWhenItOpensAndAtEveryStep) {
    TMainForm main;
    main.setGeometry(100, 100, 900, 700);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    TProgress* form = TProgress::Instance();
    QivProgress scope(384, QStringLiteral("Rendering"));
    ASSERT_TRUE(form->IsOnScreen());
    for (const int position : {96, 288}) {
        QivProgress::SetPosition(position);
        const QImage shown = OnScreen(form);
        ExpectBarFilledTo(shown, position, 384, "on screen");
        const QImage painted = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ExpectBarFilledTo(painted, position, 384, "painted");
        EXPECT_EQ(shown, painted) << position;
    }
    // The user cannot close it; its scope does.
    form->close();
    EXPECT_TRUE(form->isVisible());
}

TEST(QivProgress, AScopeShowsTheWindowWhileItLives) {
    TMainForm main;
    main.setGeometry(100, 100, 900, 700);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    TProgress* form = TProgress::Instance();
    {
        QivProgress scope(256, QStringLiteral("Opening JPEG file"));
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Opening JPEG file"));
        EXPECT_EQ(QivProgress::Maximum(), 256);
        EXPECT_EQ(form->ProgressBar1->value(), 0);
        // A reader at 50 percent.
        QivProgress::SetPercent(50);
        EXPECT_EQ(form->ProgressBar1->value(), 128);
        QivProgress::SetPosition(200);
        EXPECT_EQ(form->ProgressBar1->value(), 200);
        // It sits over the main window.
        EXPECT_TRUE(main.frameGeometry().contains(form->frameGeometry().center()));
    }
    EXPECT_FALSE(form->isVisible());
    {
        QivProgress scope(384, QStringLiteral("Rendering"));
        EXPECT_EQ(form->ProgressBar1->value(), 0);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Rendering"));
    }
}

// Reading and rendering offer Cancel under the bar; the other steps keep the
// plain window. A press is seen only by the scope it was made in.
TEST(QivProgress, ACancellableScopeShowsCancelAndHearsIt) {
    TMainForm main;
    main.setGeometry(100, 100, 900, 700);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    TProgress* form = TProgress::Instance();
    for (const bool escape : {false, true}) {
        QivProgress scope(256, QStringLiteral("Opening JPEG file"), true);
        ASSERT_TRUE(form->ButtonCancel->isVisible());
        EXPECT_EQ(form->width(), 270);
        EXPECT_GE(form->ButtonCancel->geometry().top(), form->ProgressBar1->geometry().bottom());
        EXPECT_TRUE(form->rect().contains(form->ButtonCancel->geometry()));
        EXPECT_FALSE(QivProgress::Cancelled());
        if (escape) {
            QTest::keyClick(&main, Qt::Key_Escape);
        } else {
            QTest::mouseClick(form->ButtonCancel, Qt::LeftButton);
        }
        EXPECT_TRUE(QivProgress::Cancelled()) << escape;
        EXPECT_TRUE(form->isVisible());
    }
    EXPECT_FALSE(form->isVisible());
    QivProgress plain(100, QStringLiteral("Image scaling"));
    EXPECT_FALSE(form->ButtonCancel->isVisible());
    EXPECT_EQ(form->size(), QSize(270, 31));
    QTest::keyClick(&main, Qt::Key_Escape);
    EXPECT_FALSE(QivProgress::Cancelled());
}

}  // namespace
