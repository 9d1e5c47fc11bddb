// Tools > Calibrate with colour chart: the chart's patches become pairs of
// the active picture window's colour list, in one undo step.

#include "app/Main.h"
#include "app/MainCommon.h"
#include "chart/ChartDialog.h"
#include "chart/ChartView.h"
#include "picture/ChildWin.h"
#include "picture/QivImageShow.h"
#include "picture/QivPictureBitmap.h"

// The command is enabled only with an active picture, yet the handler still returns quietly when
// there is none.
void TMainForm::Calibratewithcolourchart1Click() {
    TMDIChild* window = ActivePicture();
    if (window == nullptr) {
        return;
    }
    QivPictureBitmap& ladder = window->View->Ladder();
    // Copy 0 of the ladder is ensured before its bitmap is handed to the dialog.
    ladder.EnsureCopies(0);
    TChartDialog dialog(ladder.Copy(0).Bitmap(), this);
    dialog.View()->SetPictureProfile(window->Companions.iccProfile);
    // The picture shows the calibration while the handles move.
    QPointer<TMDIChild> shown = window;
    // The preview is the window's list with the dialog's pairs after it, numbered on from the
    // list: with 3 points, the pairs take rows 4, 5 and so on.
    dialog.OnPairsChanged = [&dialog, shown] {
        if (shown.isNull()) {
            return;
        }
        QivPreviewColours colours = QivPreviewColoursOf(shown->Points, qivmain::GammasOf(*shown));
        std::int32_t row = shown->Points.Count();
        for (const QivControlColor& pair : dialog.Pairs()) {
            colours.controls.push_back(pair);
            colours.rows.push_back(++row);
        }
        shown->PreviewColours(std::move(colours));
    };
    // Called once by hand so the preview shows before any handle moves.
    dialog.OnPairsChanged();
    const bool accepted = dialog.exec() == QDialog::Accepted;
    dialog.OnPairsChanged = nullptr;
    if (!shown.isNull()) {
        // The preview goes whether the dialog was accepted or not.
        shown->PreviewColours(std::nullopt);
    }
    if (!accepted || shown.isNull()) {
        return;
    }
    const std::vector<QivControlColor> pairs = dialog.Pairs();
    // Every pair is added within one recorded change, so a single Undo removes them all.
    RecordChange(window, QStringLiteral("Calibrate with colour chart"), [window, &pairs] {
        for (const QivControlColor& pair : pairs) {
            const QivPoint* point = window->Points.Add(true);
            window->Points.SetColours(point->index, pair.source, pair.destination, true);
        }
    });
}
