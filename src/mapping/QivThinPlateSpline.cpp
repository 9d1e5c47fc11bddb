#include "mapping/QivThinPlateSpline.h"

#include <algorithm>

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
        const QivSplineSystem system(points, smoothing);
        FitOrThrow(system, values);
        return true;
    } catch (...) {
        Clear();
        return false;
    }
}

bool QivThinPlateSpline::Fit(const QivSplineSystem& system, const QivVector& values) {
    try {
        FitOrThrow(system, values);
        return true;
    } catch (...) {
        Clear();
        return false;
    }
}

QivSplineSystem::QivSplineSystem(const QivMatrix& points, const QivVector* smoothing,
                                 const std::function<void(double)>& progress) {
    const std::int32_t d = points.Columns();
    const std::int32_t n = points.Rows();
    if (d < 1 || n < d + 2) {
        throw QivError("Spline/Too few points");
    }
    QivFloatScope floatScope;
    points_.Assign(points);

    // The kernel matrix is symmetric to the last bit (a - b is exactly
    // -(b - a), and the squares are the same), so each pair is worked out once.
    // It goes in tiles: the mirrored element of each lands in a few rows that
    // stay in the cache, where walking down a whole column for every row
    // would miss it at every step.
    constexpr std::int32_t kTile = 16;
    QivMatrix k(n, n);
    for (std::int32_t i0 = 0; i0 < n; i0 += kTile) {
        const std::int32_t iEnd = std::min(n, i0 + kTile);
        for (std::int32_t i = i0; i < iEnd; ++i) {
            k.At(i, i) = smoothing != nullptr ? smoothing->At(i) : 0.0L;
        }
        for (std::int32_t j0 = i0; j0 < n; j0 += kTile) {
            const std::int32_t jEnd = std::min(n, j0 + kTile);
            for (std::int32_t i = i0; i < iEnd; ++i) {
                for (std::int32_t j = std::max(j0, i + 1); j < jEnd; ++j) {
                    long double s = 0.0L;
                    for (std::int32_t c = 0; c < d; ++c) {
                        const long double diff = points.At(i, c) - points.At(j, c);
                        s += diff * diff;
                    }
                    k.At(i, j) = k.At(j, i) = QivSplineKernel(s);
                }
            }
        }
    }

    p_ = QivMatrix(n, d + 1);
    for (std::int32_t i = 0; i < n; ++i) {
        p_.At(i, 0) = 1.0L;
        for (std::int32_t c = 0; c < d; ++c) {
            p_.At(i, c + 1) = points.At(i, c);
        }
    }

    // transpose(P) inverse(K) serves both the system matrix and its
    // right-hand side. It is made a column of the inverse at a time, each
    // taken straight into its products: the inverse itself is never needed.
    // The factorisation is a third of the work, the columns the rest.
    constexpr double kFactorShare = 1.0 / 3.0;
    QivSolveProgress factorProgress;
    QivSolveProgress columnProgress;
    if (progress) {
        factorProgress = [&progress](double fraction) { progress(kFactorShare * fraction); };
        columnProgress = [&progress](double fraction) {
            progress(kFactorShare + (1.0 - kFactorShare) * fraction);
        };
    }
    kPermutation_ = LUDecompose(k, factorProgress).permutation;
    kFactors_ = std::move(k);
    a_ = MultiplyByInverse(p_.Transpose(), kFactors_, kPermutation_, columnProgress);
    mFactors_ = a_.Multiply(p_);
    mPermutation_ = LUDecompose(mFactors_).permutation;

    floatScope.Check();
}

void QivThinPlateSpline::FitOrThrow(const QivSplineSystem& system, const QivVector& values) {
    const std::int32_t d = system.points_.Columns();
    const std::int32_t n = system.points_.Rows();
    if (values.Size() != n) {
        throw QivError("Spline/Too few points");
    }
    QivFloatScope floatScope;

    points_.Assign(system.points_);
    dimension_ = d;
    count_ = n;

    QivMatrix y(n, 1);
    for (std::int32_t i = 0; i < n; ++i) {
        y.At(i, 0) = values.At(i);
    }
    const QivMatrix r = system.a_.Multiply(y);

    affine_ = r.SubVector(0, d, 0, 0);
    LUBackSubstitute(system.mFactors_, system.mPermutation_, affine_);

    weights_ = values.Minus(system.p_.Multiply(affine_));
    LUBackSubstitute(system.kFactors_, system.kPermutation_, weights_);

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
