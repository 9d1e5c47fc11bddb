#include "color/QivSineCosine.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>

#include <math.h>

namespace {

static_assert(std::numeric_limits<long double>::digits == 64,
              "the table reduction relies on the x87 extended format");

// pi minus its extended-precision value.
constexpr long double kPiLow = -5.016557612668332023557327080330757e-20L;

// Multiples k with |k| below this keep k * stepHigh exact (50 + 13 bits).
constexpr long double kMaxMultiple = 4000.0L;

// Adding 1.5 * 2^63 leaves the nearest integer in the low bits of the
// significand, where it can be read without a slow conversion.
constexpr long double kRound = 0x1.8p63L;

std::int64_t NearestInteger(long double x, long double& nearest) {
    const long double shifted = x + kRound;
    nearest = shifted - kRound;
    std::uint64_t significand = 0;
    std::memcpy(&significand, &shifted, sizeof significand);
    return static_cast<std::int64_t>(significand - 0xC000000000000000ULL);
}

long double ClearLowBits(long double x, int bits) {
    std::uint64_t significand = 0;
    std::memcpy(&significand, &x, sizeof significand);
    significand &= ~((std::uint64_t{1} << bits) - 1);
    std::memcpy(&x, &significand, sizeof significand);
    return x;
}

}  // namespace

QivSineCosine::QivSineCosine() {
    const long double step = std::numbers::pi_v<long double> / 256.0L;  // exact: a power of 2
    stepHigh_ = ClearLowBits(step, 14);
    stepMiddle_ = step - stepHigh_;
    stepLow_ = kPiLow / 256.0L;
    stepsPerRadian_ = 256.0L / std::numbers::pi_v<long double>;
    for (int k = 0; k < kSteps; ++k) {
        const auto multiple = static_cast<long double>(k);
        const long double high = multiple * stepHigh_;
        const long double middle = multiple * stepMiddle_;
        const long double angle = high + middle;
        // What rounding the angle and pi left out, put back to first order.
        const long double rest = (high - angle) + middle + multiple * stepLow_;
        long double sine = 0.0L;
        long double cosine = 0.0L;
        ::sincosl(angle, &sine, &cosine);
        sines_[k] = sine + cosine * rest;
        cosines_[k] = cosine - sine * rest;
    }
}

void QivSineCosine::Evaluate(long double angle, long double& sine, long double& cosine) const {
    long double multiple = 0.0L;
    const long double scaled = angle * stepsPerRadian_;
    if (!(std::fabs(scaled) < kMaxMultiple)) {
        ::sincosl(angle, &sine, &cosine);
        return;
    }
    const std::int64_t k = NearestInteger(scaled, multiple);
    const long double r =
        ((angle - multiple * stepHigh_) - multiple * stepMiddle_) - multiple * stepLow_;
    const long double r2 = r * r;
    // |r| <= pi/512: the next terms are below 1e-22 of the result.
    const long double sinR =
        r + r * r2 * (-1.0L / 6.0L + r2 * (1.0L / 120.0L + r2 * (-1.0L / 5040.0L)));
    const long double oneMinusCosR =
        r2 * (0.5L + r2 * (-1.0L / 24.0L + r2 * (1.0L / 720.0L + r2 * (-1.0L / 40320.0L))));
    const auto index = static_cast<std::size_t>(k & (kSteps - 1));
    const long double s = sines_[index];
    const long double c = cosines_[index];
    sine = s + (c * sinR - s * oneMinusCosR);
    cosine = c - (s * sinR + c * oneMinusCosR);
}
