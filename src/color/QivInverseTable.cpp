/*
 * Inverts increasing maps by table. A map is sampled at 1001 evenly spaced points, and for each
 * integer between the first and last sampled values, the first sample landing in that unit
 * interval is recorded. The quadratic helpers then interpolate through three samples with Newton's
 * divided differences, either at once or with the differences computed ahead.
 */
#include "color/QivInverseTable.h"

#include <cmath>

#include "math/QivError.h"

std::vector<long double> InverseTableSamples(long double range) {
    std::vector<long double> x(kInverseTableSamples);
    // Sample j is j × range / 1000, so the last sample is range up to rounding; range 100 gives
    // steps of 0.1.
    const long double step = range * 0.001L;
    for (std::int32_t j = 0; j < kInverseTableSamples; ++j) {
        x[j] = static_cast<long double>(j) * step;
    }
    return x;
}

QivInverseTable BuildInverseTable(const std::function<long double(long double)>& map,
                                  long double range) {
    const std::vector<long double> x = InverseTableSamples(range);
    std::vector<long double> y(x.size());
    for (std::size_t j = 0; j < x.size(); ++j) {
        y[j] = map(x[j]);
    }
    return BuildInverseTable(x, y);
}

QivInverseTable BuildInverseTable(const std::vector<long double>& x,
                                  const std::vector<long double>& y) {
    constexpr std::int32_t kLastSample = kInverseTableSamples - 1;
    if (x.size() != kInverseTableSamples || y.size() != kInverseTableSamples) {
        throw QivError("InverseTable/Sample count");
    }
    QivInverseTable table;
    // Floors of the end values: a first value of 2.7 and a last of 9.2 give lo 2, hi 9 and eight
    // entries.
    table.lo = static_cast<std::int32_t>(std::floor(y[0]));
    table.hi = static_cast<std::int32_t>(std::floor(y[kLastSample]));
    if (table.hi < table.lo) {
        throw QivError("InverseTable/Decreasing map");
    }
    const auto size = static_cast<std::size_t>(table.hi - table.lo) + 1;
    table.mapped.resize(size);
    table.source.resize(size);

    // The cursor only moves forward: each integer takes the first sample at or
    // after the previous one's whose value falls in its unit interval.
    std::int32_t k = 0;
    for (std::int32_t m = table.lo; m <= table.hi; ++m) {
        const auto low = static_cast<long double>(m);
        // k is never reset, so a sample passed for one integer cannot serve a later one; a value
        // that falls back below an earlier interval leaves a later integer without a sample.
        while (k <= kLastSample && !(y[k] >= low && y[k] < low + 1.0L)) {
            ++k;
        }
        if (k > kLastSample) {
            throw QivError("InverseTable/Missing sample");
        }
        table.mapped[m - table.lo] = y[k];
        table.source[m - table.lo] = x[k];
    }
    return table;
}

QivQuadratic QuadraticThrough(long double x0, long double y0, long double x1, long double y1,
                              long double x2, long double y2) {
    QivQuadratic q;
    // d1 is the first divided difference over x0 and x1, and d2 the second over all three points;
    // the three x values must differ, or a division is by zero.
    q.d1 = (y1 - y0) / (x1 - x0);
    q.d2 = ((y2 - y0) / (x2 - x0) - q.d1) / (x2 - x1);
    return q;
}

long double Interpolate3(long double x0, long double y0, long double x1, long double y1,
                         long double x2, long double y2, long double u) {
    return EvaluateQuadratic(QuadraticThrough(x0, y0, x1, y1, x2, y2), x0, y0, x1, u);
}
