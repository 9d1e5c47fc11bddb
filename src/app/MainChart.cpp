// Tools > Calibrate with colour chart: the chart's patches become pairs of
// the active picture window's colour list, in one undo step.

#include "app/Main.h"
#include "app/MainCommon.h"
#include "chart/ChartDialog.h"
#include "picture/ChildWin.h"
#include "picture/QivImageShow.h"
#include "picture/QivPictureBitmap.h"

void TMainForm::Calibratewithcolourchart1Click() {
    TMDIChild* window = ActivePicture();
    if (window == nullptr) {
        return;
    }
    QivPictureBitmap& ladder = window->View->Ladder();
    ladder.EnsureCopies(0);
    TChartDialog dialog(ladder.Copy(0).Bitmap(), this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const std::vector<QivControlColor> pairs = dialog.Pairs();
    RecordChange(window, QStringLiteral("Calibrate with colour chart"), [window, &pairs] {
        for (const QivControlColor& pair : pairs) {
            const QivPoint* point = window->Points.Add(true);
            window->Points.SetColours(point->index, pair.source, pair.destination, true);
        }
    });
}
