#include "levels/QivBeforePicture.h"

#include "math/QivError.h"
#include "picture/QivPictureReduction.h"

QivBitmap MakeBeforePicture(const QivMatrix& pixels, const QivBeforeProgress& progress) {
    if (pixels.Kind() != QivKind::Pixel || pixels.Rows() <= 0 || pixels.Columns() <= 0) {
        throw QivError("Levels/Not a picture");
    }
    return QivReduceBlocks(pixels, kQivBeforeWidth, kQivBeforeHeight, progress);
}
