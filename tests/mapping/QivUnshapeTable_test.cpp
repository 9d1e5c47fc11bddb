#include "mapping/QivUnshapeTable.h"

#include <gtest/gtest.h>

#include <cmath>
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

TEST(QivUnshapeTable, AGammaOfZeroIsRefused) {
    EXPECT_THROW(QivUnshapeTable(0.0L), QivArithmeticError);
}

}  // namespace
