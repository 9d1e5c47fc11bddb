/*
 * Tests the about box and the compiled-in pictures. The box shows bitmap 1002 at its own size with
 * the version drawn over it. It closes as accepted when its 75 x 25 button area is pressed, and it
 * ignores presses just outside that area.
 */
#include "app/About.h"

#include <gtest/gtest.h>
#include <QTest>

#include "widgets/PaintBox.h"
#include "widgets/Resources.h"

namespace {

class AboutBoxTest : public ::testing::Test {
  protected:
    // Each test needs the box on screen so that grab() and the mouse events reach a painted
    // widget; the fatal assertion ends the test if the box never appears.
    void SetUp() override {
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    }
    TAboutBox box;
};

TEST_F(AboutBoxTest, ShowsItsPicturesAndTheVersion) {
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About Qiv Color"));
    EXPECT_EQ(box.size(), QSize(264, 136));
    EXPECT_EQ(QivBitmapResource(1002).size(), QSize(264, 136));
    EXPECT_EQ(QivBitmapResource(1003).size(), QSize(75, 25));
    EXPECT_EQ(QivBitmapResource(1004).size(), QSize(75, 25));
    // The version is written in light text on the dark picture at (177, 54);
    // the same place of the bare picture has none.
    const QImage shown = box.PaintBox1->grab().toImage();
    const QImage bare = QivBitmapResource(1002);
    // Counts the pixels brighter than grey 160 in the 23 x 16 area starting at (177, 54). The bare
    // bitmap has none there, so more than 15 in the grab can only come from the drawn version
    // text.
    const auto light = [](const QImage& image) {
        int count = 0;
        for (int y = 54; y < 70; ++y) {
            for (int x = 177; x < 200; ++x) {
                count += qGray(image.pixel(x, y)) > 160 ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_EQ(light(bare), 0);
    EXPECT_GT(light(shown), 15);
}

TEST_F(AboutBoxTest, ClosesWhenTheButtonIsPressedAndReleasedAnywhere) {
    // The press at (170, 110) lies inside the button and sets Pressed; the release at (5, 5) is
    // outside it, yet it still closes the box with Accepted.
    QTest::mousePress(box.PaintBox1, Qt::LeftButton, {}, QPoint(170, 110));
    EXPECT_TRUE(box.Pressed());
    QTest::mouseRelease(box.PaintBox1, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

TEST_F(AboutBoxTest, APressBesideTheButtonDoesNothing) {
    // Just outside each edge of the 75 x 25 button at (160, 106).
    for (const QPoint p :
         {QPoint(159, 110), QPoint(235, 110), QPoint(170, 105), QPoint(170, 131)}) {
        // x 159 and 235 lie one pixel past the left and right edges (160 and 160 + 75); y 105 and
        // 131 lie one pixel past the top and bottom (106 and 106 + 25).
        QTest::mousePress(box.PaintBox1, Qt::LeftButton, {}, p);
        EXPECT_FALSE(box.Pressed()) << p.x() << "," << p.y();
        QTest::mouseRelease(box.PaintBox1, Qt::LeftButton, {}, p);
        EXPECT_TRUE(box.isVisible());
    }
    // The far corner pixel of the button still counts.
    QTest::mousePress(box.PaintBox1, Qt::LeftButton, {}, QPoint(234, 130));
    EXPECT_TRUE(box.Pressed());
}

TEST(QivResources, EveryPictureIsThere) {
    // sizes is indexed by n - 1000; number 1006 and toolbar index 13 are each one past their range
    // and must give null pictures.
    const QSize sizes[] = {{15, 15}, {11, 6}, {264, 136}, {75, 25}, {75, 25}, {11, 11}};
    for (int n = 1000; n <= 1005; ++n) {
        EXPECT_EQ(QivBitmapResource(n).size(), sizes[n - 1000]) << n;
    }
    EXPECT_TRUE(QivBitmapResource(1006).isNull());
    for (int i = 0; i <= 12; ++i) {
        EXPECT_FALSE(QivToolBarImage(i).pixmap(24, 24).isNull()) << i;
    }
    EXPECT_TRUE(QivToolBarImage(13).isNull());
    EXPECT_FALSE(QivProgramIcon().pixmap(48, 48).isNull());
    // The transparent colours are the top-left pixels.
    EXPECT_EQ(QivBitmapResource(1005).pixelColor(0, 0), QColor(255, 0, 0));
    // Pixel (5, 0) of bitmap 1001 is black while its corner is white, so the corner colour differs
    // from the drawing.
    EXPECT_EQ(QivBitmapResource(1001).pixelColor(5, 0), QColor(0, 0, 0));
    EXPECT_EQ(QivBitmapResource(1001).pixelColor(0, 0), QColor(255, 255, 255));
}

}  // namespace
