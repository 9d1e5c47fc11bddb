/*
 * Tests the quadratic interpolation helpers and BuildInverseTable. Interpolate3 fits a parabola
 * through three points and evaluates it at u. QuadraticThrough and EvaluateQuadratic split the
 * same work into a fit step and an evaluation step, and must give identical bits.
 * BuildInverseTable samples a map over [0, range] in steps of range × 0.001. For each integer from
 * lo to hi it keeps the first sample at or above that integer, as both the source x and the mapped
 * value. A QivError is thrown when some integer gets no sample or the map decreases.
 */
#include "color/QivInverseTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "LongDoubleNear.h"
#include "math/QivError.h"

namespace {

TEST(Interpolate3, ReproducesAParabolaInsideAndOutside) {
    // A quadratic through three of its own points is reproduced exactly, both between and beyond
    // the nodes, so only rounding error is allowed, scaled by the value: at u = 10 the value is
    // 285.
    auto f = [](long double x) { return 3 * x * x - 2 * x + 5; };
    for (const long double u : {-4.0L, 0.0L, 1.5L, 2.25L, 10.0L}) {
        EXPECT_LD_NEAR(Interpolate3(1, f(1), 2, f(2), 4, f(4), u), f(u), 1e-15L * (1 + f(u))) << u;
    }
    // The points need not be in order.
    EXPECT_LD_NEAR(Interpolate3(4, f(4), 1, f(1), 2, f(2), 3), f(3), 1e-15L);
}

TEST(Interpolate3, PrecomputedWindowGivesTheSameBits) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(-100, 100);
    for (int i = 0; i < 1000; ++i) {
        // x1 is at least 0.5 above x0 and x2 is 0.25 above x1, so the three nodes are always
        // distinct.
        const long double x0 = d(rng), x1 = x0 + 0.5L + std::fabs(d(rng)), x2 = x1 + 0.25L;
        const long double y0 = d(rng), y1 = d(rng), y2 = d(rng), u = d(rng);
        const QivQuadratic q = QuadraticThrough(x0, y0, x1, y1, x2, y2);
        EXPECT_EQ(EvaluateQuadratic(q, x0, y0, x1, u), Interpolate3(x0, y0, x1, y1, x2, y2, u));
    }
}

TEST(BuildInverseTable, OneEntryPerIntegerTakingTheFirstSampleInIt) {
    // y = 2.5 x over 0..10: samples 0.025 apart, integers 0..25.
    const QivInverseTable table = BuildInverseTable([](long double x) { return 2.5L * x; }, 10);
    EXPECT_EQ(table.lo, 0);
    EXPECT_EQ(table.hi, 25);
    ASSERT_EQ(table.mapped.size(), 26u);
    ASSERT_EQ(table.source.size(), 26u);
    for (int m = 0; m <= 25; ++m) {
        EXPECT_GE(table.mapped[m], m);
        EXPECT_LT(table.mapped[m], m + 1);
        // The first sample at or above m: the one before it lies below m.
        const long double step = 10 * 0.001L;
        // Recovers the sample's index, so that the source must lie exactly on the sampling grid.
        const long double j = std::round(table.source[m] / step);
        EXPECT_EQ(table.source[m], j * step);
        if (m > 0) {
            EXPECT_LT(2.5L * ((j - 1) * step), m) << m;
        }
        EXPECT_LD_NEAR(table.mapped[m], 2.5L * table.source[m], 1e-15L);
    }
}

TEST(BuildInverseTable, StartsAtTheFloorOfTheFirstSample) {
    const QivInverseTable table = BuildInverseTable([](long double x) { return x + 3.7L; }, 5);
    // The first sample, 3.7, lies above 3, so lo is its floor, 3; the last sample, 8.7, gives hi =
    // 8.
    EXPECT_EQ(table.lo, 3);
    EXPECT_EQ(table.hi, 8);
    EXPECT_LD_NEAR(table.mapped[0], 3.7L, 1e-15L);  // the first sample serves 3
    EXPECT_EQ(table.source[0], 0.0L);
    EXPECT_GE(table.mapped[1], 4.0L);
}

TEST(BuildInverseTable, AMapThatSkipsAnIntegerIsRefused) {
    // Steps of 1.5 leave some integers without a sample.
    try {
        // The step in x is 1000 × 0.001 = 1, so the samples are 0, 1.5, 3 and so on. Integer 1 is
        // served by 1.5, but integer 2's first sample at or above it is 3, which is not below 3.
        BuildInverseTable([](long double x) { return 1.5L * x; }, 1000);
        FAIL() << "no error";
    } catch (const QivError& e) {
        EXPECT_STREQ(e.what(), "InverseTable/Missing sample");
    }
    // A decreasing map is refused as well.
    EXPECT_THROW(BuildInverseTable([](long double x) { return -x; }, 10), QivError);
}

}  // namespace
