#include "math/QivSolvers.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cmath>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "math/QivError.h"

namespace {

// The multiply-subtracts of column j of an n x n Crout factorisation, for
// progress shares.
double ColumnWork(std::int32_t j, std::int32_t n) {
    const double c = j;
    return c * (c - 1.0) / 2.0 + (n - c) * c + 1.0;
}

}  // namespace

// Column j of A is gathered into a vector of its own while it is worked on:
// the elimination reads it once per row, and reading it in place would take
// a cache line per element (rows live in separate buffers). The operations,
// operands and their order are those of the textbook loops, element for
// element.
QivLUFactors LUDecompose(QivMatrix& a, const QivSolveProgress& progress) {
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

    double totalWork = 0.0;
    if (progress) {
        for (std::int32_t j = 0; j < n; ++j) {
            totalWork += ColumnWork(j, n);
        }
    }
    double work = 0.0;
    std::vector<long double> column(static_cast<std::size_t>(n));
    for (std::int32_t j = 0; j < n; ++j) {
        for (std::int32_t i = 0; i < n; ++i) {
            column[i] = a.At(i, j);
        }
        for (std::int32_t i = 0; i < j; ++i) {
            const long double* row = &a.At(i, 0);
            long double sum = column[i];
            for (std::int32_t k = 0; k < i; ++k) {
                sum -= row[k] * column[k];
            }
            column[i] = sum;
        }
        long double big = 0.0L;
        std::int32_t pivot = j;
        for (std::int32_t i = j; i < n; ++i) {
            const long double* row = &a.At(i, 0);
            long double sum = column[i];
            for (std::int32_t k = 0; k < j; ++k) {
                sum -= row[k] * column[k];
            }
            column[i] = sum;
            const long double scaled = scale[i] * std::fabs(sum);
            if (scaled >= big) {
                big = scaled;
                pivot = i;
            }
        }
        for (std::int32_t i = 0; i < n; ++i) {
            a.At(i, j) = column[i];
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
        if (progress) {
            work += ColumnWork(j, n);
            progress(work / totalWork);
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

namespace {

// Columns are handed out in blocks, so that two threads seldom write the
// same cache line of a result row.
constexpr std::int32_t kColumnBlock = 32;
// Below this order the columns are not worth a thread.
constexpr std::int32_t kColumnsWorthAThread = 256;

}  // namespace

QivMatrix Inverse(QivMatrix& a, QivLUFactors* factorsOut, const QivSolveProgress& progress) {
    const std::int32_t n = a.Columns();
    // The factorisation is a third of the work, the columns the rest.
    constexpr double kFactorShare = 1.0 / 3.0;
    QivSolveProgress factorProgress;
    if (progress) {
        factorProgress = [&progress](double fraction) { progress(kFactorShare * fraction); };
    }
    QivLUFactors factors = LUDecompose(a, factorProgress);
    QivMatrix result(n, n);

    // Each column is a back-substitution of its own, the same on any thread,
    // so a large system shares its columns among the cores. The calling
    // thread reports the progress; the floating-point flags that a helper
    // raised are raised again on the calling thread, whose caller watches
    // them.
    std::atomic<std::int32_t> nextBlock{0};
    std::atomic<std::int32_t> done{0};
    std::atomic<bool> stop{false};
    const auto solveColumns = [&](bool reporting) {
        QivVector column(n);
        for (std::int32_t first = kColumnBlock * nextBlock++; first < n && !stop;
             first = kColumnBlock * nextBlock++) {
            const std::int32_t end = std::min(n, first + kColumnBlock);
            for (std::int32_t i = first; i < end; ++i) {
                column.Zero();
                column.At(i) = 1.0L;
                LUBackSubstitute(a, factors.permutation, column);
                for (std::int32_t r = 0; r < n; ++r) {
                    result.At(r, i) = column.At(r);
                }
            }
            const std::int32_t finished = done += end - first;
            if (reporting && progress) {
                progress(kFactorShare + (1.0 - kFactorShare) * finished / n);
            }
        }
    };
    std::vector<std::thread> helpers;
    std::vector<int> raised;
    std::exception_ptr failure;
    std::mutex lock;
    const unsigned cores = std::thread::hardware_concurrency();
    for (unsigned t = 1; n >= kColumnsWorthAThread && t < cores; ++t) {
        try {
            helpers.emplace_back([&] {
                std::feclearexcept(FE_ALL_EXCEPT);
                try {
                    solveColumns(false);
                } catch (...) {
                    stop = true;
                    const std::lock_guard<std::mutex> guard(lock);
                    failure = failure ? failure : std::current_exception();
                }
                const std::lock_guard<std::mutex> guard(lock);
                raised.push_back(std::fetestexcept(FE_ALL_EXCEPT));
            });
        } catch (const std::system_error&) {
            break;  // no thread to spare: the calling thread does the rest
        }
    }
    try {
        solveColumns(true);
    } catch (...) {
        stop = true;
        for (std::thread& helper : helpers) {
            helper.join();
        }
        throw;
    }
    for (std::thread& helper : helpers) {
        helper.join();
    }
    for (const int flags : raised) {
        std::feraiseexcept(flags);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (factorsOut != nullptr) {
        *factorsOut = std::move(factors);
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
