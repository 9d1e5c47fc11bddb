/*
 * Shows the picture in a chart view with four draggable handles and keeps a calibration report in
 * step with them. Each handle move, a change of patch choice, a tick on a flagged patch or a newly
 * loaded reference runs Recalculate. Recalculate turns the handles into a grid, samples the
 * picture, fits it against targets_ and stores the result in report_. ShowReport then refills the
 * table, the summary and the view's red outlines. While ShowReport runs, filling_ is set so that
 * the table's own itemChanged signals do not feed back into KeepChanged.
 */
#include "chart/ChartDialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "base/QivBitmap.h"
#include "chart/ChartView.h"
#include "chart/QivCgats.h"

namespace {

const char* const kTitle = "Calibrate with colour chart";

// Formats three channel values separated by spaces, e.g. {12, 34, 56} gives "12 34 56".
QString Triple(const QivRGB& rgb) {
    return QStringLiteral("%1 %2 %3").arg(rgb[0]).arg(rgb[1]).arg(rgb[2]);
}

// A value that is not set shows as "-"; a set one keeps two decimals, so 3.14159 shows as "3.14".
// It is narrowed to double because QString::number has no long double overload.
QString Number(bool set, long double value) {
    return set ? QString::number(static_cast<double>(value), 'f', 2) : QStringLiteral("-");
}

// A first guess that the user corrects: a chart filling the middle of the
// picture, upright.
QivChartHandles MiddleOf(const QivBitmap& picture) {
    // Handles are given in the order of the view's corner names. For a 1000×800 picture they land
    // at (250,240), (750,240), (250,560) and (750,560).
    const long double w = picture.Width();
    const long double h = picture.Height();
    return {{{w * 0.25L, h * 0.3L},
             {w * 0.75L, h * 0.3L},
             {w * 0.25L, h * 0.7L},
             {w * 0.75L, h * 0.7L}}};
}

// A statistic over no patches (count 0) shows "-" rather than a mean or maximum of nothing.
QString Statistic(const QivChartStatistic& s, bool mean) {
    return Number(s.count > 0, mean ? s.mean : s.max);
}

}  // namespace

TChartDialog::TChartDialog(const QivBitmap& picture, QWidget* parent)
    : QDialog(parent), picture_(picture), targets_(QivMakeChartTargets(QivChartPublishedLabs())) {
    setWindowTitle(QString::fromLatin1(kTitle));
    // The view keeps a reference to the same picture, so it too depends on the caller's picture
    // outliving the dialog.
    view_ = new TChartView(picture_, this);
    // SetHandles does not emit HandlesChanged, so this first guess reaches the report only through
    // the Recalculate at the end of the constructor.
    view_->SetHandles(MiddleOf(picture_));

    auto* help = new QLabel(
        QStringLiteral("Drag the four handles onto the centres of the corner patches: "
                       "1 dark skin, 2 bluish green, 3 white, 4 black. The chart may be turned "
                       "or mirrored; the grid follows the handles. Patches drawn in red are "
                       "flagged (clipped, or the area is not uniform) and left out unless you "
                       "tick them."),
        this);
    help->setWordWrap(true);

    all_ = new QRadioButton(QStringLiteral("All 24 patches (colour and tone)"), this);
    neutralOnly_ =
        new QRadioButton(QStringLiteral("Grey patches only (white balance and tone)"), this);
    all_->setChecked(true);
    source_ = new QLabel(this);
    auto* load = new QPushButton(QStringLiteral("Measured values..."), this);
    load->setToolTip(QStringLiteral("Use the chart's own measurements from a CGATS text file"));

    // One row per patch, with the row index equal to the patch index. Columns 0 to 7 are filled by
    // ShowReport, and column kLeftOutColumn is 5.
    table_ = new QTableWidget(kQivChartPatches, 8, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("Patch"), QStringLiteral("Sampled"),
                                       QStringLiteral("Reference"), QStringLiteral("ΔE before"),
                                       QStringLiteral("ΔE fit"), QStringLiteral("ΔE left out"),
                                       QStringLiteral("ΔE 3×3"), QStringLiteral("Notes")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->horizontalHeader()->setStretchLastSection(true);
    summary_ = new QLabel(this);
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    export_ = new QPushButton(QStringLiteral("Export CSV..."), this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Kept so that ShowReport can enable OK only when there is something to give.
    ok_ = buttons->button(QDialogButtonBox::Ok);
    buttons->addButton(export_, QDialogButtonBox::ActionRole);

    auto* choice = new QHBoxLayout;
    choice->addWidget(all_);
    choice->addWidget(neutralOnly_);
    choice->addStretch();
    choice->addWidget(source_);
    choice->addWidget(load);
    auto* right = new QVBoxLayout;
    right->addWidget(help);
    right->addLayout(choice);
    right->addWidget(table_, 1);
    right->addWidget(summary_);
    auto* top = new QHBoxLayout;
    top->addWidget(view_, 3);
    top->addLayout(right, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(buttons);
    resize(1280, 640);

    // The view emits this at every mouse move during a drag, so the whole fit reruns continuously
    // while a handle is dragged.
    connect(view_, &TChartView::HandlesChanged, this, &TChartDialog::Recalculate);
    // Only all_ is connected: the two exclusive radio buttons flip together, so all_ toggles
    // whenever the choice changes either way.
    connect(all_, &QRadioButton::toggled, this, &TChartDialog::Recalculate);
    // Setting items and check states also emits itemChanged; KeepChanged ignores those through
    // filling_.
    connect(table_, &QTableWidget::itemChanged, this, &TChartDialog::KeepChanged);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(export_, &QPushButton::clicked, this, [this] {
        const QString name = QFileDialog::getSaveFileName(
            this, QStringLiteral("Export CSV"), QString(), QStringLiteral("CSV (*.csv *.CSV)"));
        // An empty name means the file dialog was cancelled.
        if (!name.isEmpty()) {
            ExportCsv(name);
        }
    });
    connect(load, &QPushButton::clicked, this, [this] {
        const QString name = QFileDialog::getOpenFileName(
            this, QStringLiteral("Measured values"), QString(),
            QStringLiteral("CGATS text (*.txt *.TXT *.cgats *.CGATS *.it8 *.IT8);;All files (*)"));
        if (!name.isEmpty()) {
            LoadReference(name);
        }
    });
    source_->setText(QStringLiteral("Reference: published values"));
    // Fills the table and summary before the dialog is first shown.
    Recalculate();
}

void TChartDialog::Recalculate() {
    const auto grid = QivChartGrid::FromHandles(view_->Handles());
    // Handles that give no grid leave the previous report and table as they are.
    if (!grid) {
        return;
    }
    report_ = QivCalibrateChart(
        QivSampleChart(picture_, *grid), targets_,
        neutralOnly_->isChecked() ? QivChartChoice::NeutralOnly : QivChartChoice::All, keep_);
    ShowReport();
    // Notified after every successful recalculation, even when the fit failed.
    if (OnPairsChanged) {
        OnPairsChanged();
    }
}

void TChartDialog::ShowReport() {
    // Guards KeepChanged against the itemChanged signals fired by the setItem and setCheckState
    // calls below; without it each refill would start another Recalculate.
    filling_ = true;
    // Patches missing from report_.rows stay unflagged for the view.
    std::array<bool, kQivChartPatches> flagged{};
    for (const QivChartRow& row : report_.rows) {
        // The table row is the patch index. setItem replaces the row's previous items.
        const int r = row.patch;
        flagged[r] = row.sample.Flagged();
        auto* patch = new QTableWidgetItem(
            QStringLiteral("%1 %2").arg(r + 1).arg(QString::fromLatin1(QivChartPatchNames()[r])));
        // A flagged patch is in the fit only when ticked; the others are in
        // it whenever chosen.
        Qt::ItemFlags flags = Qt::ItemIsEnabled;
        // Only a flagged patch with at least one sampled pixel can be ticked; one with no pixels
        // has nothing to put into the fit.
        if (row.sample.Flagged() && row.sample.pixels > 0) {
            flags |= Qt::ItemIsUserCheckable;
        }
        patch->setFlags(flags);
        // The tick shows whether the fit actually used the patch, not just what keep_ asked for.
        patch->setCheckState(row.used ? Qt::Checked : Qt::Unchecked);
        table_->setItem(r, 0, patch);
        table_->setItem(r, 1, new QTableWidgetItem(Triple(row.source)));
        table_->setItem(r, 2, new QTableWidgetItem(Triple(row.reference.bytes)));
        table_->setItem(r, 3, new QTableWidgetItem(Number(row.sample.pixels > 0, row.before)));
        table_->setItem(r, 4, new QTableWidgetItem(Number(row.fitted, row.after)));
        table_->setItem(r, kLeftOutColumn,
                        new QTableWidgetItem(Number(row.leftOutChecked, row.leftOut)));
        table_->setItem(r, 6, new QTableWidgetItem(Number(row.matrixFitted, row.matrix)));
        QStringList notes;
        if (row.sample.clipped) {
            notes << QStringLiteral("clipped");
        }
        if (row.sample.spreadOff) {
            // A spread that is off because too few pixels were sampled is named as such rather
            // than as a non-uniform area.
            notes << (row.sample.pixels < kQivMinSamplePixels
                          ? QStringLiteral("too few pixels")
                          : QStringLiteral("not uniform (spread %1)")
                                .arg(static_cast<double>(row.sample.spread), 0, 'f', 1));
        }
        if (row.reference.outOfGamut) {
            notes << QStringLiteral("outside sRGB by %1")
                         .arg(static_cast<double>(row.reference.gamutDistance), 0, 'f', 2);
        }
        auto* note = new QTableWidgetItem(notes.join(QStringLiteral(", ")));
        if (row.sample.Flagged()) {
            note->setForeground(QColor(200, 0, 0));
        }
        table_->setItem(r, 7, note);
        // Columns 1 to 6 hold numbers and are right-aligned. Their items were all set just above,
        // so item() is not null here.
        for (int c = 1; c < 7; ++c) {
            table_->item(r, c)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
    }
    table_->resizeColumnsToContents();
    view_->SetFlagged(flagged);
    const auto& r = report_;
    // %1 takes the number of pairs, the nine strings fill %2 to %10 in order, and the last arg
    // fills %11.
    QString text =
        QStringLiteral(
            "%1 patches in the fit. ΔE2000 mean: before %2, fit %3, left out %4; "
            "3×3 matrix %5, left out %6. Largest: before %7, fit %8 (%9 inside sRGB), "
            "left out %10; 3×3 matrix %11.")
            .arg(r.Pairs().size())
            .arg(Statistic(r.before, true), Statistic(r.after, true), Statistic(r.leftOut, true),
                 Statistic(r.matrix, true), Statistic(r.matrixLeftOut, true),
                 Statistic(r.before, false), Statistic(r.after, false),
                 Statistic(r.afterInGamut, false), Statistic(r.leftOut, false))
            .arg(Statistic(r.matrix, false));
    // A failed fit puts its cause, when the report gives one, in front of the statistics.
    if (!r.fitted) {
        text = QStringLiteral("The patches in the fit cannot be fitted") +
               (r.problem.empty() ? QString()
                                  : QStringLiteral(": ") + QString::fromStdString(r.problem)) +
               QStringLiteral(". ") + text;
    }
    summary_->setText(text);
    // OK needs both a successful fit and at least one pair to hand back.
    ok_->setEnabled(r.fitted && !r.Pairs().empty());
    filling_ = false;
}

void TChartDialog::KeepChanged(QTableWidgetItem* item) {
    // Only a user change of a checkable patch cell counts. Changes made while filling, in other
    // columns or on unflagged patches are ignored.
    if (filling_ || item->column() != 0 || !(item->flags() & Qt::ItemIsUserCheckable)) {
        return;
    }
    // The row equals the patch index, so it indexes keep_ directly.
    keep_[static_cast<std::size_t>(item->row())] = item->checkState() == Qt::Checked;
    Recalculate();
}

bool TChartDialog::ExportCsv(const QString& fileName) {
    QFile file(fileName);
    const std::string csv = QivChartReportCsv(report_);
    // A short write or a failed flush is treated like a failed open, and the message uses QFile's
    // error text.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(csv.data(), static_cast<qint64>(csv.size())) !=
            static_cast<qint64>(csv.size()) ||
        !file.flush()) {
        QMessageBox::critical(this, QString::fromLatin1(kTitle),
                              QStringLiteral("%1: %2").arg(fileName, file.errorString()));
        return false;
    }
    return true;
}

bool TChartDialog::LoadReference(const QString& fileName) {
    try {
        // targets_ is assigned only when reading and converting succeed; on an exception the
        // previous reference and its label stay.
        targets_ = QivMakeChartTargets(QivReadCgatsFile(fileName.toStdString()));
    } catch (const std::exception& error) {
        QMessageBox::critical(
            this, QString::fromLatin1(kTitle),
            QStringLiteral("%1: %2").arg(fileName, QString::fromUtf8(error.what())));
        return false;
    }
    // Only the file's name is shown, not its folder.
    source_->setText(QStringLiteral("Reference: %1").arg(QFileInfo(fileName).fileName()));
    Recalculate();
    return true;
}
