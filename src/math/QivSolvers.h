#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "math/QivMatrix.h"
#include "math/QivVector.h"

// Dense solvers on extended-precision matrices, in place. The operation order
// is part of the contract: which pivot turns out exactly zero, and so whether a
// colour list can be fitted, depends on it.

struct QivLUFactors {
    // Entry j is the row swapped into row j at step j.
    std::vector<std::int32_t> permutation;
    int parity = 1;
};

// Reports how far a long solve has come, 0 to 1 (a rough share of its
// operations), at most once per column.
using QivSolveProgress = std::function<void(double fraction)>;

// The solvers below share a system among threads: with threads 0, among the
// cores when its order makes that worth while, else among exactly that many.
// The results are the same to the last bit whatever the count: only
// independent elements change thread.

// Crout's method with implicit (scaled) partial pivoting; on equal scaled
// values the later row wins. Throws QivError "LU/Singular" for a zero row and
// QivArithmeticError for a pivot of exactly 0.
QivLUFactors LUDecompose(QivMatrix& a, const QivSolveProgress& progress = {},
                         std::int32_t threads = 0);

// Solves A x = b for the matrix LUDecompose factorised; b becomes x.
void LUBackSubstitute(const QivMatrix& a, const std::vector<std::int32_t>& permutation,
                      QivVector& b);

// Returns the inverse of A; A is left holding its LU factors, and factors
// (when given) receives their permutation and parity.
QivMatrix Inverse(QivMatrix& a, QivLUFactors* factors = nullptr,
                  const QivSolveProgress& progress = {}, std::int32_t threads = 0);

// Returns the diagonal of the inverse of A, each element the very one Inverse
// gives; A is left holding its LU factors. A column of the inverse is solved
// from the bottom up, so each is solved only as far as its diagonal: about
// two thirds of Inverse's work. Only the elements solved can raise a flag.
QivVector InverseDiagonal(QivMatrix& a, std::int32_t threads = 0);

// Returns left inverse(A) for the matrix LUDecompose factorised, each element
// the very sum that left.Multiply(inverse) gives with the inverse's columns
// as LUBackSubstitute makes them, without keeping the inverse. progress
// follows the columns from 0 to 1.
QivMatrix MultiplyByInverse(const QivMatrix& left, const QivMatrix& factors,
                            const std::vector<std::int32_t>& permutation,
                            const QivSolveProgress& progress = {}, std::int32_t threads = 0);

// Replaces A (m x n, m > n) by transpose(A) A and b by transpose(A) b.
void NormalEquations(QivMatrix& a, QivVector& b);

// Returns the diagonal of the Cholesky factor; the strict lower triangle of A
// receives the rest of it.
QivVector CholeskyDecompose(QivMatrix& a);

void CholeskySolve(const QivMatrix& a, const QivVector& diagonal, QivVector& b);

// Solves A x = b in place (b becomes x, A is spent). With more rows than
// columns, x is the least-squares solution.
void Solve(QivMatrix& a, QivVector& b);
