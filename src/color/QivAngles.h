#pragma once

#include <numbers>

// Angles are held in degrees and converted only for the trigonometric calls.
inline const long double QivRadiansPerDegree = std::numbers::pi_v<long double> / 180.0L;
inline const long double QivDegreesPerRadian = 180.0L / std::numbers::pi_v<long double>;
