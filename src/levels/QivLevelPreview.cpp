/*
 * Turns the level dialog's settings into a fitted colour transform and renders a picture through
 * it. QivLevelControls converts the five control colours into the fit's control type. QivLevelFit
 * builds the fit from those controls and the three gammas. QivRenderLevels evaluates that fit's
 * splines once for each distinct run of pixels and unshapes each channel through a table made per
 * gamma.
 */
#include "levels/QivLevelPreview.h"

#include "base/QivBitmap.h"
#include "levels/QivLevelPoints.h"
#include "mapping/QivUnshapeTable.h"
#include "math/QivError.h"

std::vector<QivControlColor> QivLevelControls(const LevelSettings& request) {
    std::vector<QivControlColor> controls;
    for (const QivLevelColor& c : LevelControlColors(request)) {
        controls.push_back({c.source, c.destination});
    }
    return controls;
}

std::shared_ptr<const QivFit> QivLevelFit(const LevelSettings& request) {
    return QivFit::Make(QivLevelControls(request),
                        {request.gammaR, request.gammaG, request.gammaB});
}

void QivRenderLevels(const QivBitmap& source, QivBitmap& output, const LevelSettings& request) {
    const std::shared_ptr<const QivFit> fit = QivLevelFit(request);
    const QivColorSplines& splines = fit->Splines();
    const QivGammas& gammas = fit->Gammas();
    QivFloatScope scope;
    // The output is reallocated only when its size differs, so a bitmap of the same size is
    // reused; every pixel is written below, either computed or copied.
    if (output.Width() != source.Width() || output.Height() != source.Height()) {
        output = QivBitmap::ForOverwrite(source.Width(), source.Height());
    }
    // The unshaping of every channel is the same for each pixel: its powers
    // are worked out once per gamma.
    const QivUnshapeTable unshapeRed(gammas[0]);
    const QivUnshapeTable unshapeGreen(gammas[1]);
    const QivUnshapeTable unshapeBlue(gammas[2]);
    for (std::int32_t i = 0; i < source.Height(); ++i) {
        const std::uint8_t* from = source.ScanLine(i);
        std::uint8_t* to = output.ScanLine(i);
        for (std::int32_t j = 0; j < source.Width(); ++j, from += 3, to += 3) {
            // A pixel of its left neighbour's colour maps to the same colour.
            if (j > 0 && from[0] == from[-3] && from[1] == from[-2] && from[2] == from[-1]) {
                to[0] = to[-3];
                to[1] = to[-2];
                to[2] = to[-1];
                continue;
            }
            long double values[3];
            // Byte 2 goes in as the first coordinate, and its value comes back out to byte 2
            // through the first gamma's table, so each channel keeps its place.
            splines.Evaluate(QivColorCoordinate(from[2]), QivColorCoordinate(from[1]),
                             QivColorCoordinate(from[0]), values);
            to[0] = unshapeBlue(values[2]);
            to[1] = unshapeGreen(values[1]);
            to[2] = unshapeRed(values[0]);
        }
    }
    // This is checked once after the loop, so one test covers every pixel's arithmetic; per the
    // header, an error here throws QivArithmeticError.
    scope.Check();
}
