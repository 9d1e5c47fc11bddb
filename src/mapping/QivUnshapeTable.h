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

  private:
    long double gamma_;
    bool direct_;  // a gamma for which the steps are not increasing
    // steps_[b] for b = 1..255: the f where the unrounded result is b - 1/2.
    std::array<long double, 256> steps_{};
};
