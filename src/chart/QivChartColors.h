#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "mapping/QivPoints.h"

// The 24-patch colour chart (4 rows of 6 patches, dark skin at the top left,
// the grey row at the bottom) and the colour arithmetic its calibration
// needs: CIE L*a*b* under D50, sRGB under D65, and CIEDE2000.

using QivLab = std::array<long double, 3>;        // L*, a*, b* under D50
using QivLinearRGB = std::array<long double, 3>;  // sRGB primaries, linear, white 1
using QivExactRGB = std::array<long double, 3>;   // sRGB encoded, 0..255 unrounded

constexpr std::int32_t kQivChartRows = 4;
constexpr std::int32_t kQivChartColumns = 6;
constexpr std::int32_t kQivChartPatches = kQivChartRows * kQivChartColumns;

using QivChartLabs = std::array<QivLab, kQivChartPatches>;

// The patches' names, row by row from dark skin to black.
const std::array<const char*, kQivChartPatches>& QivChartPatchNames();
// The published reference values of the chart, row by row.
const QivChartLabs& QivChartPublishedLabs();
// Whether the patch (0..23) is one of the six of the grey row.
bool QivChartNeutral(std::int32_t patch);

// sRGB's transfer curve, both ways, on 0..1.
long double QivSrgbEncode(long double linear);
long double QivSrgbDecode(long double encoded);

// L*a*b* D50 to linear sRGB: through XYZ, adapted to D65 with the Bradford
// transform. Not clipped: a colour outside sRGB has a component outside 0..1.
QivLinearRGB QivLabToLinearSrgb(const QivLab& lab);
// And back.
QivLab QivLinearSrgbToLab(const QivLinearRGB& rgb);
// sRGB 0..255 (a picture's bytes, or unrounded values) to L*a*b* D50.
QivLab QivSrgbToLab(const QivExactRGB& rgb);

// The CIEDE2000 colour difference (kL = kC = kH = 1).
long double QivDeltaE2000(const QivLab& first, const QivLab& second);

// A reference colour as the picture's RGB takes it.
struct QivReferenceRGB {
    QivExactRGB exact{};  // 0..255, unrounded
    QivRGB bytes{};
    // Outside sRGB: brought to the gamut's edge at the same lightness and hue
    // (its chroma reduced until it fits); gamutDistance is the CIEDE2000
    // difference that costs, 0 for a colour inside.
    bool outOfGamut = false;
    long double gamutDistance = 0.0L;
};
QivReferenceRGB QivReferenceFromLab(const QivLab& lab);
