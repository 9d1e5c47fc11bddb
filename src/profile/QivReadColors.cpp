/*
 * Gathers a definition's colour lines in arrival order and copies them onto a picture window's
 * point list only once there are enough of them.
 */
#include "profile/QivReadColors.h"

void QivReadColors::Add(const QivRGB& source, const QivRGB& destination, std::int32_t line) {
    items_.push_back({Count(), line, source, destination});
}

bool QivReadColors::ApplyTo(QivPoints& points) const {
    if (Count() < kMinimumCount) {
        return false;
    }
    points.Reset(true);
    // Points are added beyond the built-in ones until the list has one point per item.
    for (std::int32_t i = kMinimumCount; i < Count(); ++i) {
        points.Add();
    }
    for (std::int32_t i = 0; i < Count() && i < points.Count(); ++i) {
        const auto& item = Item(i);
        points.SetColours(i, item.source, item.destination, item.source != item.destination);
    }
    return true;
}
