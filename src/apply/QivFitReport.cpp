/*
 * Builds and prints the leave-one-out report of a fitted definition. QivMakeFitReport runs the
 * shared check on the transform's controls and splines. It then pairs each checked row with the
 * control's definition line and with the transform's own render of its source. QivFormatFitReport
 * turns the rows into a fixed-width table. It adds the worst row when any row was checked, and a
 * footnote when some could not be checked.
 */
#include "apply/QivFitReport.h"

#include <cmath>
#include <cstdio>

#include "apply/QivApplyTransform.h"
#include "color/QivColor.h"
#include "mapping/QivFitCheck.h"

namespace {

std::string Rgb(const QivRGB& rgb) {
    char text[32];
    // %3d pads each channel to three columns so rows line up: (5, 120, 255) gives "  5 120 255",
    // eleven characters.
    std::snprintf(text, sizeof text, "%3d %3d %3d", rgb[0], rgb[1], rgb[2]);
    return text;
}

}  // namespace

// The check itself is the application's (QivFitCheck), on the fit the tool
// renders with; the report adds the definition's lines and the render.
QivFitReport QivMakeFitReport(const QivApplyTransform& transform, const QivColor& color) {
    QivUsableColors colors;
    colors.controls = transform.Controls();
    colors.indexes = transform.ControlIndexes();
    const QivFitCheck check =
        QivCheckFittedColors(colors, transform.Fit()->Splines(), transform.Gammas(), color);
    const auto& lines = transform.ControlLines();
    QivFitReport report;
    report.worst = check.worst;
    for (std::size_t j = 0; j < check.rows.size(); ++j) {
        const QivFitCheckRow& checked = check.rows[j];
        QivFitReportRow row;
        // Indexing lines by j assumes the check returns its rows in the same order and number as
        // Controls, whose lines ControlLines holds.
        row.line = lines[j];
        row.source = checked.source;
        row.destination = checked.destination;
        row.rendered = transform.Map(row.source);
        row.checked = checked.checked;
        row.predicted = checked.predicted;
        row.deltaE = checked.deltaE;
        row.flagged = checked.flagged;
        report.rows.push_back(row);
    }
    return report;
}

std::string QivFormatFitReport(const QivFitReport& report, const std::string& definitionName) {
    std::string text = "Colours of " + definitionName +
                       ", each against the transform fitted on all the others:\n"
                       "line  source       destination  render       predicted       dE76\n";
    bool unchecked = false;
    for (const QivFitReportRow& row : report.rows) {
        char line[200];
        if (row.checked) {
            // The prediction is rounded as the render rounds bytes, floor(value + 0.5): 127.5
            // gives 128 and 127.49 gives 127.
            const QivRGB predicted{static_cast<std::int32_t>(std::floor(row.predicted[0] + 0.5L)),
                                   static_cast<std::int32_t>(std::floor(row.predicted[1] + 0.5L)),
                                   static_cast<std::int32_t>(std::floor(row.predicted[2] + 0.5L))};
            std::snprintf(line, sizeof line, "%4d  %s  %s  %s  %s  %7.1Lf%s\n", row.line,
                          Rgb(row.source).c_str(), Rgb(row.destination).c_str(),
                          Rgb(row.rendered).c_str(), Rgb(predicted).c_str(), row.deltaE,
                          row.flagged ? "  ! contradicted by the other colours" : "");
        } else {
            unchecked = true;
            // %11s pads the dash to the width of a formatted colour (three 3-digit fields and two
            // spaces), so unchecked rows stay aligned with checked ones.
            std::snprintf(line, sizeof line, "%4d  %s  %s  %s  %11s  %7s\n", row.line,
                          Rgb(row.source).c_str(), Rgb(row.destination).c_str(),
                          Rgb(row.rendered).c_str(), "-", "-");
        }
        text += line;
    }
    // worst is -1 when no row was checked, and then the summary line is left out.
    if (report.worst >= 0) {
        const QivFitReportRow& worst = report.rows[static_cast<std::size_t>(report.worst)];
        char line[160];
        std::snprintf(line, sizeof line, "Worst: line %d, dE76 %.1Lf%s\n", worst.line, worst.deltaE,
                      worst.flagged ? ": check its source and destination" : "");
        text += line;
    }
    if (unchecked) {
        text +=
            "-: the other colours cannot be fitted without this one (a fit needs five "
            "distinct sources)\n";
    }
    return text;
}
