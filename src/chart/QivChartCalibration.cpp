/*
 * Turns a sampled chart into a report of colour differences. QivCalibrateChart builds one row per
 * patch from the samples and targets and decides which rows enter the fit. FitSplines then fits
 * the spline transform on the used pairs, with the built-in colours placed first, and FitMatrices
 * fits a 3 x 3 matrix on linear RGB. Each fit is also redone without each used patch to give a
 * left-out score. Both fits read and write the same report rows, and the statistics are gathered
 * only after both have run. QivFormatChartReport and QivChartReportCsv render the finished report
 * as a fixed-width table or as CSV.
 */
#include "chart/QivChartCalibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "color/QivColor.h"
#include "mapping/QivFitCheck.h"
#include "math/QivError.h"

namespace {

using Matrix = std::array<std::array<long double, 3>, 3>;

// Widens the byte channels to long double so they can go through the conversions that take exact
// values.
QivExactRGB Exact(const QivRGB& rgb) {
    return {static_cast<long double>(rgb[0]), static_cast<long double>(rgb[1]),
            static_cast<long double>(rgb[2])};
}

// Clamps each channel to 0..255 before rounding, so an out-of-range mean still gives a byte;
// std::lround rounds halves away from zero, e.g. 127.5 gives 128 and -3.2 gives 0.
QivRGB Rounded(const QivExactRGB& rgb) {
    QivRGB bytes{};
    for (std::size_t c = 0; c < 3; ++c) {
        bytes[c] = static_cast<std::int32_t>(std::lround(std::clamp(rgb[c], 0.0L, 255.0L)));
    }
    return bytes;
}

// Decodes 0..255 sRGB to linear light per channel, the space FitMatrix and MatrixDifference work
// in.
QivLinearRGB Linear(const QivExactRGB& rgb) {
    return {QivSrgbDecode(rgb[0] / 255.0L), QivSrgbDecode(rgb[1] / 255.0L),
            QivSrgbDecode(rgb[2] / 255.0L)};
}

// Every built-in colour comes first, paired with itself, and the given pairs follow in their
// order; QivFitChartPairs and FitSplines rely on this, placing pair i at position kBuiltInCount +
// i.
std::vector<QivControlColor> WithBuiltIns(const std::vector<QivControlColor>& pairs) {
    std::vector<QivControlColor> controls;
    for (const auto& c : QivPoints::kBuiltInColors) {
        controls.push_back({c, c});
    }
    controls.insert(controls.end(), pairs.begin(), pairs.end());
    return controls;
}

// The least-squares 3 x 3 matrix taking the linear samples of the rows to
// their linear references. Greys alone leave it to the noise: it needs three
// coloured patches.
std::optional<Matrix> FitMatrix(const std::vector<const QivChartRow*>& rows) {
    // Counts the rows outside the neutral row; a NeutralOnly report uses greys only, so it never
    // gets a matrix.
    const auto coloured = std::count_if(rows.begin(), rows.end(), [](const QivChartRow* row) {
        return !QivChartNeutral(row->patch);
    });
    if (coloured < 3) {
        return std::nullopt;
    }
    // Normal equations: ata sums a times a transposed and atb sums a times b transposed over the
    // rows, with a the linear sample and b the linear reference.
    Matrix ata{};
    Matrix atb{};
    for (const QivChartRow* row : rows) {
        const auto a = Linear(row->sample.mean);
        const auto b = Linear(row->reference.exact);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                ata[i][j] += a[i] * a[j];
                atb[i][j] += a[i] * b[j];
            }
        }
    }
    // Solve ata * m = atb by Cramer's rule on each column; a near-zero
    // determinant relative to the scale means the samples lie in a plane.
    const auto det = [](const Matrix& m) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const long double d = det(ata);
    const long double scale = ata[0][0] * ata[1][1] * ata[2][2];
    // The negated comparison also rejects a NaN determinant, since NaN compares false. Scaling
    // every sample by s multiplies both d and the diagonal product by s to the sixth, so the test
    // does not depend on how bright the samples are.
    if (!(std::fabs(d) > 1e-9L * scale)) {
        return std::nullopt;
    }
    Matrix m{};  // linear out[j] = sum_i in[i] m[i][j]
    // Column j of m solves ata x = column j of atb; Cramer's rule gives entry k as the determinant
    // of ata with column k replaced by that column, divided by d.
    for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 3; ++k) {
            Matrix replaced = ata;
            for (int i = 0; i < 3; ++i) {
                replaced[i][k] = atb[i][j];
            }
            m[k][j] = det(replaced) / d;
        }
    }
    return m;
}

// The mapped colour is clamped to 0..1, encoded and rounded as a render would be, then compared
// with the reference L*a*b* rather than its in-gamut RGB, so an out-of-gamut patch keeps its gamut
// distance.
long double MatrixDifference(const Matrix& m, const QivChartRow& row, const QivLab& lab) {
    const auto a = Linear(row.sample.mean);
    QivExactRGB out{};
    for (int j = 0; j < 3; ++j) {
        const long double v = a[0] * m[0][j] + a[1] * m[1][j] + a[2] * m[2][j];
        // What a render can give: a byte.
        out[j] = std::round(QivSrgbEncode(std::clamp(v, 0.0L, 1.0L)) * 255.0L);
    }
    return QivDeltaE2000(lab, QivSrgbToLab(out));
}

// Fills fitted and after for every sampled row, used or not, then the leave-one-out column. A
// failed fit leaves report.fitted false with report.problem set; a failed check only leaves the
// left-out column empty.
void FitSplines(QivChartReport& report, const QivChartTargets& targets) {
    const auto pairs = report.Pairs();
    if (pairs.empty()) {
        return;
    }
    // Built in the same row order as Pairs(), so patches[i] names pair i in an error message.
    std::vector<std::int32_t> patches;
    for (const QivChartRow& row : report.rows) {
        if (row.used) {
            patches.push_back(row.patch);
        }
    }
    const auto fit = QivFitChartPairs(pairs, &report.problem, patches);
    if (!fit) {
        return;
    }
    report.fitted = true;
    for (QivChartRow& row : report.rows) {
        // An unsampled row has no mean to map, so it keeps no after value.
        if (row.sample.pixels == 0) {
            continue;
        }
        const QivRGB mapped = fit->Map(row.source);
        row.fitted = true;
        row.after = QivDeltaE2000(targets.lab[row.patch], QivSrgbToLab(Exact(mapped)));
    }
    // Each pair predicted by the transform fitted on all the others.
    QivUsableColors colors;
    colors.controls = fit->Controls();
    std::vector<QivChartRow*> used;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(colors.controls.size()); ++i) {
        colors.indexes.push_back(i);
    }
    for (QivChartRow& row : report.rows) {
        if (row.used) {
            used.push_back(&row);
        }
    }
    const QivColor color;
    QivFitCheck check;
    try {
        check = QivCheckFittedColors(colors, fit->Splines(), kQivChartGammas, color);
    } catch (const QivArithmeticError&) {
        return;  // the left-out column stays empty
    }
    for (std::size_t i = 0; i < used.size(); ++i) {
        // Pair i sits after the built-in controls, where WithBuiltIns put it, and used[i] is the
        // row that pair came from.
        const QivFitCheckRow& checked = check.rows[QivPoints::kBuiltInCount + i];
        if (!checked.checked) {
            continue;
        }
        QivExactRGB predicted{};
        for (std::size_t c = 0; c < 3; ++c) {
            // The render gives bytes; so does the prediction here.
            predicted[c] = std::round(checked.predicted[c]);
        }
        used[i]->leftOutChecked = true;
        used[i]->leftOut = QivDeltaE2000(targets.lab[used[i]->patch], QivSrgbToLab(predicted));
    }
}

// Same shape as FitSplines: one matrix over all used rows scores every sampled row, then each used
// row is scored by a matrix fitted without it. When dropping a row leaves fewer than three
// coloured patches, or a flat set, that row gets no left-out value.
void FitMatrices(QivChartReport& report, const QivChartTargets& targets) {
    std::vector<const QivChartRow*> used;
    for (const QivChartRow& row : report.rows) {
        if (row.used) {
            used.push_back(&row);
        }
    }
    const auto matrix = FitMatrix(used);
    if (!matrix) {
        return;
    }
    report.matrixFitted = true;
    for (QivChartRow& row : report.rows) {
        if (row.sample.pixels == 0) {
            continue;
        }
        row.matrixFitted = true;
        row.matrix = MatrixDifference(*matrix, row, targets.lab[row.patch]);
    }
    for (QivChartRow& row : report.rows) {
        if (!row.used) {
            continue;
        }
        std::vector<const QivChartRow*> others;
        for (const QivChartRow* other : used) {
            if (other != &row) {
                others.push_back(other);
            }
        }
        if (const auto without = FitMatrix(others)) {
            row.matrixLeftOutChecked = true;
            row.matrixLeftOut = MatrixDifference(*without, row, targets.lab[row.patch]);
        }
    }
}

// Fixed number of decimals, e.g. Fixed(1.236L) gives "1.24" and Fixed(0.5L, 4) gives "0.5000".
std::string Fixed(long double value, int decimals = 2) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*Lf", decimals, value);
    return text;
}

// Prints "-" for a value the row never set, so an unset 0 is not read as a perfect match.
std::string Cell(bool set, long double value) {
    return set ? Fixed(value) : std::string("-");
}

// Pads with spaces on the left by default, aligning right; text already as wide or wider comes
// back whole and pushes the rest of the line over.
std::string Padded(const std::string& text, std::size_t width, bool right = true) {
    if (text.size() >= width) {
        return text;
    }
    const std::string pad(width - text.size(), ' ');
    return right ? pad + text : text + pad;
}

// Three right-aligned channels of width 3, e.g. {5, 128, 255} gives "  5 128 255", eleven
// characters.
std::string Triple(const QivRGB& rgb) {
    return Padded(std::to_string(rgb[0]), 3) + ' ' + Padded(std::to_string(rgb[1]), 3) + ' ' +
           Padded(std::to_string(rgb[2]), 3);
}

// Joins the row's warnings with ", "; an empty result means nothing to note.
std::string Flags(const QivChartRow& row) {
    std::string flags;
    const auto add = [&flags](const std::string& flag) {
        flags += (flags.empty() ? "" : ", ") + flag;
    };
    if (row.sample.clipped) {
        add("clipped");
    }
    if (row.sample.spreadOff) {
        // A spread flag on a patch with fewer than kQivMinSamplePixels pixels is reported as too
        // few pixels rather than as a spread value.
        add(row.sample.pixels < kQivMinSamplePixels ? "too few pixels"
                                                    : "spread " + Fixed(row.sample.spread, 1));
    }
    if (row.reference.outOfGamut) {
        add("outside sRGB by " + Fixed(row.reference.gamutDistance));
    }
    if (!row.used) {
        add("not in the fit");
    }
    return flags;
}

}  // namespace

// The old mean is weighted by count: with mean 2 over one value, adding 4 gives (2 x 1 + 4) / 2 =
// 3. The first value sets max outright, so the initial 0 never wins.
void QivChartStatistic::Add(long double value) {
    mean = (mean * count + value) / (count + 1);
    max = count == 0 ? value : std::max(max, value);
    ++count;
}

QivChartTargets QivMakeChartTargets(const QivChartLabs& labs) {
    QivChartTargets targets;
    targets.lab = labs;
    for (std::size_t p = 0; p < labs.size(); ++p) {
        targets.rgb[p] = QivReferenceFromLab(labs[p]);
    }
    return targets;
}

// Each used row gives its rounded sample as source and its reference bytes as target, in row
// order.
std::vector<QivControlColor> QivChartReport::Pairs() const {
    std::vector<QivControlColor> pairs;
    for (const QivChartRow& row : rows) {
        if (row.used) {
            pairs.push_back({row.source, row.reference.bytes});
        }
    }
    return pairs;
}

std::shared_ptr<const QivFit> QivFitChartPairs(const std::vector<QivControlColor>& pairs,
                                               std::string* problem,
                                               const std::vector<std::int32_t>& patches) {
    // A built-in colour is row 0, a pair its patch's number from 1.
    std::vector<std::int32_t> rows(QivPoints::kBuiltInCount, 0);
    // Pair rows are patches[i] + 1 when given, e.g. patches {18, 19} give rows 19 and 20, else the
    // position from 1; row 0 is kept for built-ins, so an error at row 0 points at a built-in.
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        rows.push_back(i < patches.size() ? patches[i] + 1 : static_cast<std::int32_t>(i) + 1);
    }
    try {
        return QivFit::Make(WithBuiltIns(pairs), kQivChartGammas, rows);
    } catch (const QivFitError& error) {
        if (problem != nullptr) {
            const auto& at = error.Rows();
            const std::string colour = error.ErrorKind() == QivFitError::Kind::EqualSources
                                           ? std::to_string(error.Source()[0]) + " " +
                                                 std::to_string(error.Source()[1]) + " " +
                                                 std::to_string(error.Source()[2])
                                           : std::string();
            // An equal-sources error with at[0] == 0 pairs a patch with a built-in colour;
            // otherwise two patches sampled alike. Other kinds use the fit's own wording.
            if (error.ErrorKind() != QivFitError::Kind::EqualSources) {
                *problem = error.Reason("patches");
            } else if (at[0] == 0) {
                *problem = "patch " + std::to_string(at[1]) + " samples as " + colour +
                           ", a colour the fit holds fixed";
            } else {
                *problem = "patches " + std::to_string(at[0]) + " and " + std::to_string(at[1]) +
                           " sample as the same colour, " + colour;
            }
        }
    } catch (const QivArithmeticError&) {
        if (problem != nullptr) {
            *problem = "an arithmetic error";
        }
    }
    return nullptr;
}

// Rows go in patch order, so rows[p] is patch p. Both fits need the full row list, and the
// statistics read what the fits wrote, hence this order.
QivChartReport QivCalibrateChart(const std::array<QivPatchSample, kQivChartPatches>& samples,
                                 const QivChartTargets& targets, QivChartChoice choice,
                                 const std::array<bool, kQivChartPatches>& keep) {
    QivChartReport report;
    report.choice = choice;
    for (std::int32_t p = 0; p < kQivChartPatches; ++p) {
        const auto at = static_cast<std::size_t>(p);
        QivChartRow row;
        row.patch = p;
        row.sample = samples[at];
        row.source = Rounded(row.sample.mean);
        row.reference = targets.rgb[at];
        // A patch enters the fit only when chosen, sampled, and unflagged or kept; a flagged
        // colour patch under NeutralOnly stays out even with keep set.
        const bool chosen = choice == QivChartChoice::All || QivChartNeutral(p);
        row.used = chosen && row.sample.pixels > 0 && (!row.sample.Flagged() || keep[at]);
        // before comes from the unrounded mean, for every sampled row in or out of the fit.
        if (row.sample.pixels > 0) {
            row.before = QivDeltaE2000(targets.lab[at], QivSrgbToLab(row.sample.mean));
        }
        report.rows.push_back(row);
    }
    FitSplines(report, targets);
    FitMatrices(report, targets);
    // Statistics cover sampled rows only; the in-gamut ones also skip patches whose reference had
    // to be gamut-mapped.
    for (const QivChartRow& row : report.rows) {
        if (row.sample.pixels == 0) {
            continue;
        }
        report.before.Add(row.before);
        if (row.fitted) {
            report.after.Add(row.after);
            if (!row.reference.outOfGamut) {
                report.afterInGamut.Add(row.after);
            }
        }
        if (row.leftOutChecked) {
            report.leftOut.Add(row.leftOut);
        }
        if (row.matrixFitted) {
            report.matrix.Add(row.matrix);
            if (!row.reference.outOfGamut) {
                report.matrixInGamut.Add(row.matrix);
            }
        }
        if (row.matrixLeftOutChecked) {
            report.matrixLeftOut.Add(row.matrixLeftOut);
        }
    }
    return report;
}

std::string QivFormatChartReport(const QivChartReport& report) {
    std::int32_t used = 0;
    for (const auto& row : report.rows) {
        used += row.used ? 1 : 0;
    }
    std::string text = "Colour chart: " + std::to_string(used) + " of 24 patches in the fit (" +
                       (report.choice == QivChartChoice::All ? "all patches" : "greys only") +
                       "); CIEDE2000 to the reference\n";
    if (!report.fitted) {
        text += "The patches in the fit cannot be fitted: no transform" +
                (report.problem.empty() ? std::string() : " (" + report.problem + ")") + ".\n";
    }
    text +=
        "patch               sampled      reference    before   fit   left out   3x3  "
        "3x3 left out  notes\n";
    for (const QivChartRow& row : report.rows) {
        // Patch numbers print from 1 while patch counts from 0.
        const std::string name =
            Padded(std::to_string(row.patch + 1), 2) + ' ' + QivChartPatchNames()[row.patch];
        text += Padded(name, 18, false) + "  " + Triple(row.source) + "  " +
                Triple(row.reference.bytes) + "  " + Padded(Fixed(row.before), 6) + ' ' +
                Padded(Cell(row.fitted, row.after), 6) + ' ' +
                Padded(Cell(row.leftOutChecked, row.leftOut), 9) + ' ' +
                Padded(Cell(row.matrixFitted, row.matrix), 6) + ' ' +
                Padded(Cell(row.matrixLeftOutChecked, row.matrixLeftOut), 12) + "  " + Flags(row) +
                '\n';
    }
    // mean picks each statistic's mean, otherwise its max; a statistic with no values prints "-".
    const auto line = [&text](const std::string& title, const QivChartStatistic& before,
                              const QivChartStatistic& after, const QivChartStatistic& leftOut,
                              const QivChartStatistic& matrix, const QivChartStatistic& matrixOut,
                              bool mean) {
        const auto v = [mean](const QivChartStatistic& s) {
            return Cell(s.count > 0, mean ? s.mean : s.max);
        };
        text += Padded(title, 44, false) + Padded(v(before), 6) + ' ' + Padded(v(after), 6) + ' ' +
                Padded(v(leftOut), 9) + ' ' + Padded(v(matrix), 6) + ' ' +
                Padded(v(matrixOut), 12) + '\n';
    };
    line("mean", report.before, report.after, report.leftOut, report.matrix, report.matrixLeftOut,
         true);
    line("largest", report.before, report.after, report.leftOut, report.matrix,
         report.matrixLeftOut, false);
    // Empty statistics fill the columns that have no in-gamut counterpart, so they print "-".
    line("largest inside sRGB", {}, report.afterInGamut, {}, report.matrixInGamut, {}, false);
    return text;
}

// CRLF line ends; unset values are empty cells and set ones carry four decimals. The patch names
// hold no commas, so they go in unquoted.
std::string QivChartReportCsv(const QivChartReport& report) {
    std::string csv =
        "patch,name,sampled R,sampled G,sampled B,reference R,reference G,reference B,"
        "in fit,clipped,spread,outside sRGB by,dE2000 before,dE2000 fit,dE2000 left out,"
        "dE2000 3x3,dE2000 3x3 left out\r\n";
    const auto cell = [](bool set, long double value) {
        return set ? Fixed(value, 4) : std::string();
    };
    for (const QivChartRow& row : report.rows) {
        csv += std::to_string(row.patch + 1) + ',' + QivChartPatchNames()[row.patch];
        for (auto v : row.source) {
            csv += ',' + std::to_string(v);
        }
        for (auto v : row.reference.bytes) {
            csv += ',' + std::to_string(v);
        }
        // spread is printed for every row, sampled or not.
        csv += std::string(row.used ? ",yes" : ",no") + (row.sample.clipped ? ",yes" : ",no") +
               ',' + Fixed(row.sample.spread, 2) + ',' +
               cell(row.reference.outOfGamut, row.reference.gamutDistance) + ',' +
               cell(row.sample.pixels > 0, row.before) + ',' + cell(row.fitted, row.after) + ',' +
               cell(row.leftOutChecked, row.leftOut) + ',' + cell(row.matrixFitted, row.matrix) +
               ',' + cell(row.matrixLeftOutChecked, row.matrixLeftOut) + "\r\n";
    }
    const auto summary = [&](const std::string& title, bool mean) {
        const auto v = [mean, &cell](const QivChartStatistic& s) {
            return cell(s.count > 0, mean ? s.mean : s.max);
        };
        // The title lands in the name column, and the eleven commas leave the ten columns from
        // sampled R to outside sRGB by empty, so each difference falls under its header.
        csv += ',' + title + ",,,,,,,,,,," + v(report.before) + ',' + v(report.after) + ',' +
               v(report.leftOut) + ',' + v(report.matrix) + ',' + v(report.matrixLeftOut) + "\r\n";
    };
    summary("mean", true);
    summary("largest", false);
    return csv;
}
