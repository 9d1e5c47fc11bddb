/*
 * Finds the plane projective map through four point pairs, applies it, and inverts it. FromFour
 * rejects either set if three of its points are collinear. It then writes eight linear equations
 * in the unknowns a..h and solves them by Gauss-Jordan elimination, fixing h_[8] at 1. Map divides
 * by w. Inverse takes the adjugate and rescales it so that its last entry is again 1.
 */
#include "chart/QivHomography.h"

#include <cmath>
#include <utility>

namespace {

// Three points on one line (or two equal) leave the map undetermined; the
// test is relative to the size of the figure.
bool Collinear(const QivPlanePoint& a, const QivPlanePoint& b, const QivPlanePoint& c) {
    // cross is twice the triangle's area; divided by the two sides' lengths, it is the sine of the
    // angle at a. The test therefore asks whether that sine is at most 1e-9. scale == 0 catches a
    // point repeated at a.
    const long double cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    const long double scale = std::hypot(b.x - a.x, b.y - a.y) * std::hypot(c.x - a.x, c.y - a.y);
    return std::fabs(cross) <= 1e-9L * scale || scale == 0;
}

bool Degenerate(const std::array<QivPlanePoint, 4>& p) {
    // The four calls cover all four triples of the four points.
    return Collinear(p[0], p[1], p[2]) || Collinear(p[0], p[1], p[3]) ||
           Collinear(p[0], p[2], p[3]) || Collinear(p[1], p[2], p[3]);
}

}  // namespace

std::optional<QivHomography> QivHomography::FromFour(const std::array<QivPlanePoint, 4>& from,
                                                     const std::array<QivPlanePoint, 4>& to) {
    if (Degenerate(from) || Degenerate(to)) {
        return std::nullopt;
    }
    // Eight equations in the eight unknowns a..h, by Gaussian elimination
    // with partial pivoting.
    long double m[8][9] = {};
    // Each pair gives two rows, a x + b y + c - g x u - h y u = u and the same for v. Columns 0..7
    // hold a..h and column 8 the right-hand side.
    for (int i = 0; i < 4; ++i) {
        const long double x = from[i].x;
        const long double y = from[i].y;
        const long double u = to[i].x;
        const long double v = to[i].y;
        long double* r1 = m[2 * i];
        long double* r2 = m[2 * i + 1];
        r1[0] = x, r1[1] = y, r1[2] = 1, r1[6] = -x * u, r1[7] = -y * u, r1[8] = u;
        r2[3] = x, r2[4] = y, r2[5] = 1, r2[6] = -x * v, r2[7] = -y * v, r2[8] = v;
    }
    for (int col = 0; col < 8; ++col) {
        int pivot = col;
        for (int row = col + 1; row < 8; ++row) {
            if (std::fabs(m[row][col]) > std::fabs(m[pivot][col])) {
                pivot = row;
            }
        }
        // A zero pivot after partial pivoting means the system is singular and has no unique map.
        if (m[pivot][col] == 0) {
            return std::nullopt;
        }
        std::swap(m[pivot], m[col]);
        // Every other row is cleared, not only those below, so the matrix ends diagonal and each
        // unknown is m[i][8] / m[i][i].
        for (int row = 0; row < 8; ++row) {
            if (row == col) {
                continue;
            }
            const long double factor = m[row][col] / m[col][col];
            // k starts at col because the earlier entries of the pivot row are already zero.
            for (int k = col; k < 9; ++k) {
                m[row][k] -= factor * m[col][k];
            }
        }
    }
    QivHomography result;
    for (int i = 0; i < 8; ++i) {
        result.h_[i] = m[i][8] / m[i][i];
    }
    result.h_[8] = 1.0L;
    return result;
}

QivPlanePoint QivHomography::Map(const QivPlanePoint& p) const {
    // A point where w is 0 maps to infinite or NaN coordinates; SamplePatch's negated comparison
    // is written to drop such pixels.
    const long double w = h_[6] * p.x + h_[7] * p.y + h_[8];
    return {(h_[0] * p.x + h_[1] * p.y + h_[2]) / w, (h_[3] * p.x + h_[4] * p.y + h_[5]) / w};
}

std::optional<QivHomography> QivHomography::Inverse() const {
    const auto& a = h_;
    // The adjugate is the inverse times the determinant. A projective map is unchanged by a common
    // scale, so dividing by r[8] (a0 a4 - a1 a3) gives a valid inverse with h_[8] = 1.
    std::array<long double, 9> r = {
        a[4] * a[8] - a[5] * a[7], a[2] * a[7] - a[1] * a[8], a[1] * a[5] - a[2] * a[4],
        a[5] * a[6] - a[3] * a[8], a[0] * a[8] - a[2] * a[6], a[2] * a[3] - a[0] * a[5],
        a[3] * a[7] - a[4] * a[6], a[1] * a[6] - a[0] * a[7], a[0] * a[4] - a[1] * a[3]};
    // When that entry is zero, the inverse cannot be normalised this way, and none is returned.
    if (r[8] == 0) {
        return std::nullopt;
    }
    QivHomography inverse;
    for (int i = 0; i < 9; ++i) {
        inverse.h_[i] = r[i] / r[8];
    }
    return inverse;
}
