#include "math/QivSolvers.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cmath>
#include <cstddef>
#include <exception>
#include <memory>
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

// How many threads a system of order n is shared among, for a caller's
// threads (0: one per core when the order is worth it).
std::int32_t ThreadsFor(std::int32_t threads, std::int32_t n) {
    if (threads > 0) {
        return threads;
    }
    if (n < kOrderWorthAThread) {
        return 1;
    }
    return static_cast<std::int32_t>(std::max(1U, std::thread::hardware_concurrency()));
}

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

// The inner loops are bound by loading their operands: the x87 unit takes
// several times as long to load an 80-bit value as a double. So the operands
// that a loop reads again and again are also kept as pairs of doubles whose
// sum is exactly the long double: the high part the value rounded to a
// double, the low part the rest (at most 11 bits). One double load and one
// addition of a double (exact, hence no rounding and no flag) give the value
// back with every bit, and every product and sum is the one it was.
struct DoublePair {
    double low;
    double high;
};

// Outside these bounds the rest may not be a double of its own (or the value
// not a double at all); such values, and infinities and NaNs, have no pair.
constexpr long double kPairSmallest = 0x1p-960L;
constexpr long double kPairLargest = 0x1p+1000L;

// Writes value's pair and returns true when it has one. Raises no flag but
// inexact (the comparisons are the quiet ones).
inline bool MakePair(long double value, DoublePair& pair) {
    if (value == 0.0L) {
        // Both parts carry the sign, so that their sum is the same zero.
        pair.low = pair.high = static_cast<double>(value);
        return true;
    }
    const long double size = std::fabs(value);
    if (!std::isgreaterequal(size, kPairSmallest) || !std::isless(size, kPairLargest)) {
        return false;
    }
    pair.high = static_cast<double>(value);
    pair.low = static_cast<double>(value - static_cast<long double>(pair.high));
    return true;
}

inline long double FromPair(const DoublePair& pair) {
    return static_cast<long double>(pair.low) + static_cast<long double>(pair.high);
}

// SubtractRowTimesFour with four columns' operands as pairs, column c's of
// row k at x[c][k]: the same products and sums, in the same order, at little
// more than half the cost.
inline void SubtractRowTimesFourPairs(const long double* row, const DoublePair* const x[4],
                                      std::int32_t from, std::int32_t to, long double sums[4]) {
    long double s0 = sums[0];
    long double s1 = sums[1];
    long double s2 = sums[2];
    long double s3 = sums[3];
    const DoublePair* x0 = x[0];
    const DoublePair* x1 = x[1];
    const DoublePair* x2 = x[2];
    const DoublePair* x3 = x[3];
    for (std::int32_t k = from; k < to; ++k) {
        const long double r = row[k];
        s0 -= r * FromPair(x0[k]);
        s1 -= r * FromPair(x1[k]);
        s2 -= r * FromPair(x2[k]);
        s3 -= r * FromPair(x3[k]);
    }
    sums[0] = s0;
    sums[1] = s1;
    sums[2] = s2;
    sums[3] = s3;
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

// Runs task(0, worker) ... task(count - 1, worker), each once, on the calling
// thread (worker 0) and on threads - 1 helpers (workers 1 onwards), so that
// a task may use its worker's scratch space. after(finished) is called on
// the calling thread only, after each task it ran, with the number of tasks
// finished so far, and with count at the end. The floating-point flags a
// helper raised are raised again on the calling thread, whose caller watches
// them; the first error is rethrown once every thread has stopped.
void ShareTasks(std::int32_t count, std::int32_t threads,
                const std::function<void(std::int32_t, std::int32_t)>& task,
                const std::function<void(std::int32_t)>& after = {}) {
    std::atomic<std::int32_t> next{0};
    std::atomic<std::int32_t> done{0};
    std::atomic<bool> stop{false};
    std::int32_t reported = 0;
    const auto work = [&](std::int32_t worker) {
        for (std::int32_t i = next++; i < count && !stop; i = next++) {
            task(i, worker);
            const std::int32_t finished = ++done;
            if (worker == 0 && after) {
                reported = finished;
                after(finished);
            }
        }
    };
    std::vector<std::thread> helpers;
    std::vector<int> raised;
    std::exception_ptr failure;
    std::mutex lock;
    for (std::int32_t t = 1; t < threads && t < count; ++t) {
        try {
            helpers.emplace_back([&, t] {
                std::feclearexcept(FE_ALL_EXCEPT);
                try {
                    work(t);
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
        work(0);
    } catch (...) {
        stop = true;
        for (std::thread& thread : helpers) {
            thread.join();
        }
        throw;
    }
    for (std::thread& thread : helpers) {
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
    if (width == 4) {
        // The final rows as pairs too, as long as each has them.
        std::vector<DoublePair> pairs(static_cast<std::size_t>(j0) * 4);
        const DoublePair* const columns[4] = {pairs.data(), pairs.data() + j0,
                                              pairs.data() + 2 * static_cast<std::ptrdiff_t>(j0),
                                              pairs.data() + 3 * static_cast<std::ptrdiff_t>(j0)};
        bool paired = true;
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int32_t limit = std::min(i, j0);
            const long double* row = RowOf(a, i);
            long double* out = x + static_cast<std::ptrdiff_t>(i) * kPanel;
            long double sums[4] = {out[0], out[1], out[2], out[3]};
            if (paired) {
                SubtractRowTimesFourPairs(row, columns, 0, limit, sums);
            } else {
                SubtractRowTimesFour(row, x, kPanel, 0, limit, sums);
            }
            for (std::int32_t c = 0; c < 4; ++c) {
                out[c] = sums[c];
                if (i < j0) {
                    paired =
                        paired && MakePair(sums[c], pairs[static_cast<std::size_t>(c) * j0 + i]);
                }
            }
        }
        return;
    }
    for (std::int32_t i = 0; i < n; ++i) {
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
QivLUFactors LUDecompose(QivMatrix& a, const QivSolveProgress& progress, std::int32_t threads) {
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
        ShareTasks((width + 3) / 4, ThreadsFor(threads, n), [&](std::int32_t group, std::int32_t) {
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
            // The rows from j down are independent of each other: four go
            // together, so that the unit works on four sums at once instead
            // of waiting out each subtraction. The pivot is still chosen row
            // by row, in order.
            long double big = 0.0L;
            std::int32_t pivot = j;
            for (std::int32_t i = j; i < n; i += 4) {
                const std::int32_t count = std::min(4, n - i);
                long double sums[4] = {};
                if (count == 4) {
                    long double s0 = at(i, c);
                    long double s1 = at(i + 1, c);
                    long double s2 = at(i + 2, c);
                    long double s3 = at(i + 3, c);
                    for (std::int32_t k = j0; k < j; ++k) {
                        const long double u = at(k, c);
                        s0 -= at(i, k - j0) * u;
                        s1 -= at(i + 1, k - j0) * u;
                        s2 -= at(i + 2, k - j0) * u;
                        s3 -= at(i + 3, k - j0) * u;
                    }
                    sums[0] = s0;
                    sums[1] = s1;
                    sums[2] = s2;
                    sums[3] = s3;
                } else {
                    for (std::int32_t r = 0; r < count; ++r) {
                        long double sum = at(i + r, c);
                        for (std::int32_t k = j0; k < j; ++k) {
                            sum -= at(i + r, k - j0) * at(k, c);
                        }
                        sums[r] = sum;
                    }
                }
                for (std::int32_t r = 0; r < count; ++r) {
                    at(i + r, c) = sums[r];
                    const long double scaled = scale[i + r] * std::fabs(sums[r]);
                    if (scaled >= big) {
                        big = scaled;
                        pivot = i + r;
                    }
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

// The columns of a panel being solved: long doubles, n rows of kPanel, that
// the results are read from; and the pairs, a run of n for each column, that
// the inner loops read as long as every value written so far has one. Every
// element starts as 0.
class SolvePanel {
  public:
    explicit SolvePanel(std::int32_t rows)
        : rows_(rows),
          values_(static_cast<std::size_t>(rows) * kPanel, 0.0L),
          pairs_(static_cast<std::size_t>(rows) * kPanel, DoublePair{0.0, 0.0}) {}

    // Back to zeros, for the next panel. The pairs may keep the last
    // panel's: each is written before it is read (the forward pass reads
    // only rows its columns have reached, the backward pass only rows it
    // has finished).
    void Clear() {
        std::fill(values_.begin(), values_.end(), 0.0L);
        paired_ = true;
    }

    long double At(std::int32_t i, std::int32_t c) const {
        return values_[static_cast<std::size_t>(i) * kPanel + c];
    }
    const long double* Column(std::int32_t c) const { return values_.data() + c; }

    void Put(std::int32_t i, std::int32_t c, long double value) {
        values_[static_cast<std::size_t>(i) * kPanel + c] = value;
        if (paired_) {
            paired_ = MakePair(value, pairs_[static_cast<std::size_t>(c) * rows_ + i]);
        }
    }

    // sums[j] -= row[k] * element (k, columns[j]) for j < 4, k from `from`
    // to `to` - 1.
    void SubtractFour(const long double* row, const std::int32_t columns[4], std::int32_t from,
                      std::int32_t to, long double sums[4]) const {
        if (paired_) {
            const DoublePair* const x[4] = {PairColumn(columns[0]), PairColumn(columns[1]),
                                            PairColumn(columns[2]), PairColumn(columns[3])};
            SubtractRowTimesFourPairs(row, x, from, to, sums);
        } else {
            for (std::int32_t j = 0; j < 4; ++j) {
                sums[j] = SubtractRowTimesOne(row, Column(columns[j]), kPanel, from, to, sums[j]);
            }
        }
    }

  private:
    const DoublePair* PairColumn(std::int32_t c) const {
        return pairs_.data() + static_cast<std::ptrdiff_t>(c) * rows_;
    }

    std::int32_t rows_;
    std::vector<long double> values_;
    std::vector<DoublePair> pairs_;
    bool paired_ = true;
};

// Solves the columns of the inverse whose firsts are first .. first + width
// - 1 into x (column c for first + c), with the operations of
// LUBackSubstitute, element for element; the backward pass, which goes from
// the last row up, only as far as row lowest[c] (the rows above it are left
// unfinished). The columns go four at a time, each row's element read once
// for the four; the rest of a part panel one by one.
void SolveUnitPanel(const QivMatrix& a, std::int32_t first, std::int32_t width,
                    const std::int32_t* lowest, SolvePanel& x) {
    const std::int32_t n = a.Columns();
    const std::int32_t groups = width / 4;
    // Column c of the forward pass starts with its one at row first + c; from
    // there on x(i, c) = 0 - the sum of a(i, k) x(k, c), k = first + c ..
    // i - 1.
    const auto forwardOne = [&](const long double* row, std::int32_t i, std::int32_t c) {
        const std::int32_t from = first + c;
        if (i == from) {
            x.Put(i, c, 1.0L);
        } else if (i > from) {
            x.Put(i, c, SubtractRowTimesOne(row, x.Column(c), kPanel, from, i, 0.0L));
        }
    };
    for (std::int32_t i = first; i < n; ++i) {
        const long double* row = RowOf(a, i);
        for (std::int32_t g = 0; g < groups; ++g) {
            const std::int32_t start = first + 4 * g;
            if (i < start) {
                break;  // the later groups start later still
            }
            if (i < start + 4) {
                for (std::int32_t c = 4 * g; c < 4 * g + 4; ++c) {
                    forwardOne(row, i, c);
                }
                continue;
            }
            // The earlier columns first take the terms the later ones lack,
            // so that each element keeps its order k = first + c, ...
            long double sums[4] = {0.0L, 0.0L, 0.0L, 0.0L};
            for (std::int32_t k = start; k < start + 3; ++k) {
                for (std::int32_t j = 0; j <= k - start; ++j) {
                    sums[j] -= row[k] * x.At(k, 4 * g + j);
                }
            }
            const std::int32_t columns[4] = {4 * g, 4 * g + 1, 4 * g + 2, 4 * g + 3};
            x.SubtractFour(row, columns, start + 3, i, sums);
            for (std::int32_t j = 0; j < 4; ++j) {
                x.Put(i, 4 * g + j, sums[j]);
            }
        }
        for (std::int32_t c = 4 * groups; c < width; ++c) {
            forwardOne(row, i, c);
        }
    }
    // Backward: the same terms for every column, k = i + 1 .. n - 1. The
    // columns go in groups of four that need to go about as far: in order of
    // their lowest rows, each group as far as its lowest member. Going up,
    // the groups still at work are then always the first ones.
    std::int32_t order[kPanel];
    for (std::int32_t c = 0; c < width; ++c) {
        order[c] = c;
    }
    std::stable_sort(order, order + width,
                     [lowest](std::int32_t p, std::int32_t q) { return lowest[p] < lowest[q]; });
    std::int32_t reach[kPanel / 4];  // the lowest row of each group
    for (std::int32_t g = 0; g < groups; ++g) {
        reach[g] = lowest[order[4 * g]];
    }
    const std::int32_t last = width > 0 ? lowest[order[0]] : n;
    for (std::int32_t i = n - 1; i >= last; --i) {
        const long double* row = RowOf(a, i);
        const long double diagonal = row[i];
        QivCheckDivisor(diagonal);
        for (std::int32_t g = 0; g < groups && i >= reach[g]; ++g) {
            const std::int32_t* columns = order + 4 * g;
            long double sums[4];
            for (std::int32_t j = 0; j < 4; ++j) {
                sums[j] = x.At(i, columns[j]);
            }
            x.SubtractFour(row, columns, i + 1, n, sums);
            for (std::int32_t j = 0; j < 4; ++j) {
                x.Put(i, columns[j], sums[j] / diagonal);
            }
        }
        for (std::int32_t at = 4 * groups; at < width && i >= lowest[order[at]]; ++at) {
            const std::int32_t c = order[at];
            x.Put(i, c,
                  SubtractRowTimesOne(row, x.Column(c), kPanel, i + 1, n, x.At(i, c)) / diagonal);
        }
    }
}

// Hands every column of the inverse, as LUBackSubstitute of its unit vector
// gives it, to take(column, x) with element r at x[r * kPanel]; take runs on
// whichever thread solved the column, never twice for one column. With
// toDiagonal, only the elements from the column's diagonal down are solved.
void SolveInverseColumns(const QivMatrix& a, const std::vector<std::int32_t>& permutation,
                         const std::function<void(std::int32_t, const long double*)>& take,
                         const std::function<void(double)>& progress, std::int32_t threads,
                         bool toDiagonal = false) {
    const std::int32_t n = a.Columns();
    const std::vector<std::int32_t> columnOfFirst = ColumnsByFirstRow(permutation);
    const std::int32_t panels = (n + kPanel - 1) / kPanel;
    const std::int32_t workers = ThreadsFor(threads, n);
    // Each worker's panel, made by the worker on its first task: a megabyte
    // for a 1,000-row system, given fresh pages for every task otherwise.
    std::vector<std::unique_ptr<SolvePanel>> stores(static_cast<std::size_t>(workers));
    // The panels with the latest firsts have the shortest forward passes;
    // the longest go first, so that no thread is left with a long one at the
    // end.
    ShareTasks(
        panels, workers,
        [&](std::int32_t task, std::int32_t worker) {
            std::unique_ptr<SolvePanel>& slot = stores[static_cast<std::size_t>(worker)];
            if (slot) {
                slot->Clear();
            } else {
                slot = std::make_unique<SolvePanel>(n);
            }
            SolvePanel& store = *slot;
            const std::int32_t first = task * kPanel;
            const std::int32_t width = std::min(kPanel, n - first);
            std::int32_t lowest[kPanel];
            for (std::int32_t c = 0; c < width; ++c) {
                lowest[c] = toDiagonal ? columnOfFirst[first + c] : 0;
            }
            SolveUnitPanel(a, first, width, lowest, store);
            for (std::int32_t c = 0; c < width; ++c) {
                take(columnOfFirst[first + c], store.Column(c));
            }
        },
        [&](std::int32_t finished) {
            if (progress) {
                progress(static_cast<double>(finished) / panels);
            }
        });
}

}  // namespace

QivMatrix Inverse(QivMatrix& a, QivLUFactors* factorsOut, const QivSolveProgress& progress,
                  std::int32_t threads) {
    const std::int32_t n = a.Columns();
    // The factorisation is a third of the work, the columns the rest.
    constexpr double kFactorShare = 1.0 / 3.0;
    QivSolveProgress factorProgress;
    if (progress) {
        factorProgress = [&progress](double fraction) { progress(kFactorShare * fraction); };
    }
    QivLUFactors factors = LUDecompose(a, factorProgress, threads);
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
        },
        threads);
    if (factorsOut != nullptr) {
        *factorsOut = std::move(factors);
    }
    return result;
}

QivVector InverseDiagonal(QivMatrix& a, std::int32_t threads) {
    const std::int32_t n = a.Columns();
    const QivLUFactors factors = LUDecompose(a, {}, threads);
    QivVector result(n);
    SolveInverseColumns(
        a, factors.permutation,
        [&](std::int32_t column, const long double* x) {
            result.At(column) = x[static_cast<std::ptrdiff_t>(column) * kPanel];
        },
        {}, threads, true);
    return result;
}

QivMatrix MultiplyByInverse(const QivMatrix& left, const QivMatrix& factors,
                            const std::vector<std::int32_t>& permutation,
                            const QivSolveProgress& progress, std::int32_t threads) {
    const std::int32_t n = factors.Columns();
    if (left.Columns() != n || left.Kind() != QivKind::Extended) {
        throw QivError("Matrix/Multiply matrix");
    }
    const std::int32_t rows = left.Rows();
    QivMatrix result(rows, n);
    SolveInverseColumns(
        factors, permutation,
        [&](std::int32_t column, const long double* x) {
            // Four rows at a time: four independent sums, each element of
            // the column read once for them.
            std::int32_t r = 0;
            for (; r + 4 <= rows; r += 4) {
                const long double* r0 = RowOf(left, r);
                const long double* r1 = RowOf(left, r + 1);
                const long double* r2 = RowOf(left, r + 2);
                const long double* r3 = RowOf(left, r + 3);
                long double s0 = 0.0L;
                long double s1 = 0.0L;
                long double s2 = 0.0L;
                long double s3 = 0.0L;
                for (std::int32_t i = 0; i < n; ++i) {
                    const long double v = x[static_cast<std::ptrdiff_t>(i) * kPanel];
                    s0 += r0[i] * v;
                    s1 += r1[i] * v;
                    s2 += r2[i] * v;
                    s3 += r3[i] * v;
                }
                result.At(r, column) = s0;
                result.At(r + 1, column) = s1;
                result.At(r + 2, column) = s2;
                result.At(r + 3, column) = s3;
            }
            for (; r < rows; ++r) {
                const long double* row = RowOf(left, r);
                long double sum = 0.0L;
                for (std::int32_t i = 0; i < n; ++i) {
                    sum += row[i] * x[static_cast<std::ptrdiff_t>(i) * kPanel];
                }
                result.At(r, column) = sum;
            }
        },
        progress, threads);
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
