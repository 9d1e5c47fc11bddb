/*
 * GUI tests for the live preview as the main window wires it. SetUp turns the preview on, each
 * test opens a gradient picture and changes its colours through the list, picks, the colour editor
 * or the level dialog. The corrected picture comes from a worker asynchronously, so tests poll
 * with qWaitFor until Shows reports a match. Shows repaints the picture box synchronously and
 * compares its scratch image with Corrected, which renders the view's current frame through
 * QivRender using a fit built from the given colours. ListColours supplies the list's own colours
 * with unit gammas, and other tests build colours from a dialog's unapplied state.
 */
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QLabel>
#include <QMdiArea>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <cstring>

#include "GuiTestSupport.h"
#include "app/Color.h"
#include "app/Main.h"
#include "levels/Hyst.h"
#include "levels/QivLevelPreview.h"
#include "mapping/QivRender.h"
#include "picture/ChildWin.h"
#include "picture/QivImageShow.h"
#include "picture/QivLivePreview.h"
#include "picture/QivPictureBitmap.h"
#include "widgets/PaintBox.h"

using qivtest::Frame;
using qivtest::MakeGradient;
using qivtest::Settle;

namespace {

// Timeout in milliseconds for every qWaitFor on the worker's answer.
constexpr int kWait = 10000;

// The live preview as the main window wires it: picks, the colour editor and
// the level dialog change what the picture window shows.
class MainLivePreviewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        form = std::make_unique<TMainForm>();
        form->resize(1200, 900);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // Triggering toggles a checkable action, so it is triggered only when unchecked; this way
        // each test starts with the preview on whatever the form's initial state.
        if (!form->Livepreview1->isChecked()) {
            form->Livepreview1->trigger();
        }
    }
    void TearDown() override {
        form->CloseAllPictures();
        form.reset();
    }

    TMDIChild* Open(QivBitmap bitmap) {
        TMDIChild* child = form->OpenPictureWindow(QStringLiteral("a.jpg"), std::move(bitmap), 0);
        // Settle lets the new window lay out and paint before the test uses it.
        Settle();
        return child;
    }

    static void Drag(TMDIChild* child, QPoint from, QPoint to) {
        QTest::mousePress(child->PaintBox1, Qt::LeftButton, {}, from);
        QTest::mouseMove(child->PaintBox1, to);
        QTest::mouseRelease(child->PaintBox1, Qt::LeftButton, {}, to);
        Settle();
    }

    // The view's frame through the transform of colours, as Render maps it.
    static QImage Corrected(TMDIChild* child, const QivPreviewColours& colours) {
        // Converting to RGB32 makes each pixel one 32-bit word, so the stride is bytesPerLine
        // divided by 4. Calling the non-const bits() detaches the image from the view's frame, so
        // rendering in place only writes this copy.
        QImage frame = child->View->Frame().convertToFormat(QImage::Format_RGB32);
        auto* bits = reinterpret_cast<std::uint32_t*>(frame.bits());
        const auto stride = static_cast<std::size_t>(frame.bytesPerLine()) / 4;
        QivRender().Render32(bits, stride, bits, stride, frame.width(), frame.height(),
                             QivFit::Make(colours.controls, colours.gammas, colours.rows), 8);
        return frame;
    }

    static bool SamePixels(const QImage& a, const QImage& b) {
        // A null image never counts as a match, so an empty scratch cannot pass as a correction.
        if (a.size() != b.size() || a.isNull()) {
            return false;
        }
        for (int y = 0; y < a.height(); ++y) {
            // Only 4 * width bytes of each row are compared, which leaves out any padding at the
            // end of the scanline.
            if (std::memcmp(a.constScanLine(y), b.constScanLine(y), 4 * a.width()) != 0) {
                return false;
            }
        }
        return true;
    }

    // Whether the picture box now shows exactly colours' correction.
    static bool Shows(TMDIChild* child, const QivPreviewColours& colours) {
        // The synchronous repaint makes the scratch reflect the latest delivered answer.
        // ShowsCorrected is also required, so a picture that the correction leaves unchanged is
        // not taken for a delivered correction.
        child->PaintBox1->repaint();
        return child->ShowsCorrected() &&
               SamePixels(child->View->Scratch().convertToFormat(QImage::Format_RGB32),
                          Corrected(child, colours));
    }

    static QivPreviewColours ListColours(TMDIChild* child) {
        // Unit gammas leave only the list's points to shape the correction.
        return QivPreviewColoursOf(child->Points, {1.0L, 1.0L, 1.0L});
    }

    std::unique_ptr<TMainForm> form;
};

TEST_F(MainLivePreviewTest, APickShowsTheCorrectionInPlaceAndPicksStillReadTheOriginal) {
    TMDIChild* child = Open(MakeGradient(300, 200));
    // At 1:1 the view's frame is the picture itself, which the full-render comparison below relies
    // on.
    ASSERT_EQ(child->Scale(), kQivZoomOneToOne);
    // AddColor followed by two drags picks a source and then a destination for the new point,
    // which becomes index 5.
    form->ToolButtonAddColorClick();
    Drag(child, QPoint(10, 10), QPoint(20, 20));
    Drag(child, QPoint(200, 150), QPoint(220, 170));
    const QivPoint* point = child->Points.Find(5);
    ASSERT_NE(point, nullptr);
    ASSERT_TRUE(point->pair);
    ASSERT_NE(point->source, point->destination);
    // The destination is the original pixels' mean, whatever the view shows.
    const TMDIChild::PickPlace* place = child->PickedAt(5, QivPickMode::Destination);
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(point->destination,
              QivMeanColour(child->View->Ladder().Copy(0).Bitmap(), place->area));
    // The selected colour's picked areas are outlined over the picture.
    child->Points.Select(-1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shows(child, ListColours(child)); }, kWait));

    // At 1:1 the frame is the picture: the view shows the full render's pixels.
    const auto fit = QivFit::Make(child->Points, {1.0L, 1.0L, 1.0L});
    // The rendered buffer holds 3 bytes per pixel in blue, green, red order, which is why p[2],
    // p[1] and p[0] feed qRgb. The grid samples every 17th column and every 13th row.
    const auto rendered = QivRender().Render(child->View->Ladder().Copy(0).Pixels(), fit, 8);
    const QImage shown = child->View->Scratch().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < 200; y += 13) {
        for (int x = 0; x < 300; x += 17) {
            const std::uint8_t* p = rendered->ScanLine(y) + 3 * x;
            ASSERT_EQ(shown.pixel(x, y), qRgb(p[2], p[1], p[0])) << x << "," << y;
        }
    }
    // The readout gives the picture's value and what the correction makes of it.
    QTest::mouseMove(child->PaintBox1, QPoint(50, 60));
    // The readout's expected values are built the same way: the original's bytes at (50, 60) are
    // reordered to red, green, blue and sent through the same fit.
    const std::uint8_t* in = child->View->Ladder().Copy(0).Bitmap().ScanLine(60) + 3 * 50;
    const QivRGB out = fit->Map({in[2], in[1], in[0]});
    EXPECT_EQ(child->PixelReadout(), QStringLiteral("R %1 G %2 B %3    becomes R %4 G %5 B %6")
                                         .arg(in[2])
                                         .arg(in[1])
                                         .arg(in[0])
                                         .arg(out[0])
                                         .arg(out[1])
                                         .arg(out[2]));
    // Held backslash shows the original.
    QTest::keyPress(child, Qt::Key_Backslash);
    child->PaintBox1->repaint();
    EXPECT_FALSE(child->ShowsCorrected());
    EXPECT_TRUE(SamePixels(child->View->Scratch(), child->View->Frame()));
    QTest::keyRelease(child, Qt::Key_Backslash);
    EXPECT_TRUE(Shows(child, ListColours(child)));
}

// A burst of changes made at once shows only the last.
TEST_F(MainLivePreviewTest, OnlyTheLastOfABurstOfChangesIsShown) {
    TMDIChild* child = Open(MakeGradient(320, 240));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shows(child, ListColours(child)); }, kWait));
    // The spy starts after the first correction is shown, so it counts only what the burst
    // produces.
    QSignalSpy shown(child, &TMDIChild::PreviewShown);
    QivPoint* point = child->Points.Add();
    point->source = {120, 60, 40};
    for (int i = 0; i < 12; ++i) {
        // All twelve changes are made without processing events in between; the last one sets
        // destination (208, 60, 84).
        child->Points.SetColours(point->index, {120, 60, 40}, {120 + 8 * i, 60, 40 + 4 * i}, true);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shows(child, ListColours(child)); }, kWait));
    // The extra 100 ms catches any late answers from earlier changes in the burst, so exactly one
    // emission proves the earlier ones were dropped.
    QTest::qWait(100);
    EXPECT_EQ(shown.count(), 1);
}

TEST_F(MainLivePreviewTest, AListThatCannotBeFittedShowsTheOriginalAndWhy) {
    TMDIChild* child = Open(MakeGradient(200, 100));
    QivPoint* point = child->Points.Add();
    // The built-in black's source.
    child->Points.SetColours(point->index, {0, 0, 0}, {40, 40, 40}, true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !child->PreviewProblem().isEmpty(); }, kWait));
    EXPECT_EQ(child->PreviewProblem(),
              QStringLiteral("Showing the original: colors 1 and 6 in the list have the same "
                             "source"));
    child->PaintBox1->repaint();
    EXPECT_FALSE(child->ShowsCorrected());
    EXPECT_TRUE(SamePixels(child->View->Scratch(), child->View->Frame()));
    // Mending the list brings the correction back and clears the reason.
    child->Points.SetColours(point->index, {9, 9, 9}, {40, 40, 40}, true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shows(child, ListColours(child)); }, kWait));
    EXPECT_TRUE(child->PreviewProblem().isEmpty());
}

TEST_F(MainLivePreviewTest, TheColourEditorsScrollBarShowsOnThePictureWhileItMoves) {
    TMDIChild* child = Open(MakeGradient(300, 200));
    QivPoint* point = child->Points.Add();
    // Source and destination start out equal, so any visible change has to come from the editor's
    // scroll bar.
    child->Points.SetColours(point->index, {150, 100, 60}, {150, 100, 60}, true);
    bool seen = false;
    bool back = false;
    qivtest::OnNextModal<TEditColor>([&](TEditColor* editor) {
        // Moving the destination red scroll bar to 250 changes NewD without closing the dialog.
        editor->findChild<QScrollBar*>(QStringLiteral("ScrollBarDR"))->setValue(250);
        // Not taken yet: the list is as it was, the picture shows the edit.
        const QivPreviewColours edited =
            QivEditedPreviewColours(child->Points, {1.0L, 1.0L, 1.0L}, 5, editor->NewS(),
                                    editor->NewD(), editor->CheckBox1->isChecked());
        EXPECT_NE(editor->NewD(), (QivRGB{150, 100, 60}));
        seen = QTest::qWaitFor([&] { return Shows(child, edited); }, kWait);
        editor->reject();
    });
    form->ToolButtonEditClick();
    EXPECT_TRUE(seen);
    // Cancelled: back to the list.
    back = QTest::qWaitFor([&] { return Shows(child, ListColours(child)); }, kWait);
    EXPECT_TRUE(back);
    // Rejecting the editor leaves the stored destination as it was before.
    EXPECT_EQ(child->Points.Find(5)->destination, (QivRGB{150, 100, 60}));
}

TEST_F(MainLivePreviewTest, ALevelMarkerDraggedShowsOnThePictureBeforeItIsLetGo) {
    TMDIChild* child = Open(MakeGradient(300, 200));
    bool seen = false;
    qivtest::OnNextModal<THystogram>([&](THystogram* dialog) {
        auto* box = dialog->findChild<TPaintBox*>(QStringLiteral("PaintBoxRGB"));
        ASSERT_NE(box, nullptr);
        // The press at x 256 grabs a red input marker, and the move to x 200 drags it without
        // releasing. The resulting inMaxR below 255 shows the marker moved.
        QTest::mousePress(box, Qt::LeftButton, {}, QPoint(256, 60));
        QTest::mouseMove(box, QPoint(200, 60));
        const LevelSettings settings = dialog->Settings();
        EXPECT_LT(settings.inMaxR, 255);
        // The expected preview comes from the level controls alone, with no rows from the list,
        // plus the dialog's three gammas.
        const QivPreviewColours levels{
            QivLevelControls(settings), {}, {settings.gammaR, settings.gammaG, settings.gammaB}};
        seen = QTest::qWaitFor([&] { return Shows(child, levels); }, kWait);
        QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(200, 60));
        dialog->findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    });
    form->ToolButtonHistogClick();
    EXPECT_TRUE(seen);
    // After the dialog closes, the preview goes back to the list's colours.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shows(child, ListColours(child)); }, kWait));
}

// The split view: the original left of the divider, the correction right of
// it; dragging the divider moves the border.
TEST_F(MainLivePreviewTest, CompareSplitsTheViewAtADividerTheUserDrags) {
    TMDIChild* child = Open(MakeGradient(300, 200));
    QivPoint* point = child->Points.Add();
    child->Points.SetColours(point->index, {150, 100, 60}, {30, 200, 90}, true);
    // Compare1 is a toggle, so the second trigger at the end turns the split view off again.
    form->Compare1->trigger();
    ASSERT_TRUE(child->Compare());
    EXPECT_TRUE(QTest::qWaitFor([&] { return child->ShowsCorrected(); }, kWait));
    const QImage corrected = Corrected(child, ListColours(child));
    // Pixels 5 columns left of the border must match the original frame and 5 columns right must
    // match the correction, checked every 20 rows.
    const auto showsSplitAt = [&](int border) {
        child->PaintBox1->repaint();
        const QImage shown = child->View->Scratch().convertToFormat(QImage::Format_RGB32);
        const QImage& frame = child->View->Frame();
        // Away from the divider's two lines.
        for (int y = 0; y < 200; y += 20) {
            if (shown.pixel(border - 5, y) != frame.pixel(border - 5, y) ||
                shown.pixel(border + 5, y) != corrected.pixel(border + 5, y)) {
                return false;
            }
        }
        return true;
    };
    // The divider's starting position is read from the view, not computed by the test.
    const int middle = static_cast<int>(child->View->DividerBoxX());
    EXPECT_TRUE(showsSplitAt(middle));
    QTest::mousePress(child->PaintBox1, Qt::LeftButton, {}, QPoint(middle, 50));
    QTest::mouseMove(child->PaintBox1, QPoint(80, 50));
    QTest::mouseRelease(child->PaintBox1, Qt::LeftButton, {}, QPoint(80, 50));
    // The divider follows the drag to within one pixel.
    EXPECT_NEAR(child->View->DividerBoxX(), 80.0, 1.0);
    EXPECT_TRUE(showsSplitAt(80));
    // Dragging the divider picked nothing.
    EXPECT_EQ(child->Points.Count(), 6);
    form->Compare1->trigger();
}

}  // namespace

namespace {

// Scrolled, the view shows the correction it has where the old and the new
// frame overlap, and the original only in the strip newly in view, until the
// new frame's correction comes.
TEST_F(MainLivePreviewTest, ScrollingKeepsTheCorrectionWhereTheFramesOverlap) {
    // A 1600 by 1200 picture at 1:1 is larger than the window, so the view has a horizontal scroll
    // range; the maximum above 40 keeps the +30 step inside it.
    TMDIChild* child = Open(MakeGradient(1600, 1200));
    child->SetScale(kQivZoomOneToOne);
    Settle();
    QivPoint* point = child->Points.Add();
    child->Points.SetColours(point->index, {150, 100, 60}, {30, 200, 90}, true);
    child->Points.Select(-1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shows(child, ListColours(child)); }, kWait));
    QScrollBar* bar = child->ScrollBox1->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 40);
    bar->setValue(bar->value() + 30);
    // Painted before the worker's answer can arrive: no events in between.
    child->PaintBox1->repaint();
    EXPECT_FALSE(child->ShowsCorrected());
    const QImage shown = child->View->Scratch().convertToFormat(QImage::Format_RGB32);
    const QImage corrected = Corrected(child, ListColours(child));
    const QImage& frame = child->View->Frame();
    // The strip newly in view is 30 scroll units times the view's ratio, rounded. At ratio 1 that
    // means the rightmost 30 columns show the frame and every column to their left shows the
    // correction carried over from the old frame.
    const int shift = static_cast<int>(std::lround(30 * child->View->Ratio()));
    for (int y = 0; y < shown.height(); y += 7) {
        for (int x = 0; x < shown.width(); x += 5) {
            const bool fresh = x >= shown.width() - shift;
            ASSERT_EQ(shown.pixel(x, y), fresh ? frame.pixel(x, y) : corrected.pixel(x, y))
                << x << "," << y;
        }
    }
    // Once the worker answers, the whole frame shows the correction.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shows(child, ListColours(child)); }, kWait));
}

}  // namespace

namespace {

// Turned off, the window shows its picture as it is, even when an answer
// was on its way; turned on again, the correction comes back.
TEST_F(MainLivePreviewTest, TurnedOffTheWindowShowsThePictureAsItIs) {
    TMDIChild* child = Open(MakeGradient(300, 200));
    QivPoint* point = child->Points.Add();
    child->Points.SetColours(point->index, {150, 100, 60}, {30, 200, 90}, true);
    child->Points.Select(-1);
    // The trigger turns the preview off, and the window's LivePreview flag follows the action.
    form->Livepreview1->trigger();
    ASSERT_FALSE(form->Livepreview1->isChecked());
    EXPECT_FALSE(child->LivePreview());
    // Waiting 300 ms gives any answer already in flight time to arrive; the window must still show
    // its frame unchanged.
    QTest::qWait(300);
    child->PaintBox1->repaint();
    EXPECT_FALSE(child->ShowsCorrected());
    EXPECT_TRUE(SamePixels(child->View->Scratch(), child->View->Frame()));
    form->Livepreview1->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shows(child, ListColours(child)); }, kWait));
}

}  // namespace
