/*
 * Maps level settings to and from the built-in colour points. Point 0 carries all three minimums,
 * points 1 to 3 each carry one channel's maximum, and point 4 carries the three maximums together.
 * Reading uses only points 0 to 3; writing sets each built-in point, clamped to 0..255.
 */
#include "levels/QivLevelPoints.h"

#include <algorithm>

#include "math/QivError.h"

std::array<QivLevelColor, QivPoints::kBuiltInCount> LevelControlColors(const LevelSettings& s) {
    return {{
        {{s.inMinR, s.inMinG, s.inMinB}, {s.outMinR, s.outMinG, s.outMinB}},
        {{s.inMaxR, 0, 0}, {s.outMaxR, 0, 0}},
        {{0, s.inMaxG, 0}, {0, s.outMaxG, 0}},
        {{0, 0, s.inMaxB}, {0, 0, s.outMaxB}},
        {{s.inMaxR, s.inMaxG, s.inMaxB}, {s.outMaxR, s.outMaxG, s.outMaxB}},
    }};
}

namespace {

const QivPoint& BuiltIn(const QivPoints& points, std::int32_t index) {
    const QivPoint* point = points.Find(index);
    if (point == nullptr) {
        // Both reading and writing need every built-in index they touch to be present in points.
        throw QivError("Levels/Missing built-in point");
    }
    return *point;
}

const QivRGB& EffectiveDestination(const QivPoint& point) {
    // A point that is not a pair maps to its own source colour.
    return point.pair ? point.destination : point.source;
}

QivRGB Clamped(const QivRGB& c) {
    return {std::clamp(c[0], 0, 255), std::clamp(c[1], 0, 255), std::clamp(c[2], 0, 255)};
}

}  // namespace

void ReadLevelPoints(const QivPoints& points, LevelSettings& s) {
    const QivPoint& black = BuiltIn(points, 0);
    for (int c = 0; c < 3; ++c) {
        s.InMin(c) = black.source[c];
        s.OutMin(c) = EffectiveDestination(black)[c];
    }
    for (int c = 0; c < 3; ++c) {
        const QivPoint& primary = BuiltIn(points, 1 + c);
        s.InMax(c) = primary.source[c];
        s.OutMax(c) = EffectiveDestination(primary)[c];
    }
}

void WriteLevelPoints(const LevelSettings& s, QivPoints& points) {
    const auto rows = LevelControlColors(s);
    for (std::int32_t k = 0; k < QivPoints::kBuiltInCount; ++k) {
        const QivPoint& point = BuiltIn(points, k);
        // A flat colour keeps the destination it had: only a pair shows it.
        const bool pair = rows[k].source != rows[k].destination;
        points.SetColours(k, Clamped(rows[k].source),
                          pair ? Clamped(rows[k].destination) : point.destination, pair);
    }
}
