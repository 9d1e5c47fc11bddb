#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// The inverse hue maps of the uniform colour space, one row per integer
// chroma. Entry m - lo of a row belongs to the integer mapped hue m: it holds a
// sampled mapped hue in [m, m + 1) and the hue it came from.
class QivColorHue {
  public:
    struct HueRow {
        std::int32_t lo = 0;
        std::int32_t hi = 0;
        std::unique_ptr<long double[]> mapped;  // H'
        std::unique_ptr<long double[]> hues;    // h

        std::int32_t Span() const { return hi - lo; }
    };

    QivColorHue() = default;
    QivColorHue(const QivColorHue&) = delete;
    QivColorHue& operator=(const QivColorHue&) = delete;
    ~QivColorHue() { ReleaseRows(); }

    std::int32_t First() const { return first_; }
    std::int32_t Last() const { return last_; }
    std::int32_t RowCount() const { return static_cast<std::int32_t>(rows_.size()); }

    // Rows are addressed by their position 0 .. last - first.
    const HueRow& Row(std::int32_t position) const { return rows_[position]; }
    HueRow& Row(std::int32_t position) { return rows_[position]; }

    // Drops every row, then makes last - first + 1 empty rows. Throws QivError
    // when last < first.
    void SetRange(std::int32_t first, std::int32_t last);

    // Gives row `position` the span lo..hi and fresh arrays for it. Throws
    // QivError for a position outside the rows or for hi < lo.
    void SetRow(std::int32_t position, std::int32_t lo, std::int32_t hi);

    void ReleaseRows();

  private:
    std::int32_t first_ = 0;
    std::int32_t last_ = 0;
    std::vector<HueRow> rows_;
};
