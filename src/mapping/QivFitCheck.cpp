#include "mapping/QivFitCheck.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "color/QivColor.h"
#include "mapping/QivThinPlateSpline.h"
#include "math/QivError.h"
#include "math/QivMatrix.h"
#include "math/QivSolvers.h"
#include "math/QivVector.h"

namespace {

// The built-in flat colours (the first five places of every list) pin the
// corners of the cube. They are what the user's picks are measured against,
// not picks themselves: a transform that moves them has been asked to by the
// picks around them, so they take part in every fit but are never judged.
bool BuiltIn(std::int32_t index) {
    return index >= 0 && index < QivPoints::kBuiltInCount;
}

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

// The diagonal of the inverse of the fit's whole system [K P; P' 0], over the
// control colours. For an interpolating spline the value that the spline
// fitted on all colours but j takes at colour j is y(j) - w(j) / diagonal(j)
// (the known leave-one-out identity of kernel interpolation), so one
// inversion gives every check that m refits would give, at the cost of one
// fit instead of m. Empty when the system cannot be inverted.
std::vector<long double> LeaveOneOutDiagonal(const QivMatrix& points) {
    const std::int32_t m = points.Rows();
    const std::int32_t n = m + 4;
    QivMatrix a(n, n);
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = 0; j < n; ++j) {
            a.At(i, j) = 0.0L;
        }
    }
    // The kernels are symmetric to the last bit (a - b is exactly -(b - a)),
    // so each pair is worked out once; in tiles, so that the mirrored element
    // lands in rows still in the cache.
    constexpr std::int32_t kTile = 16;
    for (std::int32_t i0 = 0; i0 < m; i0 += kTile) {
        const std::int32_t iEnd = std::min(m, i0 + kTile);
        for (std::int32_t j0 = i0; j0 < m; j0 += kTile) {
            const std::int32_t jEnd = std::min(m, j0 + kTile);
            for (std::int32_t i = i0; i < iEnd; ++i) {
                for (std::int32_t j = std::max(j0, i + 1); j < jEnd; ++j) {
                    long double s = 0.0L;
                    for (std::int32_t k = 0; k < 3; ++k) {
                        const long double d = points.At(i, k) - points.At(j, k);
                        s += d * d;
                    }
                    a.At(i, j) = a.At(j, i) = QivSplineKernel(s);
                }
            }
        }
    }
    for (std::int32_t i = 0; i < m; ++i) {
        a.At(i, m) = a.At(m, i) = 1.0L;
        for (std::int32_t k = 0; k < 3; ++k) {
            a.At(i, m + 1 + k) = a.At(m + 1 + k, i) = points.At(i, k);
        }
    }
    try {
        QivFloatScope scope;
        const QivVector inverse = InverseDiagonal(a);
        scope.Check();
        std::vector<long double> diagonal(static_cast<std::size_t>(m));
        for (std::int32_t j = 0; j < m; ++j) {
            diagonal[static_cast<std::size_t>(j)] = inverse.At(j);
        }
        return diagonal;
    } catch (const QivError&) {
        return {};
    } catch (const QivArithmeticError&) {
        return {};
    }
}

// What the fit of the colours cannot tell: which of them meet.
void FindMeetings(const QivUsableColors& colors, const QivColor& color, QivFitCheck& check) {
    const auto same = QivSameSources(colors);
    check.sameSourceFirst = same[0];
    check.sameSourceSecond = same[1];
    const std::size_t m = colors.controls.size();
    for (std::size_t j = 1; j < m; ++j) {
        for (std::size_t i = 0; i < j; ++i) {
            const QivControlColor& a = colors.controls[i];
            const QivControlColor& b = colors.controls[j];
            long double s = 0.0L;
            for (int c = 0; c < 3; ++c) {
                const long double d = static_cast<long double>(a.source[c] - b.source[c]);
                s += d * d;
            }
            if (s == 0.0L || s > QivFitCheck::kCloseSources * QivFitCheck::kCloseSources) {
                continue;
            }
            const long double apart =
                DeltaE76(Lab(color, Triple(a.destination)), Lab(color, Triple(b.destination)));
            if (apart >= QivFitCheck::kFlagDeltaE) {
                check.closePairs.push_back({colors.indexes[i], colors.indexes[j]});
            }
        }
    }
}

std::vector<QivFitCheckRow> UncheckedRows(const QivUsableColors& colors) {
    std::vector<QivFitCheckRow> rows;
    rows.reserve(colors.controls.size());
    for (std::size_t j = 0; j < colors.controls.size(); ++j) {
        QivFitCheckRow row;
        row.index = colors.indexes[j];
        row.source = colors.controls[j].source;
        row.destination = colors.controls[j].destination;
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

QivUsableColors QivUsableControls(const QivPoints& points) {
    QivUsableColors colors;
    for (std::int32_t i = 0; i < points.Count(); ++i) {
        const QivPoint* point = points.Find(i);
        if (point != nullptr && point->Usable()) {
            colors.controls.push_back(
                {point->source, point->pair ? point->destination : point->source});
            colors.indexes.push_back(i);
        }
    }
    return colors;
}

const QivFitCheckRow* QivFitCheck::RowOf(std::int32_t index) const {
    for (const QivFitCheckRow& row : rows) {
        if (row.index == index) {
            return &row;
        }
    }
    return nullptr;
}

const QivFitCheckRow* QivFitCheck::ContradictingRowOf(std::int32_t index) const {
    for (const QivFitCheckRow& row : contradicting) {
        if (row.index == index) {
            return &row;
        }
    }
    return nullptr;
}

std::vector<std::int32_t> QivFitCheck::Marked() const {
    std::vector<std::int32_t> marked;
    const auto mark = [&marked](std::int32_t index) {
        if (index >= 0 && std::find(marked.begin(), marked.end(), index) == marked.end()) {
            marked.push_back(index);
        }
    };
    for (const QivFitCheckRow& row : contradicting) {
        mark(row.index);
    }
    for (const auto& pair : closePairs) {
        mark(pair[0]);
        mark(pair[1]);
    }
    mark(sameSourceFirst);
    mark(sameSourceSecond);
    std::erase_if(marked, BuiltIn);
    std::sort(marked.begin(), marked.end());
    return marked;
}

std::vector<std::int32_t> QivUsableColors::Rows() const {
    std::vector<std::int32_t> rows;
    rows.reserve(indexes.size());
    for (const std::int32_t index : indexes) {
        rows.push_back(index + 1);
    }
    return rows;
}

std::array<std::int32_t, 2> QivFirstEqualSources(const std::vector<QivControlColor>& controls) {
    const std::size_t m = controls.size();
    for (std::size_t j = 1; j < m; ++j) {
        for (std::size_t i = 0; i < j; ++i) {
            if (controls[i].source == controls[j].source) {
                return {static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)};
            }
        }
    }
    return {-1, -1};
}

std::array<std::int32_t, 2> QivSameSources(const QivUsableColors& colors) {
    const auto same = QivFirstEqualSources(colors.controls);
    if (same[0] < 0) {
        return same;
    }
    return {colors.indexes[static_cast<std::size_t>(same[0])],
            colors.indexes[static_cast<std::size_t>(same[1])]};
}

QivFitCheck QivCheckFittedColors(const QivUsableColors& colors, const QivColorSplines& splines,
                                 const QivGammas& gammas, const QivColor& color) {
    QivFitCheck check;
    check.fitted = true;
    FindMeetings(colors, color, check);
    check.rows = UncheckedRows(colors);
    const auto m = static_cast<std::int32_t>(colors.controls.size());
    // Without one colour the others must still be enough for a fit.
    const std::vector<long double> diagonal = m - 1 >= QivPoints::kBuiltInCount
                                                  ? LeaveOneOutDiagonal(splines.red.Points())
                                                  : std::vector<long double>();
    const QivVector* weights[3] = {&splines.red.Weights(), &splines.green.Weights(),
                                   &splines.blue.Weights()};
    for (std::int32_t j = 0; j < m; ++j) {
        const auto at = static_cast<std::size_t>(j);
        if (diagonal.empty() || diagonal[at] == 0.0L) {
            continue;
        }
        QivFitCheckRow& row = check.rows[at];
        QivFloatScope scope;
        long double predicted[3];
        for (int c = 0; c < 3; ++c) {
            predicted[c] =
                QivShapeGamma(row.destination[c], gammas[c]) - weights[c]->At(j) / diagonal[at];
        }
        for (int c = 0; c < 3; ++c) {
            row.predicted[static_cast<std::size_t>(c)] = QivUnshapeExact(predicted[c], gammas[c]);
        }
        scope.Check();
        row.checked = true;
        row.deltaE = DeltaE76(Lab(color, {row.predicted[0], row.predicted[1], row.predicted[2]}),
                              Lab(color, Triple(row.destination)));
        if (BuiltIn(row.index)) {
            continue;
        }
        row.flagged = row.deltaE >= QivFitCheck::kFlagDeltaE;
        if (check.worst < 0 ||
            row.deltaE > check.rows[static_cast<std::size_t>(check.worst)].deltaE) {
            check.worst = j;
        }
    }
    return check;
}

namespace {

// One pass: fits the colours and checks each against the others. Throws
// QivArithmeticError; false when the colours cannot be fitted.
bool CheckPass(const QivUsableColors& colors, const QivGammas& gammas, const QivColor& color,
               QivFitCheck& check) {
    QivColorSplines splines;
    if (!splines.Fit(colors.controls, gammas)) {
        return false;
    }
    check = QivCheckFittedColors(colors, splines, gammas, color);
    return true;
}

QivUsableColors Without(const QivUsableColors& colors, const std::vector<std::int32_t>& left) {
    QivUsableColors kept;
    for (std::size_t j = 0; j < colors.controls.size(); ++j) {
        if (std::find(left.begin(), left.end(), colors.indexes[j]) == left.end()) {
            kept.controls.push_back(colors.controls[j]);
            kept.indexes.push_back(colors.indexes[j]);
        }
    }
    return kept;
}

// Takes out the worst contradicting colour and checks the rest again, until
// the others agree or too few are left to judge. Of a close pair or the
// same-source pair only the user's colours go: a built-in colour stays, and
// without its partner it no longer meets anything.
void FindContradicting(const QivUsableColors& colors, const QivGammas& gammas,
                       const QivColor& color, QivFitCheck& check) {
    std::vector<std::int32_t> left;
    const auto leaveOut = [&left](std::int32_t index) {
        if (index >= 0 && !BuiltIn(index)) {
            left.push_back(index);
        }
    };
    for (const auto& pair : check.closePairs) {
        leaveOut(pair[0]);
        leaveOut(pair[1]);
    }
    leaveOut(check.sameSourceFirst);
    leaveOut(check.sameSourceSecond);
    for (;;) {
        const QivUsableColors rest = Without(colors, left);
        QivFitCheck pass;
        if (!CheckPass(rest, gammas, color, pass) || pass.worst < 0) {
            return;
        }
        const QivFitCheckRow& worst = pass.rows[static_cast<std::size_t>(pass.worst)];
        if (!worst.flagged) {
            return;
        }
        check.contradicting.push_back(worst);
        left.push_back(worst.index);
    }
}

}  // namespace

QivFitCheck QivCheckColors(const QivUsableColors& colors, const QivGammas& gammas,
                           const QivColor& color) {
    QivFitCheck check;
    bool fitted = false;
    try {
        fitted = CheckPass(colors, gammas, color, check);
    } catch (const QivArithmeticError&) {
        // The colours fitted, but a prediction met an arithmetic error: they
        // stay unjudged.
        fitted = true;
    }
    if (!fitted || check.rows.empty()) {
        check = QivFitCheck();
        check.rows = UncheckedRows(colors);
    }
    check.fitted = fitted;
    try {
        if (check.closePairs.empty() && check.sameSourceFirst < 0) {
            FindMeetings(colors, color, check);
        }
        FindContradicting(colors, gammas, color, check);
    } catch (const QivArithmeticError&) {
        check.contradicting.clear();
    }
    return check;
}
