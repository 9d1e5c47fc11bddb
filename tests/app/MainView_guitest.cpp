// The picture windows' view as the main window drives it: the zoom a picture
// opens at, refitting, renders beside their source, linked views, picked
// areas and the pixel readout.

#include <gtest/gtest.h>
#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "../color/QivTestProfiles.h"
#include "GuiTestSupport.h"
#include "MainTestSupport.h"
#include "app/KeptSettings.h"
#include "app/Main.h"
#include "picture/ChildWin.h"
#include "picture/QivImageShow.h"
#include "picture/QivPickGeometry.h"
#include "picture/QivPictureBitmap.h"
#include "widgets/PaintBox.h"

using qivtest::Frame;
using qivtest::MakeChecker;
using qivtest::MakeGradient;
using qivtest::Settle;

namespace {

class MainViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        form = qivtest::MakeShownMainForm(QSize(1600, 1000));
        Settle();
    }
    void TearDown() override {
        form->CloseAllPictures();
        form.reset();
    }

    TMDIChild* Open(QivBitmap bitmap) {
        TMDIChild* child = form->OpenPictureWindow(QStringLiteral("a.jpg"), std::move(bitmap), 0);
        Settle();
        return child;
    }

    // The render of a window with the built-in colours, which the main
    // window opens beside it.
    TMDIChild* Render(TMDIChild* source) {
        form->MdiArea()->setActiveSubWindow(Frame(source));
        Settle();
        form->ToolButtonRenderClick();
        Settle();
        for (QMdiSubWindow* window : form->MdiArea()->subWindowList()) {
            auto* child = qobject_cast<TMDIChild*>(window->widget());
            if (child != nullptr && child->RenderedFrom == source) {
                return child;
            }
        }
        return nullptr;
    }

    QSize Workspace() const { return form->MdiArea()->viewport()->size(); }

    std::unique_ptr<TMainForm> form;
};

// The whole picture fits the client area at the window's zoom, and would not
// at the next larger one (unless that is above 1:1).
void ExpectLargestFittingZoom(TMDIChild* child) {
    const QSize client = child->ScrollBox1->maximumViewportSize();
    EXPECT_LE(child->View->BoxWidth(), client.width());
    EXPECT_LE(child->View->BoxHeight(), client.height());
    const int larger = child->Scale() - 1;
    if (larger >= kQivZoomOneToOne) {
        EXPECT_TRUE(QivZoomedSize(child->View->PictureWidth(), larger) > client.width() ||
                    QivZoomedSize(child->View->PictureHeight(), larger) > client.height())
            << "zoom " << larger << " would fit too";
    }
}

// A window opened fitted: the picture alone in the scroll box's client area
// (no scroll bar), and the whole window inside the workspace.
void ExpectOpenedFitted(TMDIChild* child, QSize workspace) {
    ExpectLargestFittingZoom(child);
    EXPECT_EQ(child->ScrollBox1->viewport()->size(),
              QSize(child->View->BoxWidth(), child->View->BoxHeight()));
    EXPECT_LE(Frame(child)->width(), workspace.width());
    EXPECT_LE(Frame(child)->height(), workspace.height());
}

TEST_F(MainViewTest, ALargePhotoOpensAtTheLargestZoomAtWhichItsWindowFits) {
    TMDIChild* child = Open(MakeGradient(5472, 3648));
    const int zoom = child->Scale();
    // 1:4 or 1:6 in a workspace of about 1600 x 900, where it used to be 1:16.
    EXPECT_TRUE(zoom == 16 || zoom == 17) << zoom;
    ExpectOpenedFitted(child, Workspace());
    EXPECT_TRUE(child->Fitted());
}

TEST_F(MainViewTest, ASmallPictureOpensAtOneToOne) {
    TMDIChild* child = Open(MakeGradient(300, 200));
    EXPECT_EQ(child->Scale(), kQivZoomOneToOne);
    EXPECT_EQ(child->ScrollBox1->viewport()->size(), QSize(300, 200));
    EXPECT_EQ(child->ScaleLabel->text(), QStringLiteral("1:1"));
}

TEST_F(MainViewTest, AFittedPictureRefitsWhenItsWindowIsResizedOrMaximisedUntilTheUserZooms) {
    TMDIChild* child = Open(MakeGradient(3000, 2000));
    QMdiSubWindow* frame = Frame(child);
    const int opened = child->Scale();
    frame->resize(frame->width() / 2, frame->height() / 2);
    Settle();
    EXPECT_GT(child->Scale(), opened);
    ExpectLargestFittingZoom(child);
    frame->showMaximized();
    Settle();
    EXPECT_LE(child->Scale(), opened);
    ExpectLargestFittingZoom(child);

    // The fit button's fit follows the size too; a zoom of the user's ends
    // the following.
    frame->showNormal();
    Settle();
    child->BitBtn1->click();
    const int fitted = child->Scale();
    EXPECT_EQ(child->View->FitZoom(), fitted);
    child->ZoomBy(-1);
    EXPECT_FALSE(child->Fitted());
    frame->showMaximized();
    Settle();
    EXPECT_EQ(child->Scale(), fitted - 1);
}

TEST_F(MainViewTest, TheFitButtonChoosesAZoomThatFitsTheClientAreaEdgeToEdge) {
    TMDIChild* child = Open(MakeGradient(1000, 600));
    child->SetScale(kQivZoomOneToOne - 2);  // 2:1, with scroll bars
    Settle();
    form->Fitzoom1->trigger();
    Settle();
    const QSize client = child->ScrollBox1->viewport()->size();
    EXPECT_LE(child->View->BoxWidth(), client.width());
    EXPECT_LE(child->View->BoxHeight(), client.height());
    EXPECT_FALSE(child->ScrollBox1->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(child->ScrollBox1->verticalScrollBar()->isVisible());
    // The next larger zoom does not fit.
    const int larger = child->Scale() - 1;
    EXPECT_TRUE(QivZoomedSize(1000, larger) > client.width() ||
                QivZoomedSize(600, larger) > client.height());
}

TEST_F(MainViewTest, ARenderOpensBesideItsSourceAtItsZoomAndPlace) {
    TMDIChild* source = Open(MakeGradient(1200, 900));
    source->SetScale(kQivZoomOneToOne - 1);  // 3:2, scrolls both ways
    source->SetViewCentre(QPointF(0.3, 0.6));
    Settle();
    TMDIChild* render = Render(source);
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->Scale(), source->Scale());
    EXPECT_EQ(source->Scale(), kQivZoomOneToOne - 1);
    // Within a screen pixel of where the source was.
    const double pixel = 1.0 / source->View->BoxWidth();
    EXPECT_NEAR(source->ViewCentre().x(), 0.3, 2 * pixel);
    EXPECT_NEAR(source->ViewCentre().y(), 0.6, 2 * pixel);
    EXPECT_NEAR(render->ViewCentre().x(), source->ViewCentre().x(), pixel);
    EXPECT_NEAR(render->ViewCentre().y(), source->ViewCentre().y(), pixel);
    // Side by side, half the workspace each.
    const QSize area = Workspace();
    EXPECT_EQ(Frame(source)->geometry(), QRect(0, 0, area.width() / 2, area.height()));
    EXPECT_EQ(Frame(render)->geometry(),
              QRect(area.width() / 2, 0, area.width() - area.width() / 2, area.height()));
}

// A fitted picture's render pair: each window as tall as its picture needs
// at the zoom that fits its half, never taller than the workspace, and both
// pictures whole at the same zoom. A wide picture leaves no grey band under
// it; a tall one takes the workspace's height.
TEST_F(MainViewTest, AFittedRenderPairIsAsTallAsItsPicturesNeed) {
    const struct { std::int32_t width, height; } pictures[] = {{3000, 1000}, {1500, 2400}};
    for (const auto& p : pictures) {
        SCOPED_TRACE(testing::Message() << p.width << " x " << p.height);
        TMDIChild* source = Open(MakeGradient(p.width, p.height));
        ASSERT_TRUE(source->Fitted());
        TMDIChild* render = Render(source);
        ASSERT_NE(render, nullptr);
        Settle();
        const QSize area = Workspace();
        const QRect sourceFrame = Frame(source)->geometry();
        const QRect renderFrame = Frame(render)->geometry();
        EXPECT_EQ(sourceFrame, QRect(0, 0, area.width() / 2, sourceFrame.height()));
        EXPECT_EQ(renderFrame, QRect(area.width() / 2, 0, area.width() - area.width() / 2,
                                     sourceFrame.height()));
        EXPECT_LE(sourceFrame.height(), area.height());
        EXPECT_EQ(render->Scale(), source->Scale());
        for (TMDIChild* child : {source, render}) {
            // The whole picture shows, without a scroll bar, and not a row
            // of grey under it.
            const QSize client = child->ScrollBox1->viewport()->size();
            EXPECT_LE(child->View->BoxWidth(), client.width());
            EXPECT_EQ(child->View->BoxHeight(), client.height());
            EXPECT_FALSE(child->ScrollBox1->horizontalScrollBar()->isVisible());
            EXPECT_FALSE(child->ScrollBox1->verticalScrollBar()->isVisible());
            ExpectLargestFittingZoom(child);
        }
        if (p.width > p.height) {
            EXPECT_LT(sourceFrame.height(), area.height() / 2);
        }
        form->CloseAllPictures();
        Settle();
    }
}

TEST_F(MainViewTest, WithoutRoomBesideItARenderOpensOnTopAtTheSameZoom) {
    form->resize(600, 600);
    Settle();
    TMDIChild* source = Open(MakeGradient(800, 600));
    source->SetScale(kQivZoomOneToOne);
    Settle();
    TMDIChild* render = Render(source);
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->Scale(), kQivZoomOneToOne);
    EXPECT_EQ(Frame(render)->geometry(), Frame(source)->geometry());
}

TEST_F(MainViewTest, LinkedViewsScrollAndZoomTogetherBothWays) {
    TMDIChild* source = Open(MakeGradient(1200, 900));
    source->SetScale(kQivZoomOneToOne);
    Settle();
    TMDIChild* render = Render(source);
    ASSERT_NE(render, nullptr);
    ASSERT_TRUE(form->Linkviews1->isChecked());

    // The user scrolls the source: the render follows.
    source->ScrollBox1->horizontalScrollBar()->setValue(200);
    source->ScrollBox1->verticalScrollBar()->setValue(50);
    EXPECT_EQ(render->ScrollBox1->horizontalScrollBar()->value(), 200);
    EXPECT_EQ(render->ScrollBox1->verticalScrollBar()->value(), 50);
    // And zooms the render: the source follows, centred alike.
    render->TrackBar1->setValue(kQivZoomOneToOne - 2);
    EXPECT_EQ(source->Scale(), kQivZoomOneToOne - 2);
    EXPECT_EQ(source->ScrollBox1->horizontalScrollBar()->value(),
              render->ScrollBox1->horizontalScrollBar()->value());
    EXPECT_EQ(source->ScrollBox1->verticalScrollBar()->value(),
              render->ScrollBox1->verticalScrollBar()->value());

    // Unlinked, each goes its own way.
    form->Linkviews1->trigger();
    EXPECT_FALSE(form->Linkviews1->isChecked());
    const int before = render->ScrollBox1->horizontalScrollBar()->value();
    source->ScrollBox1->horizontalScrollBar()->setValue(before + 100);
    source->ZoomBy(1);
    EXPECT_EQ(render->ScrollBox1->horizontalScrollBar()->value(), before);
    EXPECT_EQ(render->Scale(), kQivZoomOneToOne - 2);
}

// The colour a picture box shows at a point of it, as the screen has it.
QColor ShownAt(TMDIChild* child, QPoint at) {
    return child->PaintBox1->grab().toImage().pixelColor(at);
}

TEST_F(MainViewTest, TheSelectedColoursPickedAreaIsOutlinedAndAllOfThemOnRequest) {
    TMDIChild* a = Open(MakeChecker(32, 32));
    TMDIChild* b = Open(MakeChecker(32, 32));
    for (TMDIChild* child : {a, b}) {
        child->SetScale(kQivZoomOneToOne - 4);  // 4:1
    }
    form->MdiArea()->setActiveSubWindow(Frame(a));
    Settle();
    form->ToolButtonAddFixClick();
    const std::int32_t index = a->Points.Count() - 1;
    QTest::mousePress(a->PaintBox1, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(a->PaintBox1, QPoint(50, 30));
    QTest::mouseRelease(a->PaintBox1, Qt::LeftButton, {}, QPoint(50, 30));
    Settle();
    const TMDIChild::PickPlace* place = a->PickedAt(index, QivPickMode::Source);
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->window, a);
    // Outward to whole pixels: 2.5 to 12.5 across, 2.5 to 7.5 down.
    EXPECT_EQ(place->area, (QivPickArea{2, 2, 13, 8}));
    EXPECT_EQ(a->PickedAt(index, QivPickMode::Destination), nullptr);

    const QivViewRect r = QivPickOnScreen(place->area, kQivZoomSteps[a->Scale()], 0, 0);
    const QPoint left(r.left, (r.top + r.bottom) / 2);
    const QPoint bottom((r.left + r.right) / 2, r.bottom);
    const QColor yellow(255, 255, 0);
    a->Points.Select(index);
    Settle();
    EXPECT_EQ(ShownAt(a, left), yellow);
    EXPECT_EQ(ShownAt(a, bottom), yellow);
    EXPECT_EQ(ShownAt(a, left - QPoint(1, 0)), QColor(Qt::black));
    // Not selected: the picture itself.
    a->Points.Select(0);
    Settle();
    EXPECT_NE(ShownAt(a, left), yellow);
    form->Showpickedareas1->trigger();
    Settle();
    EXPECT_EQ(ShownAt(a, left), yellow);
    // The other window shows nothing of it.
    EXPECT_NE(ShownAt(b, left), yellow);
    form->Showpickedareas1->trigger();

    // A destination picked in the other window is kept with that window.
    a->Points.Select(index);
    form->ToolButtonDestClick();
    QTest::mousePress(b->PaintBox1, Qt::LeftButton, {}, QPoint(60, 60));
    QTest::mouseMove(b->PaintBox1, QPoint(90, 90));
    QTest::mouseRelease(b->PaintBox1, Qt::LeftButton, {}, QPoint(90, 90));
    Settle();
    const TMDIChild::PickPlace* destination = a->PickedAt(index, QivPickMode::Destination);
    ASSERT_NE(destination, nullptr);
    EXPECT_EQ(destination->window, b);
    EXPECT_EQ(destination->area, (QivPickArea{15, 15, 23, 23}));
    EXPECT_NE(ShownAt(a, QPoint(60, 60)), QColor(0, 255, 255));

    // One picked in this window is outlined in cyan.
    form->ToolButtonDestClick();
    QTest::mousePress(a->PaintBox1, Qt::LeftButton, {}, QPoint(60, 60));
    QTest::mouseMove(a->PaintBox1, QPoint(90, 90));
    QTest::mouseRelease(a->PaintBox1, Qt::LeftButton, {}, QPoint(90, 90));
    Settle();
    const TMDIChild::PickPlace* here = a->PickedAt(index, QivPickMode::Destination);
    ASSERT_NE(here, nullptr);
    EXPECT_EQ(here->window, a);
    const QivViewRect d = QivPickOnScreen(here->area, kQivZoomSteps[a->Scale()], 0, 0);
    EXPECT_EQ(ShownAt(a, QPoint(d.left, (d.top + d.bottom) / 2)), QColor(0, 255, 255));

    // Once the colour is changed by other means, the area no longer says
    // where it came from.
    const QivPoint* changed = a->Points.Find(index);
    a->Points.SetColours(index, {1, 2, 3}, changed->destination, changed->pair);
    Settle();
    EXPECT_EQ(a->PickedAt(index, QivPickMode::Source), nullptr);
    EXPECT_NE(ShownAt(a, left), yellow);
}

TEST_F(MainViewTest, TheStatusBarReadsThePixelUnderThePointerAndARendersSource) {
    TMDIChild* source = Open(MakeChecker(32, 32));
    source->SetScale(kQivZoomOneToOne - 2);  // 2:1
    Settle();
    QTest::mouseMove(source->PaintBox1, QPoint(11, 20));
    // Picture pixel (5, 10): red 40, green 80, blue 100.
    EXPECT_TRUE(QTest::qWaitFor(
        [source] { return source->pixelReadout->text() == QStringLiteral("R 40 G 80 B 100"); },
        2000))
        << source->pixelReadout->text().toStdString();

    TMDIChild* render = Render(source);
    ASSERT_NE(render, nullptr);
    ASSERT_EQ(render->Scale(), source->Scale());
    QTest::mouseMove(render->PaintBox1, QPoint(11, 20));
    const QivBitmap& rendered = render->View->Ladder().Copy(0).Bitmap();
    const std::uint8_t* bgr = rendered.ScanLine(10) + 3 * 5;
    const QString expected = QStringLiteral("R %1 G %2 B %3").arg(bgr[2]).arg(bgr[1]).arg(bgr[0]) +
                             QStringLiteral("    was R 40 G 80 B 100");
    EXPECT_TRUE(QTest::qWaitFor(
        [render, &expected] { return render->pixelReadout->text() == expected; }, 2000))
        << render->pixelReadout->text().toStdString();
}

TEST_F(MainViewTest, TheProfileNoteIsOnThePictureAndTheWindowTitle) {
    QivPictureCompanions companions;
    companions.iccProfile = qivtest::WideMonitorProfile("Adobe RGB (1998)");
    TMDIChild* child =
        form->OpenPictureWindow(QStringLiteral("a.jpg"), MakeGradient(40, 30), 0, companions);
    Settle();
    const QString note = QString::fromStdString(companions.ProfileNote());
    ASSERT_FALSE(note.isEmpty());
    EXPECT_EQ(child->PaintBox1->toolTip(), note);
    EXPECT_EQ(Frame(child)->toolTip(), note);
    EXPECT_EQ(child->profileNote->text(), note);
}

}  // namespace
