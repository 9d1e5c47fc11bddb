#include "apply/QivFitReport.h"

#include <cmath>
#include <cstdio>

#include "apply/QivApplyTransform.h"
#include "color/QivColor.h"
#include "math/QivError.h"

namespace {

ColorTriple Lab(const QivColor& color, const ColorTriple& rgb) {
    ColorTriple lab{};
    color.FromRGB(rgb, lab, ColorSpace::LAB);
    return lab;
}

ColorTriple Triple(const QivRGB& rgb) {
    return {static_cast<long double>(rgb[0]), static_cast<long double>(rgb[1]),
            static_cast<long double>(rgb[2])};
}

long double DeltaE76(const ColorTriple& a, const ColorTriple& b) {
    QivFloatScope scope;
    const long double dl = a[0] - b[0];
    const long double da = a[1] - b[1];
    const long double db = a[2] - b[2];
    const long double distance = std::sqrt(dl * dl + da * da + db * db);
    scope.Check();
    return distance;
}

std::string Rgb(const QivRGB& rgb) {
    char text[32];
    std::snprintf(text, sizeof text, "%3d %3d %3d", rgb[0], rgb[1], rgb[2]);
    return text;
}

}  // namespace

QivFitReport QivMakeFitReport(const QivApplyTransform& transform, const QivColor& color) {
    QivFitReport report;
    const auto& controls = transform.Controls();
    const auto& indexes = transform.ControlIndexes();
    for (std::size_t j = 0; j < controls.size(); ++j) {
        QivFitReportRow row;
        row.line = indexes[j] + 1;
        row.source = controls[j].source;
        row.destination = controls[j].destination;
        row.rendered = transform.Map(row.source);

        std::vector<QivControlColor> others;
        others.reserve(controls.size() - 1);
        for (std::size_t i = 0; i < controls.size(); ++i) {
            if (i != j) {
                others.push_back(controls[i]);
            }
        }
        QivColorSplines splines;
        if (splines.Fit(others, transform.Gammas())) {
            row.checked = true;
            row.predicted = QivMapExact(splines, transform.Gammas(), row.source[0], row.source[1],
                                        row.source[2]);
            row.deltaE =
                DeltaE76(Lab(color, {row.predicted[0], row.predicted[1], row.predicted[2]}),
                         Lab(color, Triple(row.destination)));
            row.flagged = row.deltaE >= QivFitReport::kFlagDeltaE;
            if (report.worst < 0 ||
                row.deltaE > report.rows[static_cast<std::size_t>(report.worst)].deltaE) {
                report.worst = static_cast<std::int32_t>(report.rows.size());
            }
        }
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
            const QivRGB predicted{static_cast<std::int32_t>(std::floor(row.predicted[0] + 0.5L)),
                                   static_cast<std::int32_t>(std::floor(row.predicted[1] + 0.5L)),
                                   static_cast<std::int32_t>(std::floor(row.predicted[2] + 0.5L))};
            std::snprintf(line, sizeof line, "%4d  %s  %s  %s  %s  %7.1Lf%s\n", row.line,
                          Rgb(row.source).c_str(), Rgb(row.destination).c_str(),
                          Rgb(row.rendered).c_str(), Rgb(predicted).c_str(), row.deltaE,
                          row.flagged ? "  ! contradicted by the other colours" : "");
        } else {
            unchecked = true;
            std::snprintf(line, sizeof line, "%4d  %s  %s  %s  %11s  %7s\n", row.line,
                          Rgb(row.source).c_str(), Rgb(row.destination).c_str(),
                          Rgb(row.rendered).c_str(), "-", "-");
        }
        text += line;
    }
    if (report.worst >= 0) {
        const QivFitReportRow& worst = report.rows[static_cast<std::size_t>(report.worst)];
        char line[160];
        std::snprintf(line, sizeof line, "Worst: colour line %d, dE76 %.1Lf%s\n", worst.line,
                      worst.deltaE, worst.flagged ? ": check its source and destination" : "");
        text += line;
    }
    if (unchecked) {
        text +=
            "-: the other colours cannot be fitted without this one (a fit needs five "
            "distinct sources)\n";
    }
    return text;
}
