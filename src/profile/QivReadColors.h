#pragma once

#include <cstdint>
#include <vector>

#include "mapping/QivPoints.h"

// One accepted colour line of a colour definition; components 0..255.
struct QivReadColorsItem {
    std::int32_t index = 0;  // order of arrival
    std::int32_t line = 0;   // the file's line it came from, counted from 1 (0: unknown)
    QivRGB source{};
    QivRGB destination{};
};

// The colour lines of a definition being loaded, gathered before anything is
// applied to a picture window's list.
class QivReadColors {
  public:
    // A definition needs a line for each built-in colour.
    static constexpr std::int32_t kMinimumCount = QivPoints::kBuiltInCount;

    void Add(const QivRGB& source, const QivRGB& destination, std::int32_t line = 0);
    void Clear() { items_.clear(); }
    std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
    const QivReadColorsItem& Item(std::int32_t index) const {
        return items_[static_cast<std::size_t>(index)];
    }

    // Makes points hold exactly these colours: the first five on the built-in
    // points, the rest on new points, in order; a colour whose source and
    // destination are equal becomes a flat colour. The list announces each
    // change as it is made. With fewer than five items the list is left
    // untouched and false is returned.
    bool ApplyTo(QivPoints& points) const;

  private:
    std::vector<QivReadColorsItem> items_;
};
