#pragma once

#include <cmath>
#include <cstdint>

#include "math/QivMatrix.h"
#include "math/QivVector.h"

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
    void FitOrThrow(const QivMatrix& points, const QivVector& values, const QivVector* smoothing);

    std::int32_t dimension_ = 0;
    std::int32_t count_ = 0;
    QivMatrix points_;
    QivVector weights_;
    QivVector affine_;
};

// The kernel on a squared distance: s ln s for s > 0, else 0 (never ln 0).
inline long double QivSplineKernel(long double s) {
    return s > 0.0L ? s * std::log(s) : 0.0L;
}
