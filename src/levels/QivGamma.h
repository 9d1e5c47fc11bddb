#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Where a gamma's marker sits on the 0..255 axis between a minimum and a
// maximum: half-way for 1, nearer the minimum for a larger gamma. A gamma
// below 0.01 (or not a number at all) sits at 0.
std::int32_t GammaMarkerPosition(long double gamma, std::int32_t minimum, std::int32_t maximum);

// The gamma that puts the marker at v; defined only for lo < v < hi, nothing
// otherwise.
std::optional<long double> GammaFromMarker(std::int32_t v, std::int32_t lo, std::int32_t hi);

// A gamma as the edits show it: rounded to three significant digits, then
// written with two decimals (1.5 gives 1.50, 1.994 gives 1.99, 9.999 gives
// 10.00).
std::string QivFormatGamma(long double gamma, char decimalSeparator = '.');
