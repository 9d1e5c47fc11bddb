#include "widgets/Progr.h"

#include <gtest/gtest.h>
#include <QProgressBar>
#include <QTest>

#include "app/Main.h"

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
    EXPECT_FALSE(form->windowFlags() & Qt::WindowCloseButtonHint);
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

}  // namespace
