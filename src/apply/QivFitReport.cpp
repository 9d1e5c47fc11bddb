#include "apply/QivFitReport.h"

#include <cmath>
#include <cstdio>

#include "apply/QivApplyTransform.h"
#include "color/QivColor.h"
#include "math/QivError.h"
#include "math/QivMatrix.h"
#include "math/QivSolvers.h"
#include "math/QivVector.h"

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

namespace {

// The diagonal of the inverse of the fit's whole system [K P; P' 0], over the
// control colours. For an interpolating spline the value that the spline
// fitted on all colours but j takes at colour j is y(j) - w(j) / diagonal(j)
// (the known leave-one-out identity of kernel interpolation), so one
// inversion gives every check that m refits would give, at the cost of one
// fit instead of m. Empty when the system cannot be inverted.
std::vector<long double> InverseDiagonal(const QivMatrix& points) {
    const std::int32_t m = points.Rows();
    const std::int32_t n = m + 4;
    QivMatrix a(n, n);
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = 0; j < n; ++j) {
            a.At(i, j) = 0.0L;
        }
    }
    for (std::int32_t i = 0; i < m; ++i) {
        for (std::int32_t j = 0; j < m; ++j) {
            if (i != j) {
                long double s = 0.0L;
                for (std::int32_t k = 0; k < 3; ++k) {
                    const long double d = points.At(i, k) - points.At(j, k);
                    s += d * d;
                }
                a.At(i, j) = QivSplineKernel(s);
            }
        }
        a.At(i, m) = a.At(m, i) = 1.0L;
        for (std::int32_t k = 0; k < 3; ++k) {
            a.At(i, m + 1 + k) = a.At(m + 1 + k, i) = points.At(i, k);
        }
    }
    try {
        QivFloatScope scope;
        const QivMatrix inverse = Inverse(a);
        scope.Check();
        std::vector<long double> diagonal(static_cast<std::size_t>(m));
        for (std::int32_t j = 0; j < m; ++j) {
            diagonal[static_cast<std::size_t>(j)] = inverse.At(j, j);
        }
        return diagonal;
    } catch (const QivError&) {
        return {};
    } catch (const QivArithmeticError&) {
        return {};
    }
}

}  // namespace

QivFitReport QivMakeFitReport(const QivApplyTransform& transform, const QivColor& color) {
    QivFitReport report;
    const auto& controls = transform.Controls();
    const auto& lines = transform.ControlLines();
    const QivColorSplines& splines = transform.Render().Splines();
    const QivGammas& gammas = transform.Gammas();
    const auto m = static_cast<std::int32_t>(controls.size());
    // Without one colour the others must still be enough for a fit.
    const std::vector<long double> diagonal = m - 1 >= QivPoints::kBuiltInCount
                                                  ? InverseDiagonal(splines.red.Points())
                                                  : std::vector<long double>();
    const QivVector* weights[3] = {&splines.red.Weights(), &splines.green.Weights(),
                                   &splines.blue.Weights()};
    for (std::int32_t j = 0; j < m; ++j) {
        const QivControlColor& control = controls[static_cast<std::size_t>(j)];
        QivFitReportRow row;
        row.line = lines[static_cast<std::size_t>(j)];
        row.source = control.source;
        row.destination = control.destination;
        row.rendered = transform.Map(row.source);
        if (!diagonal.empty() && diagonal[static_cast<std::size_t>(j)] != 0.0L) {
            QivFloatScope scope;
            long double predicted[3];
            for (int c = 0; c < 3; ++c) {
                predicted[c] = QivShapeGamma(control.destination[c], gammas[c]) -
                               weights[c]->At(j) / diagonal[static_cast<std::size_t>(j)];
            }
            for (int c = 0; c < 3; ++c) {
                row.predicted[static_cast<std::size_t>(c)] =
                    QivUnshapeExact(predicted[c], gammas[c]);
            }
            scope.Check();
            row.checked = true;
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
