#include "color/QivSineCosine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include <math.h>
#include "LongDoubleNear.h"

namespace {

// Eight units in the last place of 1. The library's sincosl is the x87
// fsincos, whose last bits differ between processor makers, and it fills the
// table here too. Against a 113-bit sincosq, on an AMD EPYC, this code is
// within 1.5 units of 2^-64 and the library within 0.5; on another processor
// each may move by about a unit. A wrong table step or series term is off by
// far more than 2^-60.
constexpr long double kAbsolute = 0x1p-60L;

void ExpectLikeLibrary(const QivSineCosine& trig, long double angle) {
    long double sine = 0, cosine = 0, expectedSine = 0, expectedCosine = 0;
    trig.Evaluate(angle, sine, cosine);
    ::sincosl(angle, &expectedSine, &expectedCosine);
    ASSERT_LD_NEAR(sine, expectedSine, kAbsolute) << angle;
    ASSERT_LD_NEAR(cosine, expectedCosine, kAbsolute) << angle;
}

TEST(QivSineCosine, AgreesWithTheLibrary) {
    const QivSineCosine trig;
    std::mt19937_64 rng(3);
    // Hues of the colour editor, a little beyond, and far beyond (library).
    std::uniform_real_distribution<double> d(-100, 100);
    for (int i = 0; i < 200000; ++i)
        ExpectLikeLibrary(trig, d(rng));
}

TEST(QivSineCosine, TablePointsAndQuarterTurns) {
    const QivSineCosine trig;
    const long double pi = std::numbers::pi_v<long double>;
    for (int k = -1024; k <= 1024; ++k)
        ExpectLikeLibrary(trig, k * pi / 256);
    long double sine = 1, cosine = 0;
    trig.Evaluate(0, sine, cosine);
    EXPECT_EQ(sine, 0.0L);
    EXPECT_EQ(cosine, 1.0L);
    trig.Evaluate(pi / 2, sine, cosine);
    EXPECT_EQ(sine, 1.0L);
    EXPECT_LD_NEAR(cosine, 0.0L, 1e-19L);
}

}  // namespace
