/*
 * Maps whole colours through three fitted splines to blue, green, red bytes. The fast path sums in
 * double, reads the kernel from one shared table, and keeps each result only when the unshape
 * tables can decide its byte within the channel's error bound; otherwise the long-double
 * evaluation maps the colour. The constructor converts control sources to whole components and
 * coefficients to double, and derives each channel's bound. A source off the whole components or a
 * coefficient beyond the limit sets allExact_, and every colour then takes the long-double path.
 */
#include "mapping/QivFastSplines.h"

#include <algorithm>
#include <cmath>

#include "math/QivError.h"

namespace {

// D = dr² + dg² + db² with each difference at most 255, so the table needs 195,076 entries,
// indexed 0 through 195,075.
constexpr std::int32_t kMaxDistance = 3 * 255 * 255;  // D of opposite corners
constexpr long double kDistanceScale = 260100.0L;     // 510^2
// A bound of |s ln s| for s in (0, 3/4]: 1/e, rounded up.
constexpr long double kKernelBound = 0.3679L;
// Coefficients beyond it could overflow a double, or their sums could.
constexpr long double kLargestCoefficient = 1e250L;
constexpr long double kUnit = 0x1p-53L;  // the unit roundoff of a double

// The kernel at every squared distance between whole colours, made once for
// the whole program: the first caller makes it, any others wait for it.
const double* KernelTable() {
    // A function-local static is built once, and C++ makes concurrent first callers block until it
    // is done.
    static const std::vector<double> table = [] {
        std::vector<double> kernels(static_cast<std::size_t>(kMaxDistance) + 1);
        for (std::int32_t d = 0; d <= kMaxDistance; ++d) {
            kernels[static_cast<std::size_t>(d)] =
                static_cast<double>(QivSplineKernel(static_cast<long double>(d) / kDistanceScale));
        }
        return kernels;
    }();
    return table.data();
}

}  // namespace

void QivFastSplines::PrepareTable() {
    // Called only to force the table's construction; the pointer is discarded.
    KernelTable();
}

namespace {

// The whole component whose coordinate c is, or -1.
std::int32_t WholeComponent(long double c) {
    // Written negated so that a NaN coordinate also returns -1.
    if (!(c >= 0.25L && c <= 0.75L)) {
        return -1;
    }
    // Inverts v/510 + 1/4; for example, c = 0.25 + 100/510 gives 100. The exact comparison below
    // then rejects a coordinate that is merely near a whole component.
    const long double v = std::round((c - 0.25L) * 510.0L);
    if (!(v >= 0.0L && v <= 255.0L)) {
        return -1;
    }
    const auto whole = static_cast<std::int32_t>(v);
    return QivColorCoordinate(whole) == c ? whole : -1;
}

bool Representable(long double v) {
    return std::fabs(v) <= kLargestCoefficient;
}

}  // namespace

QivFastSplines::QivFastSplines(const QivColorSplines& splines, const QivGammas& gammas)
    : splines_(splines),
      gammas_(gammas),
      unshape_{QivUnshapeTable(gammas[0]), QivUnshapeTable(gammas[1]), QivUnshapeTable(gammas[2])} {
    const QivThinPlateSpline* channels[3] = {&splines.red, &splines.green, &splines.blue};
    const std::int32_t n = splines.red.Count();
    for (const QivThinPlateSpline* spline : channels) {
        if (spline->Empty() || spline->Dimension() != 3 || spline->Count() != n) {
            throw QivError("Spline/Not fitted");
        }
    }
    for (std::int32_t v = 0; v < 256; ++v) {
        coordinate_[static_cast<std::size_t>(v)] = static_cast<double>(QivColorCoordinate(v));
    }

    // Sources come from the red spline alone. The sums apply every channel's weights to these
    // points, so each channel must hold n controls, as checked above.
    const QivMatrix& points = splines.red.Points();
    controls_.resize(static_cast<std::size_t>(n));
    // Stops at the first source that is not whole. The rest of controls_ stays unfilled, which is
    // harmless because no sums run then.
    for (std::int32_t i = 0; i < n && !allExact_; ++i) {
        Control& control = controls_[static_cast<std::size_t>(i)];
        control.r = WholeComponent(points.At(i, 0));
        control.g = WholeComponent(points.At(i, 1));
        control.b = WholeComponent(points.At(i, 2));
        allExact_ = control.r < 0 || control.g < 0 || control.b < 0;
    }

    for (int c = 0; c < 3 && !allExact_; ++c) {
        const QivVector& affine = channels[c]->Affine();
        const QivVector& weights = channels[c]->Weights();
        // This is S of the header: 3/4 is the largest coordinate, and each weight's term is
        // bounded by 1/e.
        long double magnitude =
            std::fabs(affine.At(0)) +
            0.75L * (std::fabs(affine.At(1)) + std::fabs(affine.At(2)) + std::fabs(affine.At(3)));
        for (std::int32_t k = 0; k < 4; ++k) {
            allExact_ = allExact_ || !Representable(affine.At(k));
        }
        for (std::int32_t i = 0; i < n; ++i) {
            allExact_ = allExact_ || !Representable(weights.At(i));
            magnitude += std::fabs(weights.At(i)) * kKernelBound;
        }
        // Leaves affine_ and bounds_ of this channel and later ones at zero; they are never read,
        // because allExact_ is set.
        if (allExact_) {
            break;
        }
        for (std::int32_t k = 0; k < 4; ++k) {
            affine_[c][k] = static_cast<double>(affine.At(k));
        }
        for (std::int32_t i = 0; i < n; ++i) {
            controls_[static_cast<std::size_t>(i)].weight[c] = static_cast<double>(weights.At(i));
        }
        // E = 2(n + 8) u S. For n = 10 and S = 300 it is 36 · 300 · 2^-53, about 1.2e-12.
        bounds_[static_cast<std::size_t>(c)] =
            static_cast<double>(2.0L * static_cast<long double>(n + 8) * kUnit * magnitude);
    }
    if (!allExact_) {
        // kernels_ stays null for an all-exact definition, so Sum must never run for one.
        kernels_ = KernelTable();
    }
}

// The three spline values of count colours (components clamped already),
// each colour's sums in the order of the long-double evaluation. Several
// colours at once keep several table reads and sums in flight.
template <int kCount>
void QivFastSplines::Sum(const QivRGB* colors, double values[][3]) const {
    double x[kCount], y[kCount], z[kCount];
    double red[kCount], green[kCount], blue[kCount];
    for (int k = 0; k < kCount; ++k) {
        x[k] = coordinate_[static_cast<std::size_t>(colors[k][0])];
        y[k] = coordinate_[static_cast<std::size_t>(colors[k][1])];
        z[k] = coordinate_[static_cast<std::size_t>(colors[k][2])];
        // The terms are added as a1 x, then a0, then a2 y and a3 z, the order stated for the
        // long-double sum. Reordering them changes how the doubles round.
        red[k] = affine_[0][1] * x[k] + affine_[0][0] + affine_[0][2] * y[k] + affine_[0][3] * z[k];
        green[k] =
            affine_[1][1] * x[k] + affine_[1][0] + affine_[1][2] * y[k] + affine_[1][3] * z[k];
        blue[k] =
            affine_[2][1] * x[k] + affine_[2][0] + affine_[2][2] * y[k] + affine_[2][3] * z[k];
    }
    // Controls form the outer loop, so each control's weights are loaded once for all kCount
    // colours. With colours already clamped, D stays within the table.
    for (const Control& control : controls_) {
        for (int k = 0; k < kCount; ++k) {
            const std::int32_t dr = colors[k][0] - control.r;
            const std::int32_t dg = colors[k][1] - control.g;
            const std::int32_t db = colors[k][2] - control.b;
            // For colour (10, 20, 30) and control (13, 16, 30), D = 9 + 16 + 0 = 25.
            const double kernel = kernels_[dr * dr + dg * dg + db * db];
            red[k] = red[k] + control.weight[0] * kernel;
            green[k] = green[k] + control.weight[1] * kernel;
            blue[k] = blue[k] + control.weight[2] * kernel;
        }
    }
    for (int k = 0; k < kCount; ++k) {
        values[k][0] = red[k];
        values[k][1] = green[k];
        values[k][2] = blue[k];
    }
}

namespace {
QivRGB Clamped(std::int32_t r, std::int32_t g, std::int32_t b) {
    // Clamping as QivColorCoordinate does keeps out-of-range components on the cell the
    // long-double path would use.
    return {std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)};
}
}  // namespace

void QivFastSplines::Values(std::int32_t r, std::int32_t g, std::int32_t b, double out[3]) const {
    const QivRGB color = Clamped(r, g, b);
    double values[1][3];
    Sum<1>(&color, values);
    std::copy(values[0], values[0] + 3, out);
}

void QivFastSplines::ManyValues(const QivRGB* colors, std::size_t count, double (*out)[3]) const {
    constexpr std::size_t kGroup = 4;
    std::size_t i = 0;
    // Full groups of four go through Sum<4>; the at most three colours left go singly through
    // Values, which clamps them again.
    for (; i + kGroup <= count; i += kGroup) {
        QivRGB group[kGroup];
        for (std::size_t k = 0; k < kGroup; ++k) {
            group[k] = Clamped(colors[i + k][0], colors[i + k][1], colors[i + k][2]);
        }
        Sum<kGroup>(group, out + i);
    }
    for (; i < count; ++i) {
        Values(colors[i][0], colors[i][1], colors[i][2], out[i]);
    }
}

bool QivFastSplines::Decide(const double values[3], std::uint8_t bgr[3]) const {
    std::int32_t bytes[3];
    for (int c = 0; c < 3; ++c) {
        // A negative byte means a step lies within the bound, or the value is unusable. One such
        // channel sends the whole colour the long-double way before bgr is written.
        bytes[c] = unshape_[static_cast<std::size_t>(c)].Decide(values[c], bounds_[c]);
        if (bytes[c] < 0) {
            return false;
        }
    }
    // Values arrive as red, green, blue, and the bytes are stored reversed.
    bgr[0] = static_cast<std::uint8_t>(bytes[2]);
    bgr[1] = static_cast<std::uint8_t>(bytes[1]);
    bgr[2] = static_cast<std::uint8_t>(bytes[0]);
    return true;
}

bool QivFastSplines::MapFastToBgr(std::int32_t r, std::int32_t g, std::int32_t b,
                                  std::uint8_t bgr[3]) const {
    if (allExact_) {
        // Returns before Values would read the null kernels_.
        return false;
    }
    double values[3];
    Values(r, g, b, values);
    return Decide(values, bgr);
}

void QivFastSplines::MapExactToBgr(std::int32_t r, std::int32_t g, std::int32_t b,
                                   std::uint8_t bgr[3]) const {
    long double values[3];
    splines_.Evaluate(QivColorCoordinate(r), QivColorCoordinate(g), QivColorCoordinate(b), values);
    // Blue first, as the render fills an entry: the same error comes first.
    bgr[0] = QivUnshapeGamma(values[2], gammas_[2]);
    bgr[1] = QivUnshapeGamma(values[1], gammas_[1]);
    bgr[2] = QivUnshapeGamma(values[0], gammas_[0]);
}

void QivFastSplines::MapToBgr(std::int32_t r, std::int32_t g, std::int32_t b,
                              std::uint8_t bgr[3]) const {
    if (!MapFastToBgr(r, g, b, bgr)) {
        MapExactToBgr(r, g, b, bgr);
    }
}

void QivFastSplines::MapManyToBgr(const QivRGB* colors, std::size_t count,
                                  std::uint8_t* bgr) const {
    constexpr std::size_t kGroup = 4;
    std::size_t i = 0;
    // With allExact_ set, the grouped loop is skipped, and each colour reaches MapExactToBgr
    // through MapToBgr.
    if (!allExact_) {
        for (; i + kGroup <= count; i += kGroup) {
            QivRGB group[kGroup];
            for (std::size_t k = 0; k < kGroup; ++k) {
                group[k] = Clamped(colors[i + k][0], colors[i + k][1], colors[i + k][2]);
            }
            double values[kGroup][3];
            Sum<kGroup>(group, values);
            for (std::size_t k = 0; k < kGroup; ++k) {
                std::uint8_t* entry = bgr + 3 * (i + k);
                // Falls back per colour, so the other colours of the group keep their fast bytes.
                // An exception from the exact path leaves earlier entries already written.
                if (!Decide(values[k], entry)) {
                    MapExactToBgr(group[k][0], group[k][1], group[k][2], entry);
                }
            }
        }
    }
    // Handles the remainder after the groups, or every colour when allExact_ is set.
    for (; i < count; ++i) {
        MapToBgr(colors[i][0], colors[i][1], colors[i][2], bgr + 3 * i);
    }
}
