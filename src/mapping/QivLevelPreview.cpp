/*
 * Turns level settings into five control colours and maps a bitmap through splines fitted on them.
 * QivLevelControls pairs input black with output black, each channel's input maximum alone with
 * its output, and input white with output white. QivRenderLevels fits the splines with the gammas,
 * resizes output when needed, and maps every pixel inside one float scope that is checked only at
 * the end.
 */
#include "mapping/QivLevelPreview.h"

#include "math/QivError.h"
#include "picture/QivBitmap.h"

std::vector<QivControlColor> QivLevelControls(const LevelSettings& r) {
    return {
        {{r.inMinR, r.inMinG, r.inMinB}, {r.outMinR, r.outMinG, r.outMinB}},
        {{r.inMaxR, 0, 0}, {r.outMaxR, 0, 0}},
        {{0, r.inMaxG, 0}, {0, r.outMaxG, 0}},
        {{0, 0, r.inMaxB}, {0, 0, r.outMaxB}},
        {{r.inMaxR, r.inMaxG, r.inMaxB}, {r.outMaxR, r.outMaxG, r.outMaxB}},
    };
}

void QivRenderLevels(QivColorSplines& splines, const QivBitmap& source, QivBitmap& output,
                     const LevelSettings& request) {
    QivFloatScope scope;
    const QivGammas gammas{request.gammaR, request.gammaG, request.gammaB};
    if (!splines.Fit(QivLevelControls(request), gammas)) {
        throw QivError("Levels/Fit");
    }
    if (output.Width() != source.Width() || output.Height() != source.Height()) {
        output = QivBitmap::ForOverwrite(source.Width(), source.Height());
    }
    for (std::int32_t i = 0; i < source.Height(); ++i) {
        const std::uint8_t* from = source.ScanLine(i);
        std::uint8_t* to = output.ScanLine(i);
        for (std::int32_t j = 0; j < source.Width(); ++j, from += 3, to += 3) {
            // Each pixel's three bytes are passed to Map in reverse order and written back
            // reversed, so byte 0 takes mapped[2].
            const QivRGB mapped = splines.Map({from[2], from[1], from[0]}, gammas);
            to[0] = static_cast<std::uint8_t>(mapped[2]);
            to[1] = static_cast<std::uint8_t>(mapped[1]);
            to[2] = static_cast<std::uint8_t>(mapped[0]);
        }
    }
    // Checked once after the whole picture is mapped, so an arithmetic error throws only after
    // every pixel has been written.
    scope.Check();
}
