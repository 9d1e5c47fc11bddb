#include "color/QivPower045.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include "LongDoubleNear.h"

namespace {

// Within a few units in the last place of the library's extended power, so
// the conversions that use it give the same colours. Neither side is exact,
// and the library's powl ends in the x87 fyl2x and f2xm1, whose last bits
// differ between processor makers. Against a 113-bit powq, on an AMD EPYC,
// the library is within 0.9 ulp and this power within 2.4, one of them from
// the library's (2^k)^0.45 in its table. 8 eps relative is 8 to 16 ulp: room
// for another processor's last bits, while a wrong coefficient or step is off
// by millions.
constexpr long double kRelative = 8 * std::numeric_limits<long double>::epsilon();

TEST(QivPower045, AgreesWithTheLibraryPower) {
    const QivPower045 power;
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 200000; ++i) {
        // Mantissas everywhere in [0.5, 1), exponents from the fast path's
        // range and beyond it.
        const long double x = (0.5L + 0.5L * static_cast<long double>(unit(rng)) +
                               static_cast<long double>(unit(rng)) * 0x1p-60L) *
                              std::ldexp(1.0L, static_cast<int>(unit(rng) * 300) - 150);
        const long double expected = std::pow(x, 0.45L);
        ASSERT_LD_NEAR(power.Evaluate(x), expected, kRelative * expected) << x;
    }
}

TEST(QivPower045, EdgesOfTheRange) {
    const QivPower045 power;
    for (const long double x :
         {1.0L, 0.5L, std::nextafter(1.0L, 0.0L), std::nextafter(0.5L, 1.0L), 0x1p-128L, 0x1p127L,
          0x1p129L, 0x1p-16400L, std::numeric_limits<long double>::max()}) {
        const long double expected = std::pow(x, 0.45L);
        EXPECT_LD_NEAR(power.Evaluate(x), expected, kRelative * expected) << x;
    }
}

}  // namespace
