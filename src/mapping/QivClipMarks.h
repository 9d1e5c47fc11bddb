#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "mapping/QivFit.h"

class QivMatrix;

// Where a correction clipped: one byte per pixel, row after row, 1 where the
// fit clips the pixel's source colour (QivFit::Clips) and 0 elsewhere.
//
// Only a pixel whose corrected value has a channel at 0 or 255 can have been
// clipped, so the corrected picture narrows the search to those, and each
// distinct source colour among them is tested once, on every core: marking a
// picture costs a pass over it and the colours at its limits, a fraction of
// what its render cost. corrected must be what a render of source through
// fit gave.
//
// poll is called now and then on the calling thread; what it throws stops
// the marking. threadCount as for QivWorkers.
std::vector<std::uint8_t> QivClipMarks(const QivMatrix& source, const QivMatrix& corrected,
                                       const QivFit& fit, const std::function<void()>& poll = {},
                                       std::int32_t threadCount = 0);

// The same for pixels as the window system keeps them (0xffRRGGBB in 32
// bits, rows stride pixels apart).
std::vector<std::uint8_t> QivClipMarks32(const std::uint32_t* source, std::size_t sourceStride,
                                         const std::uint32_t* corrected,
                                         std::size_t correctedStride, std::int32_t width,
                                         std::int32_t height, const QivFit& fit,
                                         const std::function<void()>& poll = {},
                                         std::int32_t threadCount = 0);
