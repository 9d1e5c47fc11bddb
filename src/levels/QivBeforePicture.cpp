/*
 * Rejects anything but a non-empty pixel matrix and any scale outside 1..16, then reduces the
 * picture by whole blocks to the Before box size times the scale.
 */
#include "levels/QivBeforePicture.h"

#include "math/QivError.h"
#include "picture/QivPictureReduction.h"

QivBitmap MakeBeforePicture(const QivMatrix& pixels, const QivBeforeProgress& progress,
                            std::int32_t scale) {
    if (pixels.Kind() != QivKind::Pixel || pixels.Rows() <= 0 || pixels.Columns() <= 0) {
        throw QivError("Levels/Not a picture");
    }
    if (scale < 1 || scale > 16) {
        throw QivError("Levels/Scale out of range");
    }
    return QivReduceBlocks(pixels, kQivBeforeWidth * scale, kQivBeforeHeight * scale, progress);
}
