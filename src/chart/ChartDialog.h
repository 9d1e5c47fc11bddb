#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <vector>

#include "chart/QivChartCalibration.h"

class QivBitmap;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTableWidgetItem;
class TChartView;

// Tools > Calibrate with colour chart: the picture with the chart's grid,
// the choice of patches, and the report of the fit, patch by patch. OK gives
// the pairs of the patches in the fit; the caller adds them to the list.
class TChartDialog : public QDialog {
    Q_OBJECT

  public:
    // picture must outlive the dialog.
    explicit TChartDialog(const QivBitmap& picture, QWidget* parent = nullptr);

    const QivChartReport& Report() const { return report_; }
    std::vector<QivControlColor> Pairs() const { return report_.Pairs(); }

    // The pairs changed: a handle moved, or the choice of patches.
    std::function<void()> OnPairsChanged;

    TChartView* View() const { return view_; }
    QTableWidget* Table() const { return table_; }
    QRadioButton* All() const { return all_; }
    QRadioButton* NeutralOnly() const { return neutralOnly_; }
    QPushButton* ExportButton() const { return export_; }
    QLabel* Summary() const { return summary_; }

    // Writes the report as CSV; false with a message box when it cannot.
    bool ExportCsv(const QString& fileName);
    // Uses a chart's measured values from a CGATS file instead of the
    // published ones; false with a message box naming the line it refused.
    bool LoadReference(const QString& fileName);

    // The column of the table holding each patch's fit without it.
    static constexpr int kLeftOutColumn = 5;

  private:
    void Recalculate();
    void ShowReport();
    void KeepChanged(QTableWidgetItem* item);

    const QivBitmap& picture_;
    TChartView* view_;
    QRadioButton* all_;
    QRadioButton* neutralOnly_;
    QTableWidget* table_;
    QLabel* summary_;
    QLabel* source_;
    QPushButton* export_;
    QPushButton* ok_ = nullptr;
    QivChartTargets targets_;
    std::array<bool, kQivChartPatches> keep_{};
    QivChartReport report_;
    bool filling_ = false;
};
