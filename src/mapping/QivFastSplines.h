#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mapping/QivPoints.h"
#include "mapping/QivSplineColor.h"
#include "mapping/QivUnshapeTable.h"

// The mapping of whole colours through fitted colour splines, as the render's
// cube stores it (blue, green, red bytes), at a fraction of the cost of the
// long-double evaluation and byte for byte the same.
//
// How: the three splines are summed in double precision, and the kernel
// s ln s is read from a table instead of taking a logarithm. A component v
// sits at v/510 + 1/4, so the squared distance between a whole colour and a
// whole control source is D/260100 with D a whole number from 0 to 3 * 255^2:
// one table of 195,076 kernels, made once in long double, serves every
// definition.
//
// The bound. Per channel, with affine part a0 + a1 x + a2 y + a3 z, weights
// w_i of n control colours, u = 2^-53, and
//     S = |a0| + 3/4 (|a1| + |a2| + |a3|) + (|w_1| + ... + |w_n|) / e,
// every term of the sum is at most its share of S in magnitude at any colour
// (coordinates lie in [1/4, 3/4], and |s ln s| <= 1/e for s in (0, 3/4]).
// Between a term as summed here and as the long-double evaluation sums it:
// - a coefficient, a weight or a coordinate rounded to double: u each, and
//   their product rounded: u;
// - the table's kernel rounded to double: u. The long-double evaluation's own
//   squared distance is not exactly D/260100: its coordinates are rounded
//   (by up to 2^-63.7), and the difference of two neighbouring components is
//   only 1/510; over every pair of components its square is within 2^-55
//   relative of the exact one (a test holds it to that), so s is too, and
//   s ln s moves by at most 2.5 times that (the factor (ln s + 1)/ln s,
//   largest at s = 3/4): under 0.7 u. Its logarithm adds a few units of
//   2^-64.
// So each of the n + 4 terms differs by at most 4u of its magnitude, and
// summing them in double adds at most (n + 3) u S; the long-double sum's own
// rounding is 2^-11 of that. Hence |f - f_exact| <= (n + 7) u S, and
//     E = 2 (n + 8) u S
// keeps a factor of two in hand.
//
// The fallback. A channel's byte is taken from the fast value f only when no
// step of the unshaped value (QivUnshapeTable::Decide, the 0.001 floor
// included) lies within E of f; otherwise, and whenever f is not finite or
// large enough for the power to overflow, the whole colour is mapped by
// QivColorSplines::Evaluate and QivUnshapeGamma, which also raise the errors
// the long-double path raises. A definition the table cannot serve (a
// control source off the whole components, coefficients beyond 1e250) maps
// every colour that way.
//
// Const and free of shared state beyond one table made once, so any number of
// threads may map through one object. The fast path raises no floating-point
// flag but inexact and underflow.
class QivFastSplines {
  public:
    // splines must be fitted and outlive this object. Throws
    // QivArithmeticError for a gamma of 0, like QivUnshapeGamma, and QivError
    // for splines that are not fitted.
    QivFastSplines(const QivColorSplines& splines, const QivGammas& gammas);

    // Makes the table of kernels that every object shares, if it is not made
    // yet; the first object made otherwise makes it (about 10 ms), and
    // objects made meanwhile on other threads wait for it. A program that
    // will need it soon may make it on a thread of its own beforehand.
    static void PrepareTable();

    // bgr receives blue, green, red bytes, as the render's cube stores them.
    // Components are clamped to 0..255, as QivColorCoordinate clamps them.
    void MapToBgr(std::int32_t r, std::int32_t g, std::int32_t b, std::uint8_t bgr[3]) const;
    // count colours at once (whole components 0..255, red green blue), same
    // bytes, 3 bytes per colour.
    void MapManyToBgr(const QivRGB* colors, std::size_t count, std::uint8_t* bgr) const;

    // The fast path alone: false, with bgr left undefined, when the colour
    // must be mapped the long-double way.
    bool MapFastToBgr(std::int32_t r, std::int32_t g, std::int32_t b, std::uint8_t bgr[3]) const;
    // The red, green and blue spline values as summed here, and the bound E
    // of each channel's difference from the long-double values. Only when
    // not AllExact(): such a definition has no sums here.
    void Values(std::int32_t r, std::int32_t g, std::int32_t b, double out[3]) const;
    // The same for count colours at once (whole components 0..255, red green
    // blue), several sums in flight: out receives red, green, blue of each.
    void ManyValues(const QivRGB* colors, std::size_t count, double (*out)[3]) const;
    const std::array<double, 3>& Bounds() const { return bounds_; }
    // True when the definition sends every colour the long-double way.
    bool AllExact() const { return allExact_; }

  private:
    struct Control {
        std::int32_t r;
        std::int32_t g;
        std::int32_t b;
        double weight[3];  // red, green, blue
    };

    template <int kCount>
    void Sum(const QivRGB* colors, double values[][3]) const;
    bool Decide(const double values[3], std::uint8_t bgr[3]) const;
    void MapExactToBgr(std::int32_t r, std::int32_t g, std::int32_t b, std::uint8_t bgr[3]) const;

    const QivColorSplines& splines_;
    QivGammas gammas_;
    std::array<QivUnshapeTable, 3> unshape_;  // red, green, blue
    bool allExact_ = false;
    const double* kernels_ = nullptr;       // s ln s at s = D/260100, by D
    std::array<double, 256> coordinate_{};  // QivColorCoordinate(v)
    double affine_[3][4] = {};              // a0..a3 of red, green, blue
    std::vector<Control> controls_;
    std::array<double, 3> bounds_{};
};
