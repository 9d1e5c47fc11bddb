/*
 * GUI tests for the colour chart calibration dialog, opened on a main form whose picture window
 * shows a synthetic chart. OnNextModal registers a callback that runs while the next modal dialog
 * of that type is open, and triggering the menu action then opens the dialog; the callback must
 * therefore be registered before the trigger. The first test drags the four handles onto the
 * chart's corners and checks several things: the live preview in the picture window, the table,
 * the CSV export and the filter buttons. It then accepts the dialog and checks that the pairs were
 * added to the window's point list in one undo step. The second test checks that cancelling adds
 * nothing.
 */
#include "chart/ChartDialog.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QUndoStack>
#include <cstring>

#include "../app/GuiTestSupport.h"
#include "../app/MainTestSupport.h"
#include "app/WindowHistory.h"
#include "chart/ChartView.h"
#include "chart/QivSyntheticChart.h"
#include "mapping/QivRender.h"
#include "picture/ChildWin.h"
#include "picture/QivImageShow.h"
#include "picture/QivLivePreview.h"
#include "widgets/PaintBox.h"

namespace {

using qivtest::TempFolder;

// plan.handles holds the four picture points that the test later drags the view's handles onto,
// and it is the same plan the picture is drawn from.
QivSyntheticChartPlan Chart() {
    QivSyntheticChartPlan plan;
    plan.width = 330;
    plan.height = 240;
    // Mirrored, a little in perspective.
    plan.handles = {{{280, 40}, {45, 50}, {290, 200}, {40, 190}}};
    // Each row of the mix sums to 1: 0.9 + 0.1 + 0.0, 0.05 + 0.9 + 0.05 and 0.0 + 0.1 + 0.9.
    plan.distortion.mix = {{{0.9L, 0.1L, 0.0L}, {0.05L, 0.9L, 0.05L}, {0.0L, 0.1L, 0.9L}}};
    plan.distortion.cast = {0.92L, 0.86L, 0.72L};
    plan.distortion.gamma = {0.9L, 1.1L, 1.2L};
    plan.distortion.noise = 1.5L;
    return plan;
}

// Drags a handle of the view from where it is drawn to where the picture
// point target is drawn, as a mouse would, in a few steps.
void Drag(TChartView* view, std::size_t handle, const QivPlanePoint& target) {
    // toPoint rounds widget positions to whole pixels, which is why the checks after dragging
    // allow a difference of one pixel.
    const QPoint from = view->ToWidget(view->Handles()[handle]).toPoint();
    const QPoint to = view->ToWidget(target).toPoint();
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    // The four moves land at quarter steps of the way; for example, from (0, 0) to (40, 20) they
    // land at (10, 5), (20, 10), (30, 15) and (40, 20).
    for (int step = 1; step <= 4; ++step) {
        QTest::mouseMove(view, from + (to - from) * step / 4);
    }
    QTest::mouseRelease(view, Qt::LeftButton, {}, to);
}

TEST(ChartDialog, DraggedHandlesSampleTheChartAndOkAddsThePairsInOneUndoStep) {
    auto form = qivtest::MakeShownMainForm();
    const QivSyntheticChartPlan plan = Chart();
    TMDIChild* child =
        form->OpenPictureWindow(QStringLiteral("chart.bmp"), QivDrawSyntheticChart(plan), 0);
    qivtest::Settle();
    // New points are expected at the indices from before onwards.
    const std::int32_t before = child->Points.Count();
    TempFolder folder;
    const QString csv = QString::fromStdString(folder / "report.csv");

    QivChartReport seen;
    std::vector<QivControlColor> pairs;
    QString summary;
    // The dialog is modal, so trigger does not return until it closes, and every check on the open
    // dialog has to run inside this callback.
    qivtest::OnNextModal<TChartDialog>([&](TChartDialog* dialog) {
        TChartView* view = dialog->View();
        // Before the handles are placed the grid lies across the frame.
        EXPECT_LT(dialog->Report().Pairs().size(), 24u);
        for (std::size_t i = 0; i < 4; ++i) {
            Drag(view, i, plan.handles[i]);
        }
        for (std::size_t i = 0; i < 4; ++i) {
            // Within the widget's pixel of the target.
            const QPointF at = view->ToWidget(view->Handles()[i]);
            const QPointF target = view->ToWidget(plan.handles[i]);
            EXPECT_LE(std::abs(at.x() - target.x()), 1.0);
            EXPECT_LE(std::abs(at.y() - target.y()), 1.0);
        }
        // The picture window shows the calibration while the dialog is open.
        QivPreviewColours colours = QivPreviewColoursOf(child->Points, {1.0L, 1.0L, 1.0L});
        for (const QivControlColor& pair : dialog->Pairs()) {
            colours.controls.push_back(pair);
            colours.rows.push_back(static_cast<std::int32_t>(colours.rows.size()) + 1);
        }
        const auto fit = QivFit::Make(colours.controls, colours.gammas);
        // This retries for up to 10000 ms: each try repaints the window, renders the frame with
        // the expected fit in place, and compares the result with what the window shows.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                child->PaintBox1->repaint();
                QImage expected = child->View->Frame().convertToFormat(QImage::Format_RGB32);
                auto* bits = reinterpret_cast<std::uint32_t*>(expected.bits());
                const auto stride = static_cast<std::size_t>(expected.bytesPerLine()) / 4;
                QivRender().Render32(bits, stride, bits, stride, expected.width(),
                                     expected.height(), fit, 8);
                const QImage shown = child->View->Scratch().convertToFormat(QImage::Format_RGB32);
                // The comparison fails until the window shows the corrected picture at the same
                // size; after that, every row must match byte for byte.
                if (!child->ShowsCorrected() || shown.size() != expected.size()) {
                    return false;
                }
                for (int y = 0; y < shown.height(); ++y) {
                    // Only 4 bytes times the width are compared on each row, so any padding past
                    // the last pixel is ignored.
                    if (std::memcmp(shown.constScanLine(y), expected.constScanLine(y),
                                    4 * static_cast<std::size_t>(shown.width())) != 0) {
                        return false;
                    }
                }
                return true;
            },
            10000));
        // These are copied out so that the checks made after the dialog closes still have them.
        seen = dialog->Report();
        pairs = dialog->Pairs();
        summary = dialog->Summary()->text();
        QTableWidget* table = dialog->Table();
        EXPECT_EQ(table->rowCount(), 24);
        EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("1 dark skin"));
        EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("%1 %2 %3")
                                                 .arg(seen.rows[0].source[0])
                                                 .arg(seen.rows[0].source[1])
                                                 .arg(seen.rows[0].source[2]));
        EXPECT_NE(table->item(17, 7)->text().indexOf(QStringLiteral("outside sRGB")), -1);
        EXPECT_TRUE(dialog->ExportCsv(csv));
        // Neutral only narrows the pairs to 6, and All brings back the full set.
        QTest::mouseClick(dialog->NeutralOnly(), Qt::LeftButton);
        EXPECT_EQ(dialog->Pairs().size(), 6u);
        QTest::mouseClick(dialog->All(), Qt::LeftButton);
        EXPECT_EQ(dialog->Pairs().size(), pairs.size());
        dialog->accept();
    });
    form->Calibratewithcolourchart1->trigger();

    // Placed on the patches, every patch but the clipped ones is in the fit,
    // and the fit meets them.
    EXPECT_GE(pairs.size(), 23u);
    EXPECT_TRUE(seen.fitted);
    EXPECT_LE(seen.after.mean, 0.5L);
    EXPECT_EQ(seen.leftOut.count, static_cast<std::int32_t>(pairs.size()));
    EXPECT_NE(summary.indexOf(QStringLiteral("%1 patches in the fit").arg(pairs.size())), -1);

    // The pairs are appended after the existing points, in the dialog's order.
    ASSERT_EQ(child->Points.Count(), before + static_cast<std::int32_t>(pairs.size()));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const QivPoint* point = child->Points.Find(before + static_cast<std::int32_t>(i));
        EXPECT_TRUE(point->pair);
        EXPECT_EQ(point->source, pairs[i].source);
        EXPECT_EQ(point->destination, pairs[i].destination);
    }
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), QivChartReportCsv(seen));

    // One step takes them all back.
    QUndoStack* stack = TWindowHistory::Of(child)->Stack();
    EXPECT_EQ(stack->undoText(), QStringLiteral("Calibrate with colour chart"));
    // A single undo through the menu takes back every added point.
    form->Undo1->trigger();
    EXPECT_EQ(child->Points.Count(), before);
}

TEST(ChartDialog, CancelLeavesTheListAlone) {
    auto form = qivtest::MakeShownMainForm();
    TMDIChild* child =
        form->OpenPictureWindow(QStringLiteral("chart.bmp"), QivDrawSyntheticChart(Chart()), 0);
    qivtest::Settle();
    const std::int32_t before = child->Points.Count();
    // Rejecting the dialog must leave the point count unchanged.
    qivtest::OnNextModal<TChartDialog>([](TChartDialog* dialog) { dialog->reject(); });
    form->Calibratewithcolourchart1->trigger();
    EXPECT_EQ(child->Points.Count(), before);
}

}  // namespace
