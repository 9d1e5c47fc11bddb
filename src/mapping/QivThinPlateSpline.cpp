#include "mapping/QivThinPlateSpline.h"

#include "math/QivError.h"
#include "math/QivSolvers.h"

void QivThinPlateSpline::Clear() {
    dimension_ = 0;
    count_ = 0;
    points_.Destroy();
    weights_.Clear();
    affine_.Clear();
}

bool QivThinPlateSpline::Fit(const QivMatrix& points, const QivVector& values,
                             const QivVector* smoothing) {
    try {
        FitOrThrow(points, values, smoothing);
        return true;
    } catch (...) {
        Clear();
        return false;
    }
}

void QivThinPlateSpline::FitOrThrow(const QivMatrix& points, const QivVector& values,
                                    const QivVector* smoothing) {
    const std::int32_t d = points.Columns();
    const std::int32_t n = points.Rows();
    if (d < 1 || n < d + 2 || values.Size() != n) {
        throw QivError("Spline/Too few points");
    }
    QivFloatScope floatScope;

    points_.Assign(points);
    dimension_ = d;
    count_ = n;

    QivMatrix y(n, 1);
    for (std::int32_t i = 0; i < n; ++i) {
        y.At(i, 0) = values.At(i);
    }

    QivMatrix k(n, n);
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = 0; j < n; ++j) {
            if (i == j) {
                k.At(i, i) = smoothing != nullptr ? smoothing->At(i) : 0.0L;
                continue;
            }
            long double s = 0.0L;
            for (std::int32_t c = 0; c < d; ++c) {
                const long double diff = points.At(i, c) - points.At(j, c);
                s += diff * diff;
            }
            k.At(i, j) = QivSplineKernel(s);
        }
    }

    QivMatrix p(n, d + 1);
    for (std::int32_t i = 0; i < n; ++i) {
        p.At(i, 0) = 1.0L;
        for (std::int32_t c = 0; c < d; ++c) {
            p.At(i, c + 1) = points.At(i, c);
        }
    }

    QivMatrix kScratch;
    kScratch.Assign(k);
    const QivMatrix kInverse = Inverse(kScratch);

    // transpose(P) inverse(K) serves both the system matrix and its right-hand side.
    const QivMatrix a = p.Transpose().Multiply(kInverse);
    QivMatrix m = a.Multiply(p);
    const QivMatrix r = a.Multiply(y);

    affine_ = r.SubVector(0, d, 0, 0);
    Solve(m, affine_);

    weights_ = values.Minus(p.Multiply(affine_));
    Solve(k, weights_);

    floatScope.Check();
}

long double QivThinPlateSpline::Evaluate(long double x, long double y, long double z) const {
    long double result = affine_.At(1) * x + affine_.At(0) + affine_.At(2) * y + affine_.At(3) * z;
    for (std::int32_t i = 0; i < count_; ++i) {
        const long double dx = points_.At(i, 0) - x;
        const long double dy = points_.At(i, 1) - y;
        const long double dz = points_.At(i, 2) - z;
        result = result + weights_.At(i) * QivSplineKernel(dx * dx + dy * dy + dz * dz);
    }
    return result;
}
