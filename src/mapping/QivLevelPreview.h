#pragma once

#include <cstdint>
#include <vector>

#include "mapping/QivSplineColor.h"

class QivBitmap;

// The level dialog's settings as the calculation thread takes them: input
// black and white of red, green and blue, the outputs they become, then the
// gammas. The field order is the dialog's.
struct QivLevelRequest {
    std::int32_t inMinR = 0;
    std::int32_t inMaxR = 255;
    std::int32_t inMinG = 0;
    std::int32_t inMaxG = 255;
    std::int32_t inMinB = 0;
    std::int32_t inMaxB = 255;
    std::int32_t outMinR = 0;
    std::int32_t outMaxR = 255;
    std::int32_t outMinG = 0;
    std::int32_t outMaxG = 255;
    std::int32_t outMinB = 0;
    std::int32_t outMaxB = 255;
    long double gammaR = 1.0L;
    long double gammaG = 1.0L;
    long double gammaB = 1.0L;
};

// The five control colours of a level setting, in the order of the built-in
// points black, red, green, blue and white that the dialog writes back.
std::vector<QivControlColor> QivLevelControls(const QivLevelRequest& request);

// Fits splines on the five control colours with the request's gammas and maps
// every pixel of source through them into output, which takes the source's
// size. Every pixel is evaluated (no lookup cube: the After picture is small).
// A fit that fails throws QivError("Levels/Fit"); an arithmetic error on the
// way throws QivArithmeticError. The splines hold the fit afterwards.
void QivRenderLevels(QivColorSplines& splines, const QivBitmap& source, QivBitmap& output,
                     const QivLevelRequest& request);
