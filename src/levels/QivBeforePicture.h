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
// size is also what the preview costs. On a display of scale device pixels
// per logical one the box holds scale times as many pixels each way, and the
// picture is made for those. Throws QivError for a matrix that is not a
// picture or a scale below 1.
QivBitmap MakeBeforePicture(const QivMatrix& pixels, const QivBeforeProgress& progress = {},
                            std::int32_t scale = 1);
