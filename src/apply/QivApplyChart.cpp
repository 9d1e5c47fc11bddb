/*
 * Builds a colour definition from a photographed colour chart. It takes reference Lab values, the
 * published ones or a CGATS file, and a grid spanned by four corner handles. It opens the chart
 * picture, samples its patches and fits them to the targets. It prints the report to out and, when
 * the fit succeeds, writes the fitted colour pairs as a definition file. Every problem goes to err
 * as one line. The result tells whether the inputs were unusable, an output failed, or all
 * succeeded.
 */
#include "apply/QivApplyChart.h"

#include <ostream>

#include "apply/QivApplyOutputs.h"
#include "apply/QivApplyText.h"
#include "chart/QivCgats.h"
#include "chart/QivChartCalibration.h"
#include "picture/QivLoadPicture.h"
#include "picture/QivOpenPicture.h"
#include "profile/QivColorDefinition.h"

namespace {

// Each message is one line, the file name first, with both parts passed through QivPrintable.
void Tell(std::ostream& err, const std::string& name, const std::string& message) {
    err << QivPrintable(name) << ": " << QivPrintable(message) << '\n';
}

}  // namespace

int QivApplyChart(const QivApplyOptions& options, std::ostream& out, std::ostream& err,
                  const QivApplyEnvironment& environment) {
    QivChartLabs labs = QivChartPublishedLabs();
    if (!options.chartReference.empty()) {
        try {
            labs = QivReadCgatsFile(options.chartReference);
        } catch (const std::exception& error) {
            Tell(err, options.chartReference, error.what());
            return kQivApplyUnusable;
        }
    }
    QivChartHandles handles;
    // The corners are stored flat, two values per handle: handle 1, for instance, takes corners[2]
    // and corners[3].
    for (std::size_t i = 0; i < handles.size(); ++i) {
        handles[i] = {options.corners[2 * i], options.corners[2 * i + 1]};
    }
    const auto grid = QivChartGrid::FromHandles(handles);
    if (!grid) {
        err << "qivcolor-apply: the four corners make no chart: three of them lie on one line\n";
        return kQivApplyUnusable;
    }
    const QivOpenedPicture opened = QivOpenPicture(options.chart);
    // An empty bitmap means nothing usable was read. A picture whose data ends early still has a
    // bitmap, so it is used and its damage is only reported.
    if (opened.bitmap.Empty()) {
        Tell(err, options.chart,
             QivReadingWords(opened.result, options.chart, opened.reason, opened.damage));
        return kQivApplyUnusable;
    }
    if (opened.result == kQivDataEndsEarly) {
        Tell(err, options.chart,
             QivReadingWords(opened.result, options.chart, opened.reason, opened.damage));
    }

    const QivChartReport report =
        QivCalibrateChart(QivSampleChart(opened.bitmap, *grid), QivMakeChartTargets(labs),
                          options.neutralOnly ? QivChartChoice::NeutralOnly : QivChartChoice::All);
    out << QivFormatChartReport(report);
    out.flush();
    // The report has already been printed, so the user sees the sampled patches even when no
    // definition can be written.
    if (!report.fitted) {
        Tell(err, options.chart,
             "the patches cannot be fitted" +
                 (report.problem.empty() ? std::string() : " (" + report.problem + ")") +
                 ": no definition written");
        return kQivApplyUnusable;
    }

    // The guard knows both input paths and the force option; a non-empty text from Check means the
    // definition path is refused.
    QivOutputGuard guard({options.chart, options.chartReference}, options.force);
    if (std::string refused = guard.Check(options.saveDefinition); !refused.empty()) {
        Tell(err, options.saveDefinition, refused);
        return kQivApplySomeFailed;
    }
    try {
        QivPoints points;
        // Each fitted pair becomes a new point, with the pair's source and destination colours.
        for (const QivControlColor& pair : report.Pairs()) {
            const QivPoint* point = points.Add(true);
            points.SetColours(point->index, pair.source, pair.destination, true);
        }
        QivSaveColorDefinition(options.saveDefinition, points, kQivChartGammas,
                               environment.decimalSeparator);
    } catch (const std::exception& error) {
        Tell(err, options.saveDefinition, error.what());
        return kQivApplySomeFailed;
    }
    // A report that could not be written to out also counts as a failure, even when the definition
    // was saved.
    return out ? kQivApplySucceeded : kQivApplySomeFailed;
}
