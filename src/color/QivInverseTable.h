#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// The uniform colour space has no closed-form inverse: each of its increasing
// maps y = f(x) is sampled once and inverted by interpolating in the samples.

// For every integer m from lo to hi, entry m - lo is the first sample whose
// mapped value lies in [m, m + 1): mapped[m - lo] is that value, source[m - lo]
// the x it came from.
struct QivInverseTable {
    std::int32_t lo = 0;
    std::int32_t hi = 0;
    std::vector<long double> mapped;
    std::vector<long double> source;
};

constexpr std::int32_t kInverseTableSamples = 1001;

// The points 0..range where BuildInverseTable samples a map: j * (range / 1000).
std::vector<long double> InverseTableSamples(long double range);

// Samples f at 1001 evenly spaced points of 0..range. Throws QivError when
// some integer between the first and last mapped values has no sample, which
// happens only if f decreases or jumps by 1 or more between samples.
QivInverseTable BuildInverseTable(const std::function<long double(long double)>& map,
                                  long double range);

// The same from samples already taken: y[j] = f(x[j]) at the points of
// InverseTableSamples.
QivInverseTable BuildInverseTable(const std::vector<long double>& x,
                                  const std::vector<long double>& y);

// The parabola through three points (Newton's divided differences), at u;
// outside the points it extrapolates.
long double Interpolate3(long double x0, long double y0, long double x1, long double y1,
                         long double x2, long double y2, long double u);

// Interpolate3 in two halves, for tables whose windows are known in advance:
// the divided differences of a window are computed once, and evaluating them
// gives Interpolate3's result bit for bit.
struct QivQuadratic {
    long double d1 = 0;
    long double d2 = 0;
};

QivQuadratic QuadraticThrough(long double x0, long double y0, long double x1, long double y1,
                              long double x2, long double y2);

inline long double EvaluateQuadratic(const QivQuadratic& q, long double x0, long double y0,
                                     long double x1, long double u) {
    return y0 + (u - x0) * q.d1 + (u - x0) * (u - x1) * q.d2;
}
