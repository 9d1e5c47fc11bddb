/*
 * Turns colour components into spline coordinates and gamma-shaped values, and turns spline values
 * back into bytes. Fit builds a single QivSplineSystem from the shared control points and fits
 * red, green and blue on it, clearing all three on any failure. Evaluate works out each kernel
 * term once and uses it for all three channels. Map chains the coordinate, Evaluate and unshaping
 * steps.
 */
#include "mapping/QivSplineColor.h"

#include <algorithm>
#include <cmath>

#include "math/QivError.h"

namespace {
// With the +0.25 offset this puts 0..255 into 0.25..0.75; for example 128 becomes 128/510 + 0.25 ≈
// 0.501.
const long double kCoordinateScale = 1.0L / 510.0L;
const long double kInverse255 = 1.0L / 255.0L;
}  // namespace

long double QivColorCoordinate(std::int32_t v) {
    return static_cast<long double>(std::clamp(v, 0, 255)) * kCoordinateScale + 0.25L;
}

long double QivShapeGamma(long double v, long double gamma) {
    // Near-zero and negative destinations give 0, so pow never sees a negative base.
    if (v < 0.001L) {
        return 0.0L;
    }
    // For example, v = 64 with gamma 2 gives 255·(64/255)² ≈ 16.06; v = 255 gives 255 for any
    // gamma.
    const long double shaped = 255.0L * std::pow(v * kInverse255, gamma);
    if (!std::isfinite(shaped)) {
        throw QivArithmeticError("Floating point overflow");
    }
    return shaped;
}

std::uint8_t QivUnshapeGamma(long double f, long double gamma) {
    // A gamma of 0 is refused whatever the value: it can never be a valid fit.
    QivCheckDivisor(gamma);
    long double u = 0.0L;
    // Spline values below 0.001, negative ones included, come out as byte 0.
    if (f >= 0.001L) {
        // pow(x, 1) is x exactly, so the common gamma of 1 skips the power
        // without changing a single bit of the result.
        const long double x = f * kInverse255;
        u = 255.0L * (gamma == 1.0L ? x : std::pow(x, 1.0L / gamma));
        if (std::isnan(u)) {
            throw QivArithmeticError("Invalid floating point operation");
        }
        // Only the top needs clamping, because the power of a non-negative x is never negative; f
        // = 300 at gamma 1 becomes 255.
        if (u > 255.0L) {
            u = 255.0L;
        }
    }
    // Halves round up: 127.5 becomes 128.
    return static_cast<std::uint8_t>(std::floor(u + 0.5L));
}

// By the same expression as QivUnshapeGamma, so that rounding it gives its byte.
long double QivUnshapeExact(long double f, long double gamma) {
    QivCheckDivisor(gamma);
    // Written negated so that a NaN f also returns 0, as it gives byte 0 in QivUnshapeGamma.
    if (!(f >= 0.001L)) {
        return 0.0L;
    }
    const long double x = f * kInverse255;
    const long double u = 255.0L * (gamma == 1.0L ? x : std::pow(x, 1.0L / gamma));
    if (std::isnan(u)) {
        throw QivArithmeticError("Invalid floating point operation");
    }
    return u > 255.0L ? 255.0L : u;
}

bool QivColorSplines::Fit(const std::vector<QivControlColor>& controls, const QivGammas& gammas,
                          const std::function<void(double)>& progress) {
    // Clearing first means a failed fit leaves no splines from an earlier fit.
    Clear();
    const auto m = static_cast<std::int32_t>(controls.size());
    try {
        QivMatrix points(m, 3);
        QivVector values[3] = {QivVector(m), QivVector(m), QivVector(m)};
        for (std::int32_t j = 0; j < m; ++j) {
            for (int c = 0; c < 3; ++c) {
                points.At(j, c) = QivColorCoordinate(controls[j].source[c]);
                values[c].At(j) = QivShapeGamma(controls[j].destination[c], gammas[c]);
            }
        }
        const QivSplineSystem system(points, nullptr, progress);
        // The && stops at the first failure, so the Clear below removes any channels already
        // fitted.
        const bool fitted = red.Fit(system, values[0]) && green.Fit(system, values[1]) &&
                            blue.Fit(system, values[2]);
        if (!fitted) {
            Clear();
        }
        return fitted;
    } catch (...) {
        Clear();
        return false;
    }
}

void QivColorSplines::Evaluate(long double x, long double y, long double z,
                               long double out[3]) const {
    const QivVector& ar = red.Affine();
    const QivVector& ag = green.Affine();
    const QivVector& ab = blue.Affine();
    // Affine entry 0 is the constant and entries 1..3 weight x, y and z, summed in the same order
    // as QivThinPlateSpline::Evaluate so the bits match.
    long double r = ar.At(1) * x + ar.At(0) + ar.At(2) * y + ar.At(3) * z;
    long double g = ag.At(1) * x + ag.At(0) + ag.At(2) * y + ag.At(3) * z;
    long double b = ab.At(1) * x + ab.At(0) + ab.At(2) * y + ab.At(3) * z;
    const QivMatrix& points = red.Points();
    const QivVector& wr = red.Weights();
    const QivVector& wg = green.Weights();
    const QivVector& wb = blue.Weights();
    // Red's points and count serve all three channels, since they were fitted on one system.
    for (std::int32_t i = 0; i < red.Count(); ++i) {
        const long double dx = points.At(i, 0) - x;
        const long double dy = points.At(i, 1) - y;
        const long double dz = points.At(i, 2) - z;
        const long double k = QivSplineKernel(dx * dx + dy * dy + dz * dz);
        r = r + wr.At(i) * k;
        g = g + wg.At(i) * k;
        b = b + wb.At(i) * k;
    }
    out[0] = r;
    out[1] = g;
    out[2] = b;
}

QivRGB QivColorSplines::Map(const QivRGB& rgb, const QivGammas& gammas) const {
    long double values[3];
    Evaluate(QivColorCoordinate(rgb[0]), QivColorCoordinate(rgb[1]), QivColorCoordinate(rgb[2]),
             values);
    return {QivUnshapeGamma(values[0], gammas[0]), QivUnshapeGamma(values[1], gammas[1]),
            QivUnshapeGamma(values[2], gammas[2])};
}

void QivColorSplines::Clear() {
    red.Clear();
    green.Clear();
    blue.Clear();
}
