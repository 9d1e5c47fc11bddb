#pragma once

#include <cstdint>
#include <functional>

#include "base/QivBitmap.h"
#include "math/QivMatrix.h"

// Receives the share of a reduction that is done, from 0 up to (not
// including) 1, after each finished destination row.
using QivReductionProgress = std::function<void(double)>;

// No reduced copy is smaller than this on either side, so that even a tiny
// picture has something to show at every zoom step.
inline constexpr std::int32_t kQivMinimumCopySide = 8;

// Reduces a pixel matrix to two thirds of its size, (2W + 2) div 3 by
// (2H + 2) div 3 but at least 8 x 8. Every 3 x 3 source pixels become 2 x 2
// with the filter (2, 1)/3 and (1, 2)/3 in each direction; at the far edge,
// where the second tap would fall outside, the nearest pixel alone is used.
// A picture of 10 pixels or fewer on a side does not fill the minimum size;
// the same rule carries on there: a destination pixel whose source position
// lies beyond the picture takes the nearest pixel of the last column or row.
// Nothing outside the picture is read, and a uniform picture stays uniform,
// so the block reductions made from this copy see no false dark edge.
// Throws std::invalid_argument for an empty source.
QivBitmap QivReduceTwoThirds(const QivMatrix& source, const QivReductionProgress& progress = {});

// Reduces a pixel matrix by whole blocks of d x d pixels, d being the
// smallest block that fits the source into targetWidth x targetHeight; each
// destination pixel is the truncated mean of its block (a block cut by the
// picture's edge averages what it covers). The result is ceil(W/d) by
// ceil(H/d) but at least 8 x 8; pixels beyond the picture are black. Throws
// std::invalid_argument for a target side below 1.
QivBitmap QivReduceBlocks(const QivMatrix& source, std::int32_t targetWidth,
                          std::int32_t targetHeight, const QivReductionProgress& progress = {});
