// "1:1" is one picture pixel per device pixel. These tests hold at any device
// pixel ratio; CTest runs them a second time with QT_SCALE_FACTOR=2, where
// they check a high-density display.

#include <gtest/gtest.h>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollArea>
#include <QTest>

#include "../app/GuiTestSupport.h"
#include "app/Main.h"
#include "app/Preview.h"
#include "picture/ChildWin.h"
#include "picture/QivImageShow.h"
#include "picture/QivPictureBitmap.h"
#include "widgets/PaintBox.h"

using qivtest::MakeChecker;
using qivtest::MakeGradient;
using qivtest::Settle;

namespace {

// The ratio the run asked for: QT_SCALE_FACTOR, else 1.
double RequestedRatio() {
    bool ok = false;
    const double factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    return ok ? factor : 1.0;
}

// Whether the device pixels of shown from origin on are the picture's,
// each picture pixel scale x scale device pixels.
::testing::AssertionResult ShowsPicture(const QImage& shown, const QivBitmap& picture,
                                        QPoint origin = {0, 0}, int scale = 1) {
    if (shown.width() < origin.x() + picture.Width() * scale ||
        shown.height() < origin.y() + picture.Height() * scale) {
        return ::testing::AssertionFailure()
               << "shown " << shown.width() << "x" << shown.height() << " is too small";
    }
    for (int y = 0; y < picture.Height() * scale; ++y) {
        for (int x = 0; x < picture.Width() * scale; ++x) {
            const std::uint8_t* bgr = picture.ScanLine(y / scale) + 3 * (x / scale);
            const QColor want(bgr[2], bgr[1], bgr[0]);
            const QColor got = shown.pixelColor(origin.x() + x, origin.y() + y);
            if (got != want) {
                return ::testing::AssertionFailure()
                       << "device pixel (" << x << ", " << y << ") is " << got.name().toStdString()
                       << ", the picture has " << want.name().toStdString();
            }
        }
    }
    return ::testing::AssertionSuccess();
}

class DevicePixels : public ::testing::Test {
  protected:
    void SetUp() override {
        area.resize(900, 700);
        area.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    }
    void TearDown() override { area.closeAllSubWindows(); }

    TMDIChild* Open(QivBitmap bitmap) {
        auto* child = new TMDIChild(std::move(bitmap));
        child->PickMode = [this] { return pickMode; };
        QObject::connect(child, &TMDIChild::PickFinished,
                         [this](const QivRGB&, const QivPickArea& area) { picks.push_back(area); });
        QMdiSubWindow* window = area.addSubWindow(child);
        window->setAttribute(Qt::WA_DeleteOnClose);
        child->FitToWorkspace(area.viewport()->size());
        window->resize(window->sizeHint().boundedTo(area.viewport()->size()));
        window->show();
        Settle();
        return child;
    }

    QMdiArea area;
    QivPickMode pickMode = QivPickMode::None;
    std::vector<QivPickArea> picks;
};

TEST_F(DevicePixels, OneToOneShowsOnePicturePixelPerDevicePixel) {
    TMDIChild* child = Open(MakeChecker(64, 48));
    const qreal ratio = child->devicePixelRatioF();
    ASSERT_DOUBLE_EQ(ratio, RequestedRatio());
    ASSERT_EQ(child->Scale(), kQivZoomOneToOne);
    // The picture box is the picture's device size in logical pixels.
    EXPECT_EQ(child->PaintBox1->size(),
              QSize(QivLogicalExtent(64, ratio), QivLogicalExtent(48, ratio)));
    const QivBitmap& picture = child->View->Ladder().Copy(0).Bitmap();
    EXPECT_TRUE(ShowsPicture(child->PaintBox1->grab().toImage(), picture));
    // 2:1 is two device pixels per picture pixel, not two logical ones.
    child->SetScale(kQivZoomOneToOne - 2);
    Settle();
    EXPECT_EQ(child->PaintBox1->width(), QivLogicalExtent(128, ratio));
    EXPECT_TRUE(ShowsPicture(child->PaintBox1->grab().toImage(), picture, {0, 0}, 2));
}

TEST_F(DevicePixels, PointerPositionsAndPicksCountDevicePixels) {
    TMDIChild* child = Open(MakeChecker(64, 48));
    const qreal ratio = child->devicePixelRatioF();
    std::int32_t x = 0;
    std::int32_t y = 0;
    ASSERT_TRUE(child->View->PixelAt(5, 7, x, y));
    EXPECT_EQ(x, static_cast<int>(5 * ratio));
    EXPECT_EQ(y, static_cast<int>(7 * ratio));
    EXPECT_FALSE(child->View->PixelAt(64 / ratio, 0, x, y));

    pickMode = QivPickMode::Source;
    QTest::mousePress(child->PaintBox1, Qt::LeftButton, {}, QPoint(2, 3));
    QTest::mouseMove(child->PaintBox1, QPoint(10, 9));
    QTest::mouseRelease(child->PaintBox1, Qt::LeftButton, {}, QPoint(10, 9));
    Settle();
    ASSERT_EQ(picks.size(), 1u);
    const auto at = [ratio](int logical) { return static_cast<int>(logical * ratio); };
    EXPECT_EQ(picks.back(), (QivPickArea{at(2), at(3), at(10), at(9)}));
}

TEST_F(DevicePixels, TheNavigatorThumbnailIsDrawnAtTheDeviceResolution) {
    TMDIChild* child = Open(MakeGradient(600, 400));
    const qreal ratio = child->devicePixelRatioF();
    const QivBitmap& thumbnail = child->View->Thumbnail();
    // Made for the navigator's device pixels, not its logical ones.
    EXPECT_LE(thumbnail.Width(), QivDeviceExtent(QivImageShow::kThumbnailSide, ratio));
    EXPECT_GT(thumbnail.Width(), QivDeviceExtent(QivImageShow::kThumbnailSide, ratio) / 2);
    EXPECT_EQ(child->PaintBox3->width(), QivLogicalExtent(thumbnail.Width(), ratio) + 4);
    const QImage shown = child->PaintBox3->grab().toImage();
    ASSERT_EQ(shown.width(), QivDeviceExtent(child->PaintBox3->width(), ratio));
    // The red frame runs round the whole thumbnail of a picture in full view;
    // inside it, the thumbnail's own pixels.
    const QivNavigatorLayout origin =
        QivNavigatorOrigin(shown.width(), shown.height(), thumbnail.Width(), thumbnail.Height());
    // The frame's lines are as wide as a logical pixel and may lie a few
    // device pixels inside the thumbnail's edge.
    const int edge = 3 * static_cast<int>(ratio);
    QivBitmap inside(thumbnail.Width() - 2 * edge, thumbnail.Height() - 2 * edge);
    for (int row = 0; row < inside.Height(); ++row) {
        std::memcpy(inside.ScanLine(row), thumbnail.ScanLine(row + edge) + 3 * edge,
                    3 * static_cast<std::size_t>(inside.Width()));
    }
    EXPECT_TRUE(ShowsPicture(shown, inside, {origin.x0 + edge, origin.y0 + edge}));
    EXPECT_EQ(shown.pixelColor(origin.x0, origin.y0 + thumbnail.Height() / 2), QColor(255, 0, 0));
}

TEST(DevicePixelsPreview, APreviewShowsItsPicturePixelForPixel) {
    TMainForm form;
    form.resize(900, 700);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QivBitmap bitmap = MakeGradient(124, 78);
    TMDIPreview* preview = form.OpenPreviewWindow(QStringLiteral("Result 1"), bitmap);
    Settle();
    const qreal ratio = preview->devicePixelRatioF();
    EXPECT_EQ(preview->size(), QSize(QivLogicalExtent(124, ratio), QivLogicalExtent(78, ratio)));
    EXPECT_TRUE(ShowsPicture(preview->Image1->grab().toImage(), bitmap));
    form.CloseAllPictures();
}

}  // namespace
