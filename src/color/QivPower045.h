#pragma once

#include <array>

// x^0.45 in extended precision for x > 0, the power of the transfer curve's
// compression. The library's extended power costs as much as the rest of a
// UCS conversion three times over, and each colour-editor gradient plane
// compresses 196,608 values; this one splits x into binary exponent and
// mantissa, starts from a short series at the nearest of 256 table points and
// finishes with one Newton step on y^20 = x^9. It agrees with
// std::pow(x, 0.45L) to within a few units in the last place.
class QivPower045 {
  public:
    static constexpr long double kExponent = 0.45L;

    QivPower045();

    long double Evaluate(long double x) const;

  private:
    static constexpr int kMinExponent = -128;
    static constexpr int kMaxExponent = 128;
    static constexpr int kIntervalBits = 8;
    static constexpr int kIntervals = 1 << kIntervalBits;

    // (2^k)^0.45 for the binary exponents k of the fast path.
    std::array<long double, kMaxExponent - kMinExponent + 1> exponentPowers_{};
    // For the mantissa intervals of [0.5, 1): the centre's reciprocal and power.
    std::array<long double, kIntervals> inverseCentres_{};
    std::array<long double, kIntervals> centrePowers_{};
};
