#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "math/QivMatrix.h"
#include "math/QivVector.h"

// What the fits of several value sets over the same control points share:
// the kernel matrix with its LU factors and inverse, and the affine system.
// A fit through it gives bit for bit what a fit of its own gives (the same
// operations on the same numbers), so the three colour splines pay for the
// kernel matrix once instead of three times.
class QivSplineSystem {
  public:
    // Throws on any failure: too few points, a singular system, an
    // arithmetic error, exhausted memory. progress, when set, follows the
    // inversion of the kernel matrix from 0 to 1.
    QivSplineSystem(const QivMatrix& points, const QivVector* smoothing,
                    const std::function<void(double)>& progress = {});

  private:
    friend class QivThinPlateSpline;

    QivMatrix points_;
    QivMatrix p_;         // rows (1, point)
    QivMatrix kFactors_;  // LU factors of the kernel matrix
    std::vector<std::int32_t> kPermutation_;
    QivMatrix a_;         // transpose(P) inverse(K)
    QivMatrix mFactors_;  // LU factors of a_ P
    std::vector<std::int32_t> mPermutation_;
};

// A thin-plate spline over d-dimensional points: an affine part plus one
// kernel s ln s per control point, s being the squared distance.
class QivThinPlateSpline {
  public:
    QivThinPlateSpline() = default;

    // Fits the spline through values at points (n rows, d columns). Returns
    // false, leaving the spline empty, on any failure: too few points, a
    // singular system, an arithmetic error, exhausted memory. Never throws.
    bool Fit(const QivMatrix& points, const QivVector& values,
             const QivVector* smoothing = nullptr);
    // The same through a system made for the same points; never throws.
    bool Fit(const QivSplineSystem& system, const QivVector& values);

    // Value at (x, y, z); only for a fitted spline of dimension 3.
    long double Evaluate(long double x, long double y, long double z) const;

    std::int32_t Dimension() const { return dimension_; }
    std::int32_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    const QivMatrix& Points() const { return points_; }
    const QivVector& Weights() const { return weights_; }
    const QivVector& Affine() const { return affine_; }

    void Clear();

  private:
    void FitOrThrow(const QivSplineSystem& system, const QivVector& values);

    std::int32_t dimension_ = 0;
    std::int32_t count_ = 0;
    QivMatrix points_;
    QivVector weights_;
    QivVector affine_;
};

// Natural logarithm of a positive, finite x, computed as the C library
// computes logl on the x87 unit: fyl2xp1 on x - 1 when x is within 0.29 of 1,
// fyl2x on x elsewhere, both scaled by ln 2. Inline, it spares the spline
// loops a library call per kernel, around which every running sum had to be
// stored and reloaded: the render's evaluation runs twice as fast. The
// results equal std::log's bit for bit (a test compares them), so fits and
// evaluations are the same as through the library.
inline long double QivLog(long double x) {
#if defined(__x86_64__) && defined(__GNUC__)
    long double result;
    const long double xMinus1 = x - 1.0L;
    if (std::fabs(xMinus1) <= 0.29) {
        __asm__("fldln2\n\tfxch\n\tfyl2xp1" : "=t"(result) : "0"(xMinus1));
    } else {
        __asm__("fldln2\n\tfxch\n\tfyl2x" : "=t"(result) : "0"(x));
    }
    return result;
#else
    return std::log(x);
#endif
}

// The kernel on a squared distance: s ln s for s > 0, else 0 (never ln 0).
inline long double QivSplineKernel(long double s) {
    return s > 0.0L ? s * QivLog(s) : 0.0L;
}
