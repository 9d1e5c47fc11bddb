#pragma once

#include <cstdint>

#include "color/QivColor.h"

class QivMatrix;

// What the colour editor asks the calculation thread to draw for one of its
// sides: a plane through a colour space with one channel held fixed.
struct QivGradientRequest {
    ChannelRanges ranges{};
    long double fixedValue = 0.0L;
    std::int32_t fixedChannel = 0;  // 0, 1 or 2
    std::int32_t space = 0;         // a ColorSpace id
};

// A converted RGB component as a byte: below 0 or NaN gives 0, above 255
// gives 255, the rest rounds half up.
std::uint8_t QivGradientByte(long double value);

// Which channels run down (row) and across (column) the plane when `fixed`
// is held: the lower-numbered free channel follows the rows.
struct QivGradientAxes {
    std::int32_t row;
    std::int32_t column;
};
QivGradientAxes QivGradientAxesFor(std::int32_t fixedChannel);

// The distance between neighbouring rows or columns for a channel of ranges.
long double QivGradientStep(const ChannelRanges& ranges, std::int32_t channel);

// Fills a 256 x 256 pixel matrix with the plane of the request: pixel (i, j)
// holds the colour whose fixed channel has the fixed value, whose row channel
// is min + i step and whose column channel is min + j step, converted to RGB.
// A pixel whose conversion fails (an arithmetic error on the way) is black,
// like a NaN component; the rest of the plane is still drawn.
void RenderGradient(QivMatrix& pixels, const QivGradientRequest& request, const QivColor& color);
