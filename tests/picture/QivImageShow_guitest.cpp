#include "picture/QivImageShow.h"

#include <gtest/gtest.h>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "../app/GuiTestSupport.h"
#include "../color/QivTestProfiles.h"
#include "app/Main.h"
#include "picture/ChildWin.h"
#include "picture/QivPictureBitmap.h"
#include "picture/QivPictureReduction.h"
#include "widgets/PaintBox.h"
#include "widgets/Progr.h"

using qivtest::MakeBitmap;
using qivtest::MakeGradient;

namespace {

// A view in a scroll box of a chosen size, as a picture window holds it.
class ViewTest : public ::testing::Test {
  protected:
    void Make(QivBitmap picture, QSize box, QivImageShow::Overlay overlay = {}) {
        scrollBox = new QScrollArea(&host);
        scrollBox->setGeometry(QRect(QPoint(0, 0), box));
        pictureBox = new TPaintBox;
        scrollBox->setWidget(pictureBox);
        navigator = new TPaintBox(&host);
        navigator->move(box.width() + 4, 0);
        view = std::make_unique<QivImageShow>(std::move(picture), pictureBox, std::move(overlay),
                                              navigator, scrollBox);
        pictureBox->OnPaint = [this](QPainter& canvas, const QRect&) {
            ++paints;
            if (view) {
                view->Paint(canvas);
            }
        };
        navigator->OnPaint = [this](QPainter& canvas, const QRect&) {
            if (view) {
                view->PaintNavigator(canvas);
            }
        };
        navigator->OnMouseDown = [this](QMouseEvent* e) { view->NavigatorMouse(e); };
        host.resize(box.width() + 140, std::max(box.height(), 140));
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        Settle();
    }

    void Settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }

    // The colour the picture box shows at (x, y) of the picture box.
    QColor Shown(int x, int y) {
        const QImage image = pictureBox->grab(QRect(x, y, 1, 1)).toImage();
        return image.pixelColor(0, 0);
    }

    QWidget host;
    QScrollArea* scrollBox = nullptr;
    TPaintBox* pictureBox = nullptr;
    TPaintBox* navigator = nullptr;
    std::unique_ptr<QivImageShow> view;
    int paints = 0;
};

TEST_F(ViewTest, FitZoomChoosesThreeToTwoForASmallPictureAndOneToOneForAHugeOne) {
    Make(MakeGradient(300, 200), QSize(503, 431));
    EXPECT_EQ(view->FitZoom(), 11);
    EXPECT_EQ(view->Zoom(), 11);
    EXPECT_EQ(pictureBox->size(), QSize(450, 300));
    // The picture alone: a 1:1-or-larger zoom needs no reduced copy.
    EXPECT_EQ(view->Ladder().Count(), 1);
}

TEST_F(ViewTest, APictureTooLargeAtOneToSixtyFourOpensAtOneToOne) {
    Make(MakeGradient(503 * 64 + 64, 8), QSize(503, 431));
    EXPECT_EQ(view->Zoom(), 12);
    EXPECT_EQ(view->ZoomedWidth(), 503 * 64 + 64);
}

TEST_F(ViewTest, SixteenToOneHasABlackGridAndEightToOneHasNone) {
    Make(MakeBitmap(8, 8, [](int, int, std::uint8_t* bgr) { bgr[0] = bgr[1] = bgr[2] = 200; }),
         QSize(300, 300));
    view->SetZoom(4);  // 16:1
    Settle();
    EXPECT_EQ(Shown(14, 3), QColor(200, 200, 200));
    EXPECT_EQ(Shown(15, 3), QColor(0, 0, 0));
    EXPECT_EQ(Shown(16, 3), QColor(200, 200, 200));
    EXPECT_EQ(Shown(3, 31), QColor(0, 0, 0));
    EXPECT_EQ(Shown(3, 30), QColor(200, 200, 200));
    view->SetZoom(6);  // 8:1
    Settle();
    for (int x = 0; x < 64; ++x) {
        EXPECT_EQ(Shown(x, 3), QColor(200, 200, 200)) << x;
    }
}

TEST_F(ViewTest, SetZoomWithTheCurrentIndexDoesNotRepaint) {
    Make(MakeGradient(120, 90), QSize(300, 300));
    const int zoom = view->Zoom();
    const int before = paints;
    view->SetZoom(zoom);
    Settle();
    EXPECT_EQ(paints, before);
    view->SetZoom(zoom + 1);
    Settle();
    EXPECT_GT(paints, before);
}

TEST_F(ViewTest, ZoomKeepsTheCentreOfTheView) {
    Make(MakeGradient(2000, 1500), QSize(400, 300));
    view->SetZoom(12);
    Settle();
    QScrollBar* h = scrollBox->horizontalScrollBar();
    QScrollBar* v = scrollBox->verticalScrollBar();
    h->setValue(700);
    v->setValue(500);
    const QSize client = scrollBox->viewport()->size();
    const double cx = (700 + client.width() / 2.0) / 2000;
    const double cy = (500 + client.height() / 2.0) / 1500;
    view->SetZoom(10);  // 2:1
    Settle();
    EXPECT_NEAR((h->value() + client.width() / 2.0) / 4000, cx, 1.0 / 4000);
    EXPECT_NEAR((v->value() + client.height() / 2.0) / 3000, cy, 1.0 / 3000);
    // Zoomed out below the view's size, the position is 0.
    view->SetZoom(20);
    Settle();
    EXPECT_EQ(h->value(), 0);
    EXPECT_EQ(v->value(), 0);
}

TEST_F(ViewTest, BelowOneToOneTheFrameIsTheMatchingCopyPixelForPixel) {
    Make(MakeGradient(640, 480), QSize(400, 300));
    view->SetZoom(14);  // 1:2, copy 2
    Settle();
    ASSERT_GE(view->Ladder().Count(), 3);
    const QivBitmap& copy = view->Ladder().Copy(2).Bitmap();
    for (const QPoint p : {QPoint(0, 0), QPoint(17, 33), QPoint(250, 200)}) {
        const std::uint8_t* bgr = copy.ScanLine(p.y()) + 3 * p.x();
        EXPECT_EQ(Shown(p.x(), p.y()), QColor(bgr[2], bgr[1], bgr[0])) << p.x() << "," << p.y();
    }
}

// Through a monitor's transform, a reduced view shows each copy pixel as
// the transform gives it, also after zooming away and back, when its tiles
// are the ones kept.
TEST_F(ViewTest, BelowOneToOneAManagedFrameIsTheCopyThroughTheTransform) {
    std::string problem;
    const auto p3 = QivIccProfile::FromBytes(qivtest::DisplayP3Profile(), problem);
    const auto wide = QivIccProfile::FromBytes(qivtest::WideMonitorProfile(), problem);
    Make(MakeGradient(640, 480), QSize(400, 300));
    view->SetDisplayTransform(
        QivColorTransform::Between(*p3, *wide, QivIntent::RelativeColorimetric));
    for (const int zoom : {14, 16, 14}) {  // copies 2, 4 and 2 again
        view->SetZoom(zoom);
        Settle();
        pictureBox->repaint();
        const QivBitmap& copy = view->Ladder().Copy(zoom - kQivZoomOneToOne).Bitmap();
        for (const QPoint p : {QPoint(0, 0), QPoint(17, 33), QPoint(150, 110)}) {
            const std::uint8_t* bgr = copy.ScanLine(p.y()) + 3 * p.x();
            std::uint32_t expected = qRgb(bgr[2], bgr[1], bgr[0]);
            view->DisplayTransform()->ApplyBgra(&expected, 1);
            EXPECT_EQ(Shown(p.x(), p.y()).rgb(), expected) << zoom << ": " << p.x() << "," << p.y();
        }
    }
}

// A large picture's copy is made on another thread: until it is there the
// view shows the picture pixel nearest the middle of each copy pixel, then
// the copy itself, pixel for pixel.
TEST_F(ViewTest, ALargePictureShowsItsPixelsAtOnceAndItsReducedCopyOnceMade) {
    // Pixels that differ from their neighbours, so that a sample is never
    // the mean of its block; 4096 x 2112 is large enough for a stand-in.
    const auto colour = [](int x, int y, std::uint8_t* bgr) {
        bgr[0] = static_cast<std::uint8_t>(x * 37 + y * 11);
        bgr[1] = static_cast<std::uint8_t>(x * 5 + y * 53);
        bgr[2] = static_cast<std::uint8_t>((x ^ y) * 3);
    };
    Make(MakeBitmap(4096, 2112, colour), QSize(400, 300));
    view->SetZoom(15);  // 1:3, copy 3, which is made from copy 1
    pictureBox->repaint();
    // The copy's making starts only once the paint is over.
    ASSERT_FALSE(view->Ladder().Has(3));
    const QImage standIn = view->Frame();
    ASSERT_FALSE(standIn.isNull());
    const auto left = scrollBox->horizontalScrollBar()->value();
    const auto top = scrollBox->verticalScrollBar()->value();
    for (const QPoint p : {QPoint(0, 0), QPoint(17, 33), QPoint(250, 200)}) {
        std::uint8_t bgr[3];
        colour((left + p.x()) * 3 + 1, (top + p.y()) * 3 + 1, bgr);
        EXPECT_EQ(standIn.pixelColor(p), QColor(bgr[2], bgr[1], bgr[0])) << p.x() << "," << p.y();
    }
    ASSERT_TRUE(QTest::qWaitFor([this] {
        QCoreApplication::processEvents();
        return view->Ladder().Has(3) && view->Ladder().Has(1) && !view->Thumbnail().Empty();
    }));
    // The navigator's thumbnail, made on the other thread too, is the one a
    // small picture's view makes at once.
    const std::int32_t side = QivImageShow::kThumbnailSide;
    const QivBitmap expected = QivReduceBlocks(view->Ladder().Copy(0).Pixels(), side, side);
    ASSERT_EQ(view->Thumbnail().Width(), expected.Width());
    ASSERT_EQ(view->Thumbnail().Height(), expected.Height());
    for (std::int32_t y = 0; y < expected.Height(); ++y) {
        ASSERT_TRUE(std::equal(expected.ScanLine(y), expected.ScanLine(y) + 3 * expected.Width(),
                               view->Thumbnail().ScanLine(y)))
            << y;
    }
    Settle();
    pictureBox->repaint();
    const QivBitmap& copy = view->Ladder().Copy(3).Bitmap();
    for (const QPoint p : {QPoint(0, 0), QPoint(17, 33), QPoint(250, 200)}) {
        const std::uint8_t* bgr = copy.ScanLine(top + p.y()) + 3 * (left + p.x());
        EXPECT_EQ(Shown(p.x(), p.y()), QColor(bgr[2], bgr[1], bgr[0])) << p.x() << "," << p.y();
    }
}

// Closing a view while its copy is made waits for the copy's thread, and
// what it made never reaches the view that takes the picture box next; one
// closed before the copy's start came round starts nothing.
class ViewClosedTest : public ViewTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ViewClosedTest, WhileItsCopyIsMadeLeavesTheNextViewAlone) {
    const bool started = GetParam();
    Make(MakeGradient(4096, 2112), QSize(400, 300));
    view->SetZoom(16);  // 1:4, copy 4
    pictureBox->repaint();
    if (started) {
        Settle();
    }
    view.reset();
    view =
        std::make_unique<QivImageShow>(MakeBitmap(40, 30,
                                                  [](int, int, std::uint8_t* bgr) {
                                                      bgr[0] = 10;
                                                      bgr[1] = 20;
                                                      bgr[2] = 30;
                                                  }),
                                       pictureBox, QivImageShow::Overlay{}, navigator, scrollBox);
    view->SetZoom(16);
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(5);
    }
    pictureBox->repaint();
    EXPECT_EQ(view->Ladder().Copy(0).Bitmap().Width(), 40);
    EXPECT_EQ(view->Ladder().Count(), 5);  // its own copy 4, nothing adopted beside it
    EXPECT_EQ(Shown(2, 2), QColor(30, 20, 10));
}

INSTANTIATE_TEST_SUITE_P(StartedOrNot, ViewClosedTest, ::testing::Bool());

TEST_F(ViewTest, TheOverlayDrawsOnACopyAndTheFrameIsKept) {
    QivViewRect seen;
    long double scale = 0;
    int calls = 0;
    QPoint mark(5, 5);
    Make(MakeGradient(100, 80), QSize(400, 300),
         [&](QivImageShow& shown, const QivViewRect& drawn, long double screenPerPicture) {
             ++calls;
             seen = drawn;
             scale = screenPerPicture;
             QPainter painter(&shown.Scratch());
             painter.fillRect(QRect(mark, QSize(1, 1)), QColor(255, 0, 0));
         });
    view->SetZoom(10);  // 2:1
    Settle();
    EXPECT_GT(calls, 0);
    EXPECT_EQ(seen, (QivViewRect{0, 0, 100, 80}));
    EXPECT_DOUBLE_EQ(static_cast<double>(scale), 2.0);
    EXPECT_EQ(Shown(5, 5), QColor(255, 0, 0));
    const std::int64_t frames = view->FramesMade();
    // Only the overlay changes: the frame is reused and the old mark is gone.
    mark = QPoint(9, 9);
    pictureBox->update();
    Settle();
    EXPECT_EQ(view->FramesMade(), frames);
    EXPECT_EQ(Shown(9, 9), QColor(255, 0, 0));
    EXPECT_NE(Shown(5, 5), QColor(255, 0, 0));
}

TEST_F(ViewTest, PositionsBecomeFractionsAndNormalisedCoordinates) {
    Make(MakeGradient(400, 200), QSize(300, 300));
    view->SetZoom(14);  // 200 x 100
    long double fx = 0;
    long double fy = 0;
    view->PointToFraction(150, 25, fx, fy);
    EXPECT_DOUBLE_EQ(static_cast<double>(fx), 0.75);
    EXPECT_DOUBLE_EQ(static_cast<double>(fy), 0.25);
    long double x = 0;
    long double y = 0;
    view->FractionToNormalised(fx, fy, x, y);
    EXPECT_DOUBLE_EQ(static_cast<double>(x), 0.5);
    EXPECT_DOUBLE_EQ(static_cast<double>(y), -0.25);
}

TEST_F(ViewTest, TheNavigatorScrollsTheViewAndIgnoresClicksBesideTheThumbnail) {
    Make(MakeGradient(1240, 930), QSize(300, 200));
    view->SetZoom(12);
    Settle();
    EXPECT_EQ(view->Thumbnail().Width(), 124);
    EXPECT_EQ(view->Thumbnail().Height(), 93);
    EXPECT_EQ(navigator->size(), QSize(128, 97));
    QScrollBar* h = scrollBox->horizontalScrollBar();
    QScrollBar* v = scrollBox->verticalScrollBar();
    QTest::mouseClick(navigator, Qt::LeftButton, {}, QPoint(1, 40));
    EXPECT_EQ(h->value(), 0);
    EXPECT_EQ(v->value(), 0);
    QTest::mouseClick(navigator, Qt::LeftButton, {}, QPoint(64, 48));
    const QSize client = scrollBox->viewport()->size();
    EXPECT_EQ(h->value(), static_cast<int>(620 - client.width() * 0.5));
    // The click lands on thumbnail row 46 of 93: picture row 460.
    EXPECT_EQ(v->value(), static_cast<int>(460 - client.height() * 0.5));
    // The red frame follows: its left edge is at h / 10 + 2.
    Settle();
    const QImage shown = navigator->grab().toImage();
    const int left = static_cast<int>(std::floor(h->value() / 10.0 + 0.5)) + 2;
    EXPECT_EQ(shown.pixelColor(left, 48), QColor(255, 0, 0));
}

TEST(QivImageShowProgress, MakingAViewShowsImagePreProcessing) {
    TMainForm form;
    form.resize(900, 700);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QStringList captions;
    const auto connection =
        QObject::connect(TProgress::Instance()->ProgressBar1, &QProgressBar::valueChanged,
                         [&captions] { captions << TProgress::Instance()->windowTitle(); });
    TMDIChild* child = form.OpenPictureWindow(QStringLiteral("a.jpg"), MakeGradient(900, 600), 0);
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(captions.contains(QStringLiteral("Image pre-processing")));
    EXPECT_FALSE(TProgress::Instance()->isVisible());
    QObject::disconnect(connection);
}

}  // namespace
