#include "math/QivSolvers.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cmath>
#include <cstddef>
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

// Columns are factorised, and right-hand sides solved, this many at a time:
// each row of the matrix is then read once per group of four columns of the
// panel instead of once per column, and a panel of a 1,000-row system (half
// a megabyte) stays in the core's own cache while the rows stream past.
constexpr std::int32_t kPanel = 32;
// Below this order the work is not worth a thread.
constexpr std::int32_t kOrderWorthAThread = 256;

const long double* RowOf(const QivMatrix& a, std::int32_t i) {
    return reinterpret_cast<const long double*>(a.Row(i));
}

// sums[c] -= row[k] * x[k * stride + c] for four columns c, k from `from` to
// `to` - 1. Each sum is a chain of dependent subtractions in its own order;
// the four chains are independent, so the floating-point unit overlaps them
// instead of waiting out each subtraction before starting the next.
inline void SubtractRowTimesFour(const long double* row, const long double* x, std::int32_t stride,
                                 std::int32_t from, std::int32_t to, long double sums[4]) {
    long double s0 = sums[0];
    long double s1 = sums[1];
    long double s2 = sums[2];
    long double s3 = sums[3];
    const long double* xk = x + static_cast<std::ptrdiff_t>(from) * stride;
    for (std::int32_t k = from; k < to; ++k, xk += stride) {
        const long double r = row[k];
        s0 -= r * xk[0];
        s1 -= r * xk[1];
        s2 -= r * xk[2];
        s3 -= r * xk[3];
    }
    sums[0] = s0;
    sums[1] = s1;
    sums[2] = s2;
    sums[3] = s3;
}

// The same for two rows and two columns: sums r0 c0, r0 c1, r1 c0, r1 c1.
// Four chains again, but each value loaded serves two products.
inline void SubtractTwoRowsTimesTwo(const long double* r0, const long double* r1,
                                    const long double* x, std::int32_t stride, std::int32_t from,
                                    std::int32_t to, long double sums[4]) {
    long double s00 = sums[0];
    long double s01 = sums[1];
    long double s10 = sums[2];
    long double s11 = sums[3];
    const long double* xk = x + static_cast<std::ptrdiff_t>(from) * stride;
    for (std::int32_t k = from; k < to; ++k, xk += stride) {
        const long double x0 = xk[0];
        const long double x1 = xk[1];
        const long double u = r0[k];
        const long double v = r1[k];
        s00 -= u * x0;
        s01 -= u * x1;
        s10 -= v * x0;
        s11 -= v * x1;
    }
    sums[0] = s00;
    sums[1] = s01;
    sums[2] = s10;
    sums[3] = s11;
}

inline long double SubtractRowTimesOne(const long double* row, const long double* x,
                                       std::int32_t stride, std::int32_t from, std::int32_t to,
                                       long double sum) {
    const long double* xk = x + static_cast<std::ptrdiff_t>(from) * stride;
    for (std::int32_t k = from; k < to; ++k, xk += stride) {
        sum -= row[k] * xk[0];
    }
    return sum;
}

// Runs task(0) ... task(count - 1), each once, on the calling thread and,
// when helpers is set, on one more thread per spare core. after(finished)
// is called on the calling thread only, after each task it ran, with the
// number of tasks finished so far, and with count at the end. The
// floating-point flags a helper raised are raised again on the calling
// thread, whose caller watches them; the first error is rethrown once every
// thread has stopped.
void ShareTasks(std::int32_t count, bool helpers, const std::function<void(std::int32_t)>& task,
                const std::function<void(std::int32_t)>& after = {}) {
    std::atomic<std::int32_t> next{0};
    std::atomic<std::int32_t> done{0};
    std::atomic<bool> stop{false};
    std::int32_t reported = 0;
    const auto work = [&](bool calling) {
        for (std::int32_t i = next++; i < count && !stop; i = next++) {
            task(i);
            const std::int32_t finished = ++done;
            if (calling && after) {
                reported = finished;
                after(finished);
            }
        }
    };
    std::vector<std::thread> threads;
    std::vector<int> raised;
    std::exception_ptr failure;
    std::mutex lock;
    const unsigned cores = std::thread::hardware_concurrency();
    for (unsigned t = 1; helpers && t < cores && static_cast<std::int32_t>(t) < count; ++t) {
        try {
            threads.emplace_back([&] {
                std::feclearexcept(FE_ALL_EXCEPT);
                try {
                    work(false);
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
        work(true);
    } catch (...) {
        stop = true;
        for (std::thread& thread : threads) {
            thread.join();
        }
        throw;
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const int flags : raised) {
        std::feraiseexcept(flags);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (after && reported < count) {
        after(count);  // a helper finished the last tasks
    }
}

// The terms k < j0 of every element of the panel's columns first to
// first + width - 1 (at most four), the panel holding columns j0 onwards.
// Rows above j0 are final: their elements are the upper factor, each
// needing the ones above it, so the rows go in order. Rows from j0 down only
// receive the terms the finished columns contribute; the rest of their sums
// follows column by column.
void EliminatePanelPrefix(const QivMatrix& a, long double* panel, std::int32_t j0,
                          std::int32_t first, std::int32_t width) {
    const std::int32_t n = a.Rows();
    long double* x = panel + first;
    std::int32_t i = 0;
    // Two rows at a time, two columns of each: the second row's last term
    // above j0 is the first row's result, so it waits for it.
    for (; i + 1 < n; i += 2) {
        const std::int32_t limit = std::min(i, j0);
        const std::int32_t nextLimit = std::min(i + 1, j0);
        const long double* r0 = RowOf(a, i);
        const long double* r1 = RowOf(a, i + 1);
        long double* out0 = x + static_cast<std::ptrdiff_t>(i) * kPanel;
        long double* out1 = out0 + kPanel;
        std::int32_t c = 0;
        for (; c + 2 <= width; c += 2) {
            long double sums[4] = {out0[c], out0[c + 1], out1[c], out1[c + 1]};
            SubtractTwoRowsTimesTwo(r0, r1, x + c, kPanel, 0, limit, sums);
            out0[c] = sums[0];
            out0[c + 1] = sums[1];
            for (std::int32_t k = limit; k < nextLimit; ++k) {
                const long double* xk = x + static_cast<std::ptrdiff_t>(k) * kPanel + c;
                sums[2] -= r1[k] * xk[0];
                sums[3] -= r1[k] * xk[1];
            }
            out1[c] = sums[2];
            out1[c + 1] = sums[3];
        }
        for (; c < width; ++c) {
            out0[c] = SubtractRowTimesOne(r0, x + c, kPanel, 0, limit, out0[c]);
            out1[c] = SubtractRowTimesOne(r1, x + c, kPanel, 0, nextLimit, out1[c]);
        }
    }
    for (; i < n; ++i) {
        const std::int32_t limit = std::min(i, j0);
        long double* out = x + static_cast<std::ptrdiff_t>(i) * kPanel;
        for (std::int32_t c = 0; c < width; ++c) {
            out[c] = SubtractRowTimesOne(RowOf(a, i), x + c, kPanel, 0, limit, out[c]);
        }
    }
}

}  // namespace

// Crout's method, a panel of columns at a time: the terms that the columns
// already factorised contribute to the panel are subtracted first (a group
// of four of its columns at a time, the groups shared among the cores), then
// the panel's own columns are finished one by one with their pivots. Every
// element still meets the textbook loops' operands in the textbook order
// (k = 0, 1, ... up to its row or column), so the factors are the same to
// the last bit; only independent elements change thread or turn.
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
    // Row i of the panel is panel[i * kPanel + c] for column j0 + c.
    std::vector<long double> panelStore(static_cast<std::size_t>(n) * kPanel);
    long double* panel = panelStore.data();
    const auto at = [panel](std::int32_t i, std::int32_t c) -> long double& {
        return panel[static_cast<std::ptrdiff_t>(i) * kPanel + c];
    };
    for (std::int32_t j0 = 0; j0 < n; j0 += kPanel) {
        const std::int32_t width = std::min(kPanel, n - j0);
        for (std::int32_t i = 0; i < n; ++i) {
            for (std::int32_t c = 0; c < width; ++c) {
                at(i, c) = a.At(i, j0 + c);
            }
        }
        ShareTasks((width + 3) / 4, n >= kOrderWorthAThread, [&](std::int32_t group) {
            EliminatePanelPrefix(a, panel, j0, 4 * group, std::min(4, width - 4 * group));
        });
        for (std::int32_t c = 0; c < width; ++c) {
            const std::int32_t j = j0 + c;
            for (std::int32_t i = j0; i < j; ++i) {
                long double sum = at(i, c);
                for (std::int32_t k = j0; k < i; ++k) {
                    sum -= at(i, k - j0) * at(k, c);
                }
                at(i, c) = sum;
            }
            long double big = 0.0L;
            std::int32_t pivot = j;
            for (std::int32_t i = j; i < n; ++i) {
                long double sum = at(i, c);
                for (std::int32_t k = j0; k < j; ++k) {
                    sum -= at(i, k - j0) * at(k, c);
                }
                at(i, c) = sum;
                const long double scaled = scale[i] * std::fabs(sum);
                if (scaled >= big) {
                    big = scaled;
                    pivot = i;
                }
            }
            if (pivot != j) {
                // The panel's columns of these rows live in the panel until it
                // is written back; the rest of the rows in the matrix.
                for (std::int32_t k = 0; k < n; ++k) {
                    std::swap(a.At(pivot, k), a.At(j, k));
                }
                for (std::int32_t k = 0; k < width; ++k) {
                    std::swap(at(pivot, k), at(j, k));
                }
                factors.parity = -factors.parity;
                scale[pivot] = scale[j];
            }
            factors.permutation[j] = pivot;
            QivCheckDivisor(at(j, c));
            const long double d = 1.0L / at(j, c);
            for (std::int32_t i = j + 1; i < n; ++i) {
                at(i, c) *= d;
            }
            if (progress) {
                work += ColumnWork(j, n);
                progress(work / totalWork);
            }
        }
        for (std::int32_t i = 0; i < n; ++i) {
            for (std::int32_t c = 0; c < width; ++c) {
                a.At(i, j0 + c) = at(i, c);
            }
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

// Column col of the inverse is LUBackSubstitute of the unit vector e_col.
// Its forward pass only ever meets zeros until the permutation brings the
// one to row first(col); from there on x[i] = 0 - sum of a(i, k) x[k] for k
// from first to i - 1. The firsts are a permutation of the rows.
std::vector<std::int32_t> ColumnsByFirstRow(const std::vector<std::int32_t>& permutation) {
    const auto n = static_cast<std::int32_t>(permutation.size());
    // held[r]: which unit vector's one sits in row r while the swaps go on.
    std::vector<std::int32_t> held(static_cast<std::size_t>(n));
    std::vector<std::int32_t> columnOfFirst(static_cast<std::size_t>(n));
    for (std::int32_t r = 0; r < n; ++r) {
        held[r] = r;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t p = permutation[i];
        columnOfFirst[i] = held[p];
        held[p] = held[i];
    }
    return columnOfFirst;
}

// Solves the columns of the inverse whose firsts are first .. first + width
// - 1 into x (n rows of kPanel, column c of the panel for first + c), with
// the operations of LUBackSubstitute, element for element.
void SolveUnitPanel(const QivMatrix& a, std::int32_t first, std::int32_t width, long double* x) {
    const std::int32_t n = a.Columns();
    const auto at = [x](std::int32_t i, std::int32_t c) -> long double& {
        return x[static_cast<std::ptrdiff_t>(i) * kPanel + c];
    };
    std::fill(x, x + static_cast<std::ptrdiff_t>(n) * kPanel, 0.0L);
    // Forward: column c starts at row first + c. Two rows and two columns go
    // together once both columns have started: the earlier column first
    // takes the term the later one lacks, and the second row takes its last
    // term, the first row's result, after it; so each element keeps its order
    // k = first + c, first + c + 1, ...
    for (std::int32_t i = first; i < n; i += 2) {
        const bool pair = i + 1 < n;
        const long double* rows[2] = {RowOf(a, i), pair ? RowOf(a, i + 1) : nullptr};
        for (std::int32_t c0 = 0; c0 < width; c0 += 2) {
            const std::int32_t count = std::min(2, width - c0);
            const std::int32_t start = first + c0;
            if (pair && count == 2 && i > start + 1) {
                long double sums[4] = {
                    SubtractRowTimesOne(rows[0], &at(0, c0), kPanel, start, start + 1, 0.0L), 0.0L,
                    SubtractRowTimesOne(rows[1], &at(0, c0), kPanel, start, start + 1, 0.0L), 0.0L};
                SubtractTwoRowsTimesTwo(rows[0], rows[1], &at(0, c0), kPanel, start + 1, i, sums);
                at(i, c0) = sums[0];
                at(i, c0 + 1) = sums[1];
                at(i + 1, c0) = sums[2] - rows[1][i] * at(i, c0);
                at(i + 1, c0 + 1) = sums[3] - rows[1][i] * at(i, c0 + 1);
                continue;
            }
            for (std::int32_t r = i; r < i + (pair ? 2 : 1); ++r) {
                for (std::int32_t c = c0; c < c0 + count; ++c) {
                    const std::int32_t from = first + c;
                    if (r == from) {
                        at(r, c) = 1.0L;
                    } else if (r > from) {
                        at(r, c) =
                            SubtractRowTimesOne(rows[r - i], &at(0, c), kPanel, from, r, 0.0L);
                    }
                }
            }
        }
    }
    // Backward: the same terms for every column, k = i + 1 .. n - 1.
    for (std::int32_t i = n - 1; i >= 0; --i) {
        const long double* row = RowOf(a, i);
        const long double diagonal = row[i];
        QivCheckDivisor(diagonal);
        for (std::int32_t c0 = 0; c0 < width; c0 += 4) {
            const std::int32_t count = std::min(4, width - c0);
            if (count == 4) {
                long double sums[4] = {at(i, c0), at(i, c0 + 1), at(i, c0 + 2), at(i, c0 + 3)};
                SubtractRowTimesFour(row, &at(0, c0), kPanel, i + 1, n, sums);
                for (std::int32_t c = 0; c < 4; ++c) {
                    at(i, c0 + c) = sums[c] / diagonal;
                }
                continue;
            }
            for (std::int32_t c = c0; c < c0 + count; ++c) {
                at(i, c) =
                    SubtractRowTimesOne(row, &at(0, c), kPanel, i + 1, n, at(i, c)) / diagonal;
            }
        }
    }
}

// Hands every column of the inverse, as LUBackSubstitute of its unit vector
// gives it, to take(column, x) with element r at x[r * kPanel]; take runs on
// whichever thread solved the column, never twice for one column.
void SolveInverseColumns(const QivMatrix& a, const std::vector<std::int32_t>& permutation,
                         const std::function<void(std::int32_t, const long double*)>& take,
                         const std::function<void(double)>& progress) {
    const std::int32_t n = a.Columns();
    const std::vector<std::int32_t> columnOfFirst = ColumnsByFirstRow(permutation);
    const std::int32_t panels = (n + kPanel - 1) / kPanel;
    // The panels with the latest firsts have the shortest forward passes;
    // the longest go first, so that no thread is left with a long one at the
    // end.
    ShareTasks(
        panels, n >= kOrderWorthAThread,
        [&](std::int32_t task) {
            std::vector<long double> store(static_cast<std::size_t>(n) * kPanel);
            const std::int32_t first = task * kPanel;
            const std::int32_t width = std::min(kPanel, n - first);
            SolveUnitPanel(a, first, width, store.data());
            for (std::int32_t c = 0; c < width; ++c) {
                take(columnOfFirst[first + c], store.data() + c);
            }
        },
        [&](std::int32_t finished) {
            if (progress) {
                progress(static_cast<double>(finished) / panels);
            }
        });
}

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
    SolveInverseColumns(
        a, factors.permutation,
        [&](std::int32_t column, const long double* x) {
            for (std::int32_t r = 0; r < n; ++r) {
                result.At(r, column) = x[static_cast<std::ptrdiff_t>(r) * kPanel];
            }
        },
        [&](double fraction) {
            if (progress) {
                progress(kFactorShare + (1.0 - kFactorShare) * fraction);
            }
        });
    if (factorsOut != nullptr) {
        *factorsOut = std::move(factors);
    }
    return result;
}

QivMatrix MultiplyByInverse(const QivMatrix& left, const QivMatrix& factors,
                            const std::vector<std::int32_t>& permutation,
                            const QivSolveProgress& progress) {
    const std::int32_t n = factors.Columns();
    if (left.Columns() != n || left.Kind() != QivKind::Extended) {
        throw QivError("Matrix/Multiply matrix");
    }
    const std::int32_t rows = left.Rows();
    QivMatrix result(rows, n);
    SolveInverseColumns(
        factors, permutation,
        [&](std::int32_t column, const long double* x) {
            for (std::int32_t r = 0; r < rows; ++r) {
                const long double* row = RowOf(left, r);
                long double sum = 0.0L;
                for (std::int32_t i = 0; i < n; ++i) {
                    sum += row[i] * x[static_cast<std::ptrdiff_t>(i) * kPanel];
                }
                result.At(r, column) = sum;
            }
        },
        progress);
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
