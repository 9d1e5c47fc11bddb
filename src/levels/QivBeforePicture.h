#pragma once

#include <cstdint>
#include <functional>

#include "math/QivMatrix.h"
#include "picture/QivBitmap.h"

// Told the share of the reduction that is done, from 0 up to (not including)
// 1, after each finished row.
using QivBeforeProgress = std::function<void(double)>;

// The level dialog's Before and After boxes are this size.
inline constexpr std::int32_t kQivBeforeWidth = 200;
inline constexpr std::int32_t kQivBeforeHeight = 150;

// The picture reduced by whole blocks to fit the Before box; the After
// picture is rendered from it, so it is also what the preview costs.
QivBitmap MakeBeforePicture(const QivMatrix& pixels, const QivBeforeProgress& progress = {});
