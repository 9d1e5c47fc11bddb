#pragma once

#include <array>

#include "levels/LevelSettings.h"
#include "mapping/QivPoints.h"

// One of the five control colours that carry level settings: a built-in
// colour point's source and the destination it should become.
struct QivLevelColor {
    QivRGB source;
    QivRGB destination;
};

// The five control colours of the settings, in the order of the built-in
// points black, red, green, blue and white. The values are taken as they
// are, out of range or not.
std::array<QivLevelColor, QivPoints::kBuiltInCount> LevelControlColors(const LevelSettings& s);

// Reads the input and output levels from the first five points of a list
// (the white point is not read: red, green and blue carry the maxima); the
// gammas are left as they are. A flat colour's destination is its source.
void ReadLevelPoints(const QivPoints& points, LevelSettings& s);

// Writes the levels into the five built-in points, which the caller has just
// reset to their built-in flat colours. Components are clamped into 0..255;
// a point becomes a pair only where its control colour's source and
// destination differ before clamping, so a flat point keeps its built-in
// destination. Fires no notification.
void WriteLevelPoints(const LevelSettings& s, QivPoints& points);
