/*
 * Renders a 256 by 256 plane of a colour space into a pixel matrix. One channel is held at a fixed
 * value while the other two step down the rows and across the columns from their range minima.
 * QivGradientAxesFor picks the two free channels, QivGradientStep spaces the samples, and each
 * point is converted to RGB by QivColor and clamped into bytes by QivGradientByte.
 */
#include "mapping/QivGradient.h"

#include <cmath>

#include "math/QivError.h"
#include "math/QivMatrix.h"

namespace {
constexpr std::int32_t kPlaneSize = 256;
}  // namespace

std::uint8_t QivGradientByte(long double value) {
    // The negated comparison also catches NaN.
    if (!(value >= 0.0L)) {
        return 0;
    }
    if (value > 255.0L) {
        return 255;
    }
    // Adding 0.5 before floor rounds half up: 127.5 gives 128, and 127.49 gives 127.
    return static_cast<std::uint8_t>(std::floor(value + 0.5L));
}

QivGradientAxes QivGradientAxesFor(std::int32_t fixedChannel) {
    switch (fixedChannel) {
        case 0:
            return {1, 2};
        case 1:
            return {0, 2};
        default:
            return {0, 1};
    }
}

long double QivGradientStep(const ChannelRanges& ranges, std::int32_t channel) {
    // Dividing by 255 rather than 256 puts sample 255 exactly on the range maximum. For a range of
    // 0 to 100 the step is about 0.392, and 255 steps reach 100.
    return (ranges[2 * channel + 1] - ranges[2 * channel]) * (1.0L / 255.0L);
}

void RenderGradient(QivMatrix& pixels, const QivGradientRequest& request, const QivColor& color) {
    if (request.fixedChannel < 0 || request.fixedChannel > 2) {
        throw QivError("Gradient/Fixed channel");
    }
    if (pixels.Kind() != QivKind::Pixel || pixels.Rows() < kPlaneSize ||
        pixels.Columns() < kPlaneSize) {
        throw QivError("Gradient/Plane size");
    }
    const QivGradientAxes axes = QivGradientAxesFor(request.fixedChannel);
    const long double rowMin = request.ranges[2 * axes.row];
    const long double columnMin = request.ranges[2 * axes.column];
    const long double rowStep = QivGradientStep(request.ranges, axes.row);
    const long double columnStep = QivGradientStep(request.ranges, axes.column);
    const auto space = static_cast<ColorSpace>(request.space);
    ColorTriple value{};
    // Set once, outside the loops: the axes never name the fixed channel, so the writes below
    // leave it alone.
    value[request.fixedChannel] = request.fixedValue;
    for (std::int32_t i = 0; i < kPlaneSize; ++i) {
        value[axes.row] = rowMin + static_cast<long double>(i) * rowStep;
        QivPixel* row = pixels.PixelRow(i);
        for (std::int32_t j = 0; j < kPlaneSize; ++j) {
            value[axes.column] = columnMin + static_cast<long double>(j) * columnStep;
            ColorTriple rgb{0.0L, 0.0L, 0.0L};
            try {
                color.ToRGB(value, rgb, space);
            } catch (const QivArithmeticError&) {
                // A failed conversion gives black, and the loop goes on with the next pixel.
                rgb = {0.0L, 0.0L, 0.0L};
            }
            // The triple is written reversed, rgb[2] first.
            row[j] = {QivGradientByte(rgb[2]), QivGradientByte(rgb[1]), QivGradientByte(rgb[0])};
        }
    }
}
