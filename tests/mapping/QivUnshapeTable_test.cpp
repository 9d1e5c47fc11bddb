#include "mapping/QivUnshapeTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "mapping/QivSplineColor.h"
#include "math/QivError.h"

namespace {

// Values around every step of the rounded result, a few units in the last
// place either side, and a spread over the whole range and beyond.
std::vector<long double> Probes(long double gamma) {
    std::vector<long double> probes{-1.0L, 0.0L, 0.000999L, 0.001L, 255.0L, 256.0L, 1e6L};
    for (int b = 1; b <= 255; ++b) {
        long double step = 255.0L * std::pow((b - 0.5L) / 255.0L, gamma);
        for (int k = 0; k < 4; ++k) {
            step = std::nextafter(step, 0.0L);
        }
        for (int k = 0; k < 9; ++k, step = std::nextafter(step, 1e9L)) {
            probes.push_back(step);
        }
    }
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> spread(-5.0, 270.0);
    for (int k = 0; k < 5000; ++k) {
        probes.push_back(static_cast<long double>(spread(rng)));
    }
    return probes;
}

TEST(QivUnshapeTable, GivesTheBytesOfTheDirectUnshaping) {
    for (const long double gamma :
         {0.011L, 0.3L, 0.8L, 1.0L, 1.4L, 2.2L, 9.99L, 1e-7L, 3e4L, -0.7L}) {
        const QivUnshapeTable unshape(gamma);
        for (const long double f : Probes(gamma)) {
            ASSERT_EQ(unshape(f), QivUnshapeGamma(f, gamma))
                << "gamma " << static_cast<double>(gamma) << ", f " << static_cast<double>(f);
        }
    }
}

// A byte Decide gives is the direct unshaping's; it gives none within a
// hair of a step (the probes hug every step), none for values whose power may
// overflow, and a byte wherever the value is half a step clear.
TEST(QivUnshapeTable, DecidesOnlyWhatTheDirectUnshapingGives) {
    for (const long double gamma :
         {0.011L, 0.3L, 0.8L, 1.0L, 1.4L, 2.2L, 9.99L, 1e-7L, 3e4L, -0.7L}) {
        const QivUnshapeTable unshape(gamma);
        for (const long double probe : Probes(gamma)) {
            const double f = static_cast<double>(probe);
            for (const double radius : {0.0, 1e-9}) {
                const std::int32_t decided = unshape.Decide(f, radius);
                if (decided >= 0) {
                    ASSERT_EQ(decided, QivUnshapeGamma(f, gamma))
                        << "gamma " << static_cast<double>(gamma) << ", f " << f;
                    ASSERT_EQ(decided, QivUnshapeGamma(f + radius, gamma));
                    ASSERT_EQ(decided, QivUnshapeGamma(f - radius, gamma));
                }
            }
        }
    }
    const QivUnshapeTable identity(1.0L);
    for (int b = 0; b <= 255; ++b) {
        EXPECT_EQ(identity.Decide(b, 1e-6), b);
        if (b < 255) {
            EXPECT_EQ(identity.Decide(b + 0.5, 1e-6), -1);
        }
    }
    EXPECT_EQ(identity.Decide(-3.0, 0.0), 0);
    EXPECT_EQ(identity.Decide(0.001, 0.0), -1);
    EXPECT_EQ(identity.Decide(300.0, 0.0), 255);
    EXPECT_EQ(identity.Decide(std::numeric_limits<double>::quiet_NaN(), 0.0), -1);
    EXPECT_EQ(identity.Decide(std::numeric_limits<double>::infinity(), 0.0), -1);
    EXPECT_EQ(QivUnshapeTable(-0.7L).Decide(100.0, 0.0), -1);
}

TEST(QivUnshapeTable, AGammaOfZeroIsRefused) {
    EXPECT_THROW(QivUnshapeTable(0.0L), QivArithmeticError);
}

}  // namespace
