/*
 * Sizes QivColorHue's rows: SetRange replaces them with last - first + 1 empty rows, SetRow gives
 * one row its span lo..hi and two zero-filled arrays of hi - lo + 1 entries, and ReleaseRows
 * empties them and resets first and last to 0.
 */
#include "color/QivColorHue.h"

#include "math/QivError.h"

void QivColorHue::SetRange(std::int32_t first, std::int32_t last) {
    // Released before the check, so a bad range also leaves no rows.
    ReleaseRows();
    if (last < first) {
        throw QivError("ColorHue/Bad range");
    }
    rows_.resize(static_cast<std::size_t>(last - first) + 1);
    first_ = first;
    last_ = last;
}

void QivColorHue::SetRow(std::int32_t position, std::int32_t lo, std::int32_t hi) {
    if (position < 0 || position >= RowCount() || hi < lo) {
        throw QivError("ColorHue/Bad row");
    }
    HueRow& row = rows_[position];
    row.mapped.reset();
    row.hues.reset();
    row.lo = lo;
    row.hi = hi;
    const auto n = static_cast<std::size_t>(hi - lo) + 1;
    row.mapped = std::make_unique<long double[]>(n);
    row.hues = std::make_unique<long double[]>(n);
}

void QivColorHue::ReleaseRows() {
    rows_.clear();
    rows_.shrink_to_fit();
    first_ = 0;
    last_ = 0;
}
