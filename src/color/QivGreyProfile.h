#pragma once

#include <cstdint>
#include <vector>

// A grey picture is opened as RGB (the program works on 24-bit RGB) and
// written as RGB, where a grey ICC profile no longer fits its numbers: colour
// managed programs refuse it or drop it. This makes, from a grey profile, the
// RGB matrix/TRC profile that says the same of R = G = B: the grey's own tone
// curve for the three channels, its white, and sRGB's primaries adapted to
// D50, whose sum is the D50 white, so that equal channels are the grey's
// neutral. Its description is the grey's followed by " (as RGB)", its
// copyright the grey's; it is of the grey's ICC version, so that a version 4
// parametric curve stays one, and the grey's creation date, so that the same
// grey always gives the same bytes.
//
// Any other profile, and bytes that are no profile that can be read, come
// back as they were.
std::vector<std::uint8_t> QivRgbProfileOfGrey(const std::vector<std::uint8_t>& profile);
