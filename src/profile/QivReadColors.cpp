#include "profile/QivReadColors.h"

void QivReadColors::Add(const QivRGB& source, const QivRGB& destination, std::int32_t line) {
    items_.push_back({Count(), line, source, destination});
}

bool QivReadColors::ApplyTo(QivPoints& points) const {
    if (Count() < kMinimumCount) {
        return false;
    }
    points.Reset(true);
    for (std::int32_t i = kMinimumCount; i < Count(); ++i) {
        points.Add();
    }
    for (std::int32_t i = 0; i < Count() && i < points.Count(); ++i) {
        QivPoint& point = *points.Find(i);
        point.source = Item(i).source;
        point.destination = Item(i).destination;
        point.pair = point.source != point.destination;
    }
    if (points.OnChange) {
        points.OnChange();
    }
    return true;
}
