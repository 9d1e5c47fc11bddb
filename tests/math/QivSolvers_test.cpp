#include "math/QivSolvers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "math/QivError.h"

namespace {

QivMatrix MakeMatrix(const std::vector<std::vector<long double>>& rows) {
    QivMatrix m(static_cast<std::int32_t>(rows.size()), static_cast<std::int32_t>(rows[0].size()));
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            m.At(r, c) = rows[r][c];
    return m;
}

QivVector MakeVector(const std::vector<long double>& values) {
    QivVector v(static_cast<std::int32_t>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        v.At(i) = values[i];
    return v;
}

constexpr long double kEps = 1e-15L;

TEST(LUDecompose, LaterRowWinsEqualScaledPivots) {
    QivMatrix a = MakeMatrix({{4, 3}, {6, 3}});
    const QivLUFactors f = LUDecompose(a);
    EXPECT_EQ(f.permutation, (std::vector<std::int32_t>{1, 1}));
    EXPECT_EQ(f.parity, -1);
}

TEST(Inverse, TwoByTwo) {
    QivMatrix a = MakeMatrix({{4, 3}, {6, 3}});
    const QivMatrix inv = Inverse(a);
    EXPECT_NEAR(inv.At(0, 0), -0.5L, kEps);
    EXPECT_NEAR(inv.At(0, 1), 0.5L, kEps);
    EXPECT_NEAR(inv.At(1, 0), 1.0L, kEps);
    EXPECT_NEAR(inv.At(1, 1), -2.0L / 3.0L, kEps);
}

TEST(Inverse, RandomMatricesReconstructIdentity) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (const int n : {3, 8, 20}) {
        QivMatrix a(n, n), original(n, n);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                original.At(r, c) = a.At(r, c) = dist(rng);
        const QivMatrix product = original.Multiply(Inverse(a));
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                EXPECT_NEAR(product.At(r, c), r == c ? 1.0L : 0.0L, 1e-14L) << n;
    }
}

TEST(LUDecompose, ZeroRowIsSingularBeforeElimination) {
    QivMatrix a = MakeMatrix({{1, 2, 3}, {0, 0, 0}, {4, 5, 6}});
    try {
        LUDecompose(a);
        FAIL() << "no error";
    } catch (const QivError& e) {
        EXPECT_STREQ(e.what(), "LU/Singular");
    }
    // Nothing was eliminated: the first row is untouched.
    EXPECT_EQ(a.At(0, 0), 1);
    EXPECT_EQ(a.At(2, 2), 6);
}

TEST(LUDecompose, DependentRowsMeetAZeroPivot) {
    QivMatrix a = MakeMatrix({{1, 2}, {2, 4}});
    EXPECT_THROW(LUDecompose(a), QivArithmeticError);
}

TEST(Solve, SquareSystemLeavesSolutionInB) {
    QivMatrix a = MakeMatrix({{2, 1, 0}, {1, 3, 1}, {0, 1, 4}});
    QivVector b = MakeVector({3, 5, 5});  // x = (1, 1, 1)
    Solve(a, b);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(b.At(i), 1.0L, kEps);
    EXPECT_EQ(a.Rows(), 3);
}

TEST(Solve, LeadingZerosOfTheRightHandSideAreSkipped) {
    QivMatrix a = MakeMatrix({{1, 0, 0}, {1, 1, 0}, {1, 1, 1}});
    QivVector b = MakeVector({0, 0, 2});
    Solve(a, b);
    EXPECT_NEAR(b.At(0), 0.0L, kEps);
    EXPECT_NEAR(b.At(1), 0.0L, kEps);
    EXPECT_NEAR(b.At(2), 2.0L, kEps);
}

TEST(Solve, LeastSquaresLineAndResizes) {
    QivMatrix a = MakeMatrix({{1, 0}, {1, 1}, {1, 2}});
    QivVector b = MakeVector({1, 2, 4});
    Solve(a, b);
    ASSERT_EQ(b.Size(), 2);
    EXPECT_EQ(a.Rows(), 2);
    EXPECT_NEAR(b.At(0), 5.0L / 6.0L, kEps);
    EXPECT_NEAR(b.At(1), 1.5L, kEps);
}

TEST(Cholesky, Errors) {
    QivMatrix notPositive = MakeMatrix({{1, 2}, {2, 1}});
    QivMatrix notSquare = MakeMatrix({{1, 2, 3}, {4, 5, 6}});
    const std::vector<std::pair<QivMatrix*, const char*>> cases = {
        {&notPositive, "Cholesky/Require positive matrix"},
        {&notSquare, "Cholesky/Require square matrix"},
    };
    for (auto& [m, message] : cases) {
        try {
            CholeskyDecompose(*m);
            ADD_FAILURE() << "no error for " << message;
        } catch (const QivError& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

TEST(Cholesky, SolvesSymmetricPositiveSystem) {
    QivMatrix a = MakeMatrix({{4, 2}, {2, 3}});
    QivVector b = MakeVector({2, 1});  // x = (0.5, 0)
    const QivVector p = CholeskyDecompose(a);
    EXPECT_NEAR(p.At(0), 2.0L, kEps);
    CholeskySolve(a, p, b);
    EXPECT_NEAR(b.At(0), 0.5L, kEps);
    EXPECT_NEAR(b.At(1), 0.0L, kEps);
}

}  // namespace

namespace {

// Crout's method exactly as the textbook loops write it, element by element
// through the matrix: the factorisation must keep this order of operations
// to the last bit, since which pivot turns out exactly zero depends on it.
QivLUFactors TextbookLU(QivMatrix& a) {
    const std::int32_t n = a.Columns();
    QivLUFactors f;
    f.permutation.assign(static_cast<std::size_t>(n), 0);
    std::vector<long double> scale(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        long double big = 0.0L;
        for (std::int32_t j = 0; j < n; ++j)
            big = std::max(big, std::fabs(a.At(i, j)));
        scale[i] = 1.0L / big;
    }
    for (std::int32_t j = 0; j < n; ++j) {
        for (std::int32_t i = 0; i < j; ++i) {
            long double sum = a.At(i, j);
            for (std::int32_t k = 0; k < i; ++k)
                sum -= a.At(i, k) * a.At(k, j);
            a.At(i, j) = sum;
        }
        long double big = 0.0L;
        std::int32_t pivot = j;
        for (std::int32_t i = j; i < n; ++i) {
            long double sum = a.At(i, j);
            for (std::int32_t k = 0; k < j; ++k)
                sum -= a.At(i, k) * a.At(k, j);
            a.At(i, j) = sum;
            if (scale[i] * std::fabs(sum) >= big) {
                big = scale[i] * std::fabs(sum);
                pivot = i;
            }
        }
        if (pivot != j) {
            for (std::int32_t k = 0; k < n; ++k)
                std::swap(a.At(pivot, k), a.At(j, k));
            f.parity = -f.parity;
            scale[pivot] = scale[j];
        }
        f.permutation[j] = pivot;
        const long double d = 1.0L / a.At(j, j);
        for (std::int32_t i = j + 1; i < n; ++i)
            a.At(i, j) *= d;
    }
    return f;
}

TEST(LUDecompose, KeepsTheTextbookOrderOfOperationsBitForBit) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    // 300 spans several panels of columns, a part panel, and more columns
    // than the cores take in one round.
    for (const std::int32_t n : {1, 2, 7, 64, 150, 300}) {
        QivMatrix a(n, n);
        QivMatrix b(n, n);
        for (std::int32_t i = 0; i < n; ++i)
            for (std::int32_t j = 0; j < n; ++j)
                // Long fractions, so that every product is rounded.
                a.At(i, j) = b.At(i, j) = static_cast<long double>(value(random)) / 3.0L;
        const QivLUFactors fast = LUDecompose(a);
        const QivLUFactors reference = TextbookLU(b);
        EXPECT_EQ(fast.permutation, reference.permutation) << n;
        EXPECT_EQ(fast.parity, reference.parity) << n;
        for (std::int32_t i = 0; i < n; ++i)
            for (std::int32_t j = 0; j < n; ++j)
                ASSERT_EQ(a.At(i, j), b.At(i, j)) << n << ": " << i << ", " << j;
    }
}

QivMatrix RandomMatrix(std::int32_t rows, std::int32_t columns, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    QivMatrix m(rows, columns);
    for (std::int32_t i = 0; i < rows; ++i)
        for (std::int32_t j = 0; j < columns; ++j)
            m.At(i, j) = static_cast<long double>(value(random)) / 7.0L;
    return m;
}

// A large inverse is solved many columns at a time, shared among threads;
// every column must be the back-substitution of its unit vector alone, bit
// for bit. 301 leaves a part panel with a part group of columns.
TEST(Inverse, EqualsItsColumnsSolvedOneByOne) {
    for (const std::int32_t n : {3, 37, 301}) {
        QivMatrix a = RandomMatrix(n, n, 3);
        QivMatrix factors;
        factors.Assign(a);
        const QivMatrix inverse = Inverse(a);
        const QivLUFactors lu = LUDecompose(factors);
        QivVector column(n);
        for (std::int32_t i = 0; i < n; ++i) {
            column.Zero();
            column.At(i) = 1.0L;
            LUBackSubstitute(factors, lu.permutation, column);
            for (std::int32_t r = 0; r < n; ++r)
                ASSERT_EQ(inverse.At(r, i), column.At(r)) << n << ": " << r << ", " << i;
        }
    }
}

// left inverse(A) without the inverse: each element the very sum that the
// product with the inverse gives.
TEST(MultiplyByInverse, EqualsTheProductWithTheInverseBitForBit) {
    for (const std::int32_t n : {5, 33, 301}) {
        QivMatrix a = RandomMatrix(n, n, 11);
        const QivMatrix left = RandomMatrix(4, n, 12);
        QivMatrix scratch;
        scratch.Assign(a);
        const QivMatrix expected = left.Multiply(Inverse(scratch));
        const QivLUFactors lu = LUDecompose(a);
        std::vector<double> seen;
        const QivMatrix product =
            MultiplyByInverse(left, a, lu.permutation, [&seen](double f) { seen.push_back(f); });
        ASSERT_EQ(product.Rows(), 4);
        ASSERT_EQ(product.Columns(), n);
        for (std::int32_t r = 0; r < 4; ++r)
            for (std::int32_t c = 0; c < n; ++c)
                ASSERT_EQ(product.At(r, c), expected.At(r, c)) << n << ": " << r << ", " << c;
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_DOUBLE_EQ(seen.back(), 1.0);
    }
}

TEST(MultiplyByInverse, RefusesALeftMatrixOfAnotherWidth) {
    QivMatrix a = MakeMatrix({{2, 1}, {1, 3}});
    const QivLUFactors lu = LUDecompose(a);
    const QivMatrix left = MakeMatrix({{1, 2, 3}});
    EXPECT_THROW(MultiplyByInverse(left, a, lu.permutation), QivError);
}

TEST(Inverse, ReportsProgressUpToOneAndHandsOutTheFactors) {
    QivMatrix a = MakeMatrix({{4, 3, 1}, {6, 3, 2}, {1, 5, 9}});
    QivMatrix b = MakeMatrix({{4, 3, 1}, {6, 3, 2}, {1, 5, 9}});
    std::vector<double> seen;
    QivLUFactors factors;
    Inverse(a, &factors, [&seen](double fraction) { seen.push_back(fraction); });
    EXPECT_EQ(factors.permutation, LUDecompose(b).permutation);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);
}

}  // namespace
