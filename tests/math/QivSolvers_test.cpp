#include "math/QivSolvers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// The solvers' inner loops read their operands in a faster form when every
// value has one, and fall back to the long doubles themselves when one does
// not (beyond about 2^-960 or 2^1000); they share the work among threads.
// None of this may change a bit: each case is compared with the textbook
// order, computed on one thread, through the sign of every zero.
enum class Values {
    Ordinary,     // fractions of about 1/7
    Tiny,         // all about 2^-1100: the factors have no faster form at all
    OneTinyRow,   // one row about 2^-1100: the form is lost part way
    Integers,     // small integers: exact cancellations, zeros of both signs
    SignedZeros,  // 4 on the diagonal, 1 below it, -0 elsewhere: zero sums
};

struct SolverCase {
    std::int32_t n;
    std::int32_t threads;
    Values values;
};

std::ostream& operator<<(std::ostream& out, const SolverCase& c) {
    return out << c.n << " rows, " << c.threads << " threads, values "
               << static_cast<int>(c.values);
}

QivMatrix CaseMatrix(const SolverCase& c) {
    std::mt19937 random(static_cast<unsigned>(c.n * 31 + static_cast<int>(c.values)));
    std::uniform_real_distribution<double> fraction(-1.0, 1.0);
    std::uniform_int_distribution<int> integer(-2, 2);
    QivMatrix a(c.n, c.n);
    for (std::int32_t i = 0; i < c.n; ++i) {
        for (std::int32_t j = 0; j < c.n; ++j) {
            long double v = static_cast<long double>(fraction(random)) / 7.0L;
            if (c.values == Values::Tiny || (c.values == Values::OneTinyRow && i == c.n / 3)) {
                v = std::ldexp(v, -1100);
            } else if (c.values == Values::SignedZeros) {
                // A running sum of -0 less a product of -0 is +0, less +0 it
                // stays -0: the sign of every zero met must be kept.
                v = i == j ? 4.0L : (i == j + 1 ? 1.0L : -0.0L);
            } else if (c.values == Values::Integers) {
                // A heavy diagonal keeps the system regular; a negative zero
                // now and then makes its sign matter.
                const int k = integer(random);
                v = i == j ? 4.0L * c.n : (k == 0 && (i + j) % 2 == 0 ? -0.0L : k);
            }
            a.At(i, j) = v;
        }
    }
    return a;
}

bool SameBits(long double a, long double b) {
    // The ten bytes of the x87 format; the rest is padding.
    return std::memcmp(&a, &b, 10) == 0;
}

class SolverBits : public ::testing::TestWithParam<SolverCase> {};

TEST_P(SolverBits, FactorsAreTheTextbookOnes) {
    const SolverCase c = GetParam();
    QivMatrix a = CaseMatrix(c);
    QivMatrix reference = CaseMatrix(c);
    const QivLUFactors factors = LUDecompose(a, {}, c.threads);
    const QivLUFactors expected = TextbookLU(reference);
    EXPECT_EQ(factors.permutation, expected.permutation);
    EXPECT_EQ(factors.parity, expected.parity);
    for (std::int32_t i = 0; i < c.n; ++i)
        for (std::int32_t j = 0; j < c.n; ++j)
            ASSERT_TRUE(SameBits(a.At(i, j), reference.At(i, j)))
                << i << ", " << j << ": " << a.At(i, j) << " against " << reference.At(i, j);
}

// The diagonal alone solves each column only down to its diagonal element,
// the columns regrouped by how far down that is.
TEST_P(SolverBits, InverseProductAndDiagonalAreTheColumnsSolvedOneByOne) {
    const SolverCase c = GetParam();
    QivMatrix a = CaseMatrix(c);
    QivLUFactors factors;
    const QivMatrix inverse = Inverse(a, &factors, {}, c.threads);
    QivMatrix b = CaseMatrix(c);
    const QivVector diagonal = InverseDiagonal(b, c.threads);
    ASSERT_EQ(diagonal.Size(), c.n);
    // Six rows: the products go four rows at a time, then one by one.
    const QivMatrix left = RandomMatrix(6, c.n, 5);
    const QivMatrix product = MultiplyByInverse(left, a, factors.permutation, {}, c.threads);
    QivVector column(c.n);
    for (std::int32_t col = 0; col < c.n; ++col) {
        column.Zero();
        column.At(col) = 1.0L;
        LUBackSubstitute(a, factors.permutation, column);
        for (std::int32_t r = 0; r < c.n; ++r)
            ASSERT_TRUE(SameBits(inverse.At(r, col), column.At(r)))
                << r << ", " << col << ": " << inverse.At(r, col) << " against " << column.At(r);
        ASSERT_TRUE(SameBits(diagonal.At(col), column.At(col)))
            << col << ": " << diagonal.At(col) << " against " << column.At(col);
        for (std::int32_t r = 0; r < 6; ++r) {
            long double sum = 0.0L;
            for (std::int32_t i = 0; i < c.n; ++i)
                sum += left.At(r, i) * column.At(i);
            ASSERT_TRUE(SameBits(product.At(r, col), sum)) << r << ", " << col;
        }
    }
}

// Orders below a group of four columns, across groups and panels of 32,
// part groups and part panels, and over the order worth a thread.
std::vector<SolverCase> SolverCases() {
    std::vector<SolverCase> cases;
    for (const std::int32_t n : {1, 3, 4, 6, 37, 97, 300}) {
        for (const std::int32_t threads : {1, 2, 3}) {
            for (const Values values : {Values::Ordinary, Values::Tiny, Values::OneTinyRow,
                                        Values::Integers, Values::SignedZeros}) {
                cases.push_back({n, threads, values});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(OrdersThreadsAndValues, SolverBits, ::testing::ValuesIn(SolverCases()));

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
