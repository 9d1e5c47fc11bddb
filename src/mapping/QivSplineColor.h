#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "mapping/QivPoints.h"
#include "mapping/QivThinPlateSpline.h"

// How colours become spline coordinates and spline values become colours,
// shared by the render and the level preview.

using QivGammas = std::array<long double, 3>;  // red, green, blue

struct QivControlColor {
    QivRGB source;
    QivRGB destination;

    bool operator==(const QivControlColor&) const = default;
};

// A component 0..255 (clamped first) mapped into the middle half of the unit
// cube: 0 -> 0.25, 255 -> 0.75.
long double QivColorCoordinate(std::int32_t v);

// Gamma shaping of a destination component: 0 below 0.001, else
// 255 (v/255)^g.
long double QivShapeGamma(long double v, long double gamma);

// The inverse of the shaping, clamped and rounded to a byte. Throws
// QivArithmeticError for a gamma of 0 and for an overflowing power.
std::uint8_t QivUnshapeGamma(long double f, long double gamma);

// A spline value through a gamma, clamped to 0..255 but not rounded: the
// value that QivUnshapeGamma rounds to a byte. Throws QivArithmeticError for a
// gamma of 0.
long double QivUnshapeExact(long double f, long double gamma);

// The red, green and blue splines of one colour transform; they share their
// control points, so one kernel per control point serves all three.
struct QivColorSplines {
    QivThinPlateSpline red;
    QivThinPlateSpline green;
    QivThinPlateSpline blue;

    // Fits red, then green, then blue on the same control points; true only
    // when all three fits succeeded. The three share one kernel system (see
    // QivSplineSystem); progress, when set, follows its making from 0 to 1.
    bool Fit(const std::vector<QivControlColor>& controls, const QivGammas& gammas,
             const std::function<void(double)>& progress = {});

    // The three spline values at (x, y, z), bit for bit what three separate
    // Evaluate calls give.
    void Evaluate(long double x, long double y, long double z, long double out[3]) const;

    // Maps an RGB colour: coordinates, the three splines, unshaping.
    QivRGB Map(const QivRGB& rgb, const QivGammas& gammas) const;

    void Clear();
};
