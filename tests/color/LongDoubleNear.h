/*
 * Compares long doubles at full precision in gtest. On failure the predicate-formatter prints each
 * expression with its value, their difference and the tolerance to max_digits10 digits, and the
 * two macros wrap it for EXPECT and ASSERT use.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>

// EXPECT_NEAR compares doubles, which hides every difference below 1e-16 of
// the values; the colour conversions are held to extended precision.
inline testing::AssertionResult LongDoubleNear(const char* actualText, const char* expectedText,
                                               const char* toleranceText, long double actual,
                                               long double expected, long double tolerance) {
    // The bound is inclusive, so a tolerance of 0 demands equality. A NaN on either side makes the
    // comparison false and fails.
    if (std::fabs(actual - expected) <= tolerance) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << std::setprecision(std::numeric_limits<long double>::max_digits10) << actualText
           << " = " << actual << " and " << expectedText << " = " << expected << " differ by "
           << std::fabs(actual - expected) << ", more than " << toleranceText << " = " << tolerance;
}

// EXPECT_PRED_FORMAT3 passes the argument texts as the first three parameters, so failures show
// the expressions as written.
#define EXPECT_LD_NEAR(actual, expected, tolerance) \
    EXPECT_PRED_FORMAT3(LongDoubleNear, actual, expected, tolerance)
#define ASSERT_LD_NEAR(actual, expected, tolerance) \
    ASSERT_PRED_FORMAT3(LongDoubleNear, actual, expected, tolerance)
