#include "color/QivPower045.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

static_assert(std::numeric_limits<long double>::digits == 64,
              "the split reads the x87 extended format");

constexpr std::uint16_t kHalfExponent = 0x3FFE;  // biased exponent of [0.5, 1)

// Binomial coefficients of (1 + d)^0.45; the first left out, about 0.04 d^4,
// stays below 2^-40 for |d| <= 2^-9, and the Newton step squares that away.
constexpr long double kC1 = 0.45L;
constexpr long double kC2 = 0.45L * -0.55L / 2.0L;
constexpr long double kC3 = 0.45L * -0.55L * -1.55L / 6.0L;

}  // namespace

QivPower045::QivPower045() {
    for (int k = kMinExponent; k <= kMaxExponent; ++k) {
        exponentPowers_[k - kMinExponent] = std::pow(std::ldexp(1.0L, k), kExponent);
    }
    for (int j = 0; j < kIntervals; ++j) {
        const long double centre = 0.5L + (static_cast<long double>(j) + 0.5L) / (2 * kIntervals);
        inverseCentres_[j] = 1.0L / centre;
        centrePowers_[j] = std::pow(centre, kExponent);
    }
}

long double QivPower045::Evaluate(long double x) const {
    std::uint64_t significand = 0;
    std::uint16_t signAndExponent = 0;
    std::memcpy(&significand, &x, sizeof significand);
    std::memcpy(&signAndExponent, reinterpret_cast<const std::byte*>(&x) + 8,
                sizeof signAndExponent);
    const int biased = signAndExponent & 0x7FFF;
    const int exponent = biased - kHalfExponent;
    // Denormals, negatives and the far ends go to the library.
    if (signAndExponent > 0x7FFF || biased == 0 || exponent < kMinExponent ||
        exponent > kMaxExponent) {
        return std::pow(x, kExponent);
    }
    long double m = 0.0L;  // x = m * 2^exponent, m in [0.5, 1)
    std::memcpy(&m, &significand, sizeof significand);
    std::memcpy(reinterpret_cast<std::byte*>(&m) + 8, &kHalfExponent, sizeof kHalfExponent);

    // The bits below the leading 1 choose the interval.
    const auto j =
        static_cast<std::size_t>((significand >> (63 - kIntervalBits)) & (kIntervals - 1));
    const long double d = m * inverseCentres_[j] - 1.0L;
    const long double y = centrePowers_[j] * (1.0L + d * (kC1 + d * (kC2 + d * kC3)));

    // Newton on y^20 = m^9. (0.45 in extended precision differs from 9/20 by
    // under 2^-66, which moves the result by less than a fifth of a unit in
    // the last place.) The step is some 1e-12 of y, so a double reciprocal is
    // precise enough for it.
    const long double m2 = m * m;
    const long double m4 = m2 * m2;
    const long double m9 = m4 * m4 * m;
    const long double y2 = y * y;
    const long double y4 = y2 * y2;
    const long double y10 = y4 * y4 * y2;
    const long double y20 = y10 * y10;
    const long double stepScale = 0.05 / static_cast<double>(y20);
    const long double mantissaPower = y + y * ((m9 - y20) * stepScale);
    return mantissaPower * exponentPowers_[exponent - kMinExponent];
}
