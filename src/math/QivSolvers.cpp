#include "math/QivSolvers.h"

#include <cmath>

#include "math/QivError.h"

QivLUFactors LUDecompose(QivMatrix& a) {
    const std::int32_t n = a.Columns();
    QivLUFactors factors;
    factors.permutation.assign(static_cast<std::size_t>(n), 0);
    std::vector<long double> scale(static_cast<std::size_t>(n));

    for (std::int32_t i = 0; i < n; ++i) {
        long double big = 0.0L;
        for (std::int32_t j = 0; j < n; ++j) {
            big = std::max(big, std::fabs(a.At(i, j)));
        }
        if (big == 0.0L) {
            throw QivError("LU/Singular");
        }
        scale[i] = 1.0L / big;
    }

    for (std::int32_t j = 0; j < n; ++j) {
        for (std::int32_t i = 0; i < j; ++i) {
            long double sum = a.At(i, j);
            for (std::int32_t k = 0; k < i; ++k) {
                sum -= a.At(i, k) * a.At(k, j);
            }
            a.At(i, j) = sum;
        }
        long double big = 0.0L;
        std::int32_t pivot = j;
        for (std::int32_t i = j; i < n; ++i) {
            long double sum = a.At(i, j);
            for (std::int32_t k = 0; k < j; ++k) {
                sum -= a.At(i, k) * a.At(k, j);
            }
            a.At(i, j) = sum;
            const long double scaled = scale[i] * std::fabs(sum);
            if (scaled >= big) {
                big = scaled;
                pivot = i;
            }
        }
        if (pivot != j) {
            for (std::int32_t k = 0; k < n; ++k) {
                std::swap(a.At(pivot, k), a.At(j, k));
            }
            factors.parity = -factors.parity;
            scale[pivot] = scale[j];
        }
        factors.permutation[j] = pivot;
        QivCheckDivisor(a.At(j, j));
        const long double d = 1.0L / a.At(j, j);
        for (std::int32_t i = j + 1; i < n; ++i) {
            a.At(i, j) *= d;
        }
    }
    return factors;
}

void LUBackSubstitute(const QivMatrix& a, const std::vector<std::int32_t>& permutation,
                      QivVector& b) {
    const std::int32_t n = a.Columns();
    std::int32_t first = -1;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t p = permutation[i];
        long double sum = b.At(p);
        b.At(p) = b.At(i);
        if (first >= 0) {
            for (std::int32_t k = first; k < i; ++k) {
                sum -= a.At(i, k) * b.At(k);
            }
        } else if (sum != 0.0L) {
            first = i;
        }
        b.At(i) = sum;
    }
    for (std::int32_t i = n - 1; i >= 0; --i) {
        long double sum = b.At(i);
        for (std::int32_t k = i + 1; k < n; ++k) {
            sum -= a.At(i, k) * b.At(k);
        }
        QivCheckDivisor(a.At(i, i));
        b.At(i) = sum / a.At(i, i);
    }
}

QivMatrix Inverse(QivMatrix& a) {
    const std::int32_t n = a.Columns();
    const QivLUFactors factors = LUDecompose(a);
    QivMatrix result(n, n);
    QivVector column(n);
    for (std::int32_t i = 0; i < n; ++i) {
        column.Zero();
        column.At(i) = 1.0L;
        LUBackSubstitute(a, factors.permutation, column);
        for (std::int32_t r = 0; r < n; ++r) {
            result.At(r, i) = column.At(r);
        }
    }
    return result;
}

void NormalEquations(QivMatrix& a, QivVector& b) {
    const std::int32_t m = a.Rows();
    const std::int32_t n = a.Columns();
    QivVector t(n);
    for (std::int32_t j = 0; j < n; ++j) {
        long double sum = 0.0L;
        for (std::int32_t k = 0; k < m; ++k) {
            sum += a.At(k, j) * b.At(k);
        }
        t.At(j) = sum;
    }
    for (std::int32_t j = 0; j < n; ++j) {
        for (std::int32_t k = j; k < n; ++k) {
            long double sum = 0.0L;
            for (std::int32_t l = 0; l < m; ++l) {
                sum += a.At(l, j) * a.At(l, k);
            }
            b.At(k) = sum;
        }
        for (std::int32_t i = 0; i < j; ++i) {
            a.At(i, j) = a.At(j, i);
        }
        for (std::int32_t i = j; i < n; ++i) {
            a.At(i, j) = b.At(i);
        }
    }
    for (std::int32_t j = 0; j < n; ++j) {
        b.At(j) = t.At(j);
    }
    b.Resize(n);
    a.SetRows(n);
}

QivVector CholeskyDecompose(QivMatrix& a) {
    const std::int32_t n = a.Rows();
    if (a.Columns() != n) {
        throw QivError("Cholesky/Require square matrix");
    }
    QivVector p(n);
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = i; j < n; ++j) {
            long double sum = a.At(i, j);
            for (std::int32_t k = i - 1; k >= 0; --k) {
                sum -= a.At(i, k) * a.At(j, k);
            }
            if (i == j) {
                if (!(sum > 0.0L)) {
                    throw QivError("Cholesky/Require positive matrix");
                }
                p.At(i) = std::sqrt(sum);
            } else {
                a.At(j, i) = sum / p.At(i);
            }
        }
    }
    return p;
}

void CholeskySolve(const QivMatrix& a, const QivVector& diagonal, QivVector& b) {
    const std::int32_t n = b.Size();
    for (std::int32_t i = 0; i < n; ++i) {
        long double sum = b.At(i);
        for (std::int32_t k = i - 1; k >= 0; --k) {
            sum -= a.At(i, k) * b.At(k);
        }
        QivCheckDivisor(diagonal.At(i));
        b.At(i) = sum / diagonal.At(i);
    }
    for (std::int32_t i = n - 1; i >= 0; --i) {
        long double sum = b.At(i);
        for (std::int32_t k = i + 1; k < n; ++k) {
            sum -= a.At(k, i) * b.At(k);
        }
        QivCheckDivisor(diagonal.At(i));
        b.At(i) = sum / diagonal.At(i);
    }
}

void Solve(QivMatrix& a, QivVector& b) {
    if (a.Columns() < a.Rows()) {
        NormalEquations(a, b);
        const QivVector diagonal = CholeskyDecompose(a);
        CholeskySolve(a, diagonal, b);
    } else {
        const QivLUFactors factors = LUDecompose(a);
        LUBackSubstitute(a, factors.permutation, b);
    }
}
