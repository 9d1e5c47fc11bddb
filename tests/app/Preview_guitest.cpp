/*
 * Opens a generated picture in a preview inside the main form. It then checks that the preview
 * takes exactly the picture's size and keeps its own copy of the pixels. It also checks that
 * neither its MDI subwindow nor that window's system menu lets it be resized or maximised.
 */
#include "app/Preview.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTest>

#include "GuiTestSupport.h"
#include "app/Main.h"

namespace {

TEST(TMDIPreview, IsExactlyAsLargeAsItsPictureAndCannotBeResizedOrMaximised) {
    TMainForm form;
    form.resize(900, 700);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    TMDIPreview* preview = nullptr;
    {
        const QivBitmap bitmap = qivtest::MakeGradient(123, 77);
        preview = form.OpenPreviewWindow(QStringLiteral("Result 1"), bitmap);
    }
    // The caller's bitmap is gone; the window keeps its own copy.
    QCoreApplication::processEvents();
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("Result 1"));
    EXPECT_EQ(preview->size(), QSize(123, 77));
    EXPECT_EQ(preview->Image1->geometry(), QRect(0, 0, 123, 77));
    const QImage shown = preview->Image1->pixmap().toImage();
    // For the bottom-right pixel the expected red is (122*7 + 76*3) % 256 = 1082 % 256 = 58.
    EXPECT_EQ(shown.pixelColor(122, 76), QColor((122 * 7 + 76 * 3) % 256, 255, 255));

    auto* window = qobject_cast<QMdiSubWindow*>(preview->parentWidget());
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    const QSize before = window->size();
    // A request fifty pixels larger must leave the subwindow's size as it was.
    window->resize(before + QSize(50, 50));
    EXPECT_EQ(window->size(), before);
    // Its window menu offers no way to maximise it either.
    int maximise = 0;
    for (QAction* action : window->systemMenu()->actions()) {
        // Matching "ximize" finds the action whatever the case of its first letter, and exactly
        // one such action is expected.
        if (action->text().contains(QStringLiteral("ximize"))) {
            ++maximise;
            EXPECT_FALSE(action->isVisible() && action->isEnabled());
        }
    }
    EXPECT_EQ(maximise, 1);
}

}  // namespace
