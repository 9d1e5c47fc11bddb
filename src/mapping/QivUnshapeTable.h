#pragma once

#include <array>
#include <cstdint>

// QivUnshapeGamma for one gamma, without a power per call: the 255 values of
// f at which the rounded result steps up are computed once, and a value is
// placed among them by a binary search. A value too close to a step to be
// sure which side the power would put it on is computed the slow way, so the
// result is always the byte QivUnshapeGamma gives.
class QivUnshapeTable {
  public:
    // Throws QivArithmeticError for a gamma of 0, like QivUnshapeGamma.
    explicit QivUnshapeTable(long double gamma);

    std::uint8_t operator()(long double f) const;

    // For a value known only to within radius of the spline value f that
    // QivUnshapeGamma would be given: the byte that every value of
    // [f - radius, f + radius] unshapes to, or -1 when that interval may hold
    // a step of the result (the 0.001 floor included), when f is not finite,
    // or when the power itself must decide (a value large enough to overflow
    // it, a gamma whose steps are not increasing). A byte it gives is the one
    // QivUnshapeGamma gives, without raising a floating-point flag. radius
    // must be finite and not negative.
    std::int32_t Decide(double f, double radius) const;

  private:
    std::int32_t CountSteps(double f) const;

    long double gamma_;
    bool direct_;  // a gamma whose steps are not increasing, or are not to be trusted
    // steps_[b] for b = 1..255: the f where the unrounded result is b - 1/2.
    std::array<long double, 256> steps_{};

    // What Decide works with: the steps as doubles, and for each 1/16 of f
    // below the top step how many steps lie below it, so that placing a
    // value among the steps takes a step or two instead of a search.
    static constexpr std::int32_t kSlotsPerUnit = 16;
    static constexpr std::int32_t kSlots = 256 * kSlotsPerUnit;
    // doubleSteps_[256] is an infinity that ends every walk up the steps.
    std::array<double, 257> doubleSteps_{};
    std::array<std::uint8_t, kSlots> stepsBelowSlot_{};
    // Below it, the power of any value stays far from overflowing.
    double decideLimit_ = 0.0;
};
