#pragma once

#include <cstdint>

#include "base/QivBitmap.h"
#include "math/QivMatrix.h"
#include "picture/QivPictureReduction.h"

// Told the share of the reduction that is done, from 0 up to (not including)
// 1, after each finished row.
using QivBeforeProgress = QivReductionProgress;

// The level dialog's Before and After boxes are this size.
inline constexpr std::int32_t kQivBeforeWidth = 200;
inline constexpr std::int32_t kQivBeforeHeight = 150;

// The picture reduced by whole blocks to fit the Before box, as the picture
// ladder reduces its copies; the After picture is rendered from it, so its
// size is also what the preview costs. Throws QivError for a matrix that is
// not a picture.
QivBitmap MakeBeforePicture(const QivMatrix& pixels, const QivBeforeProgress& progress = {});
