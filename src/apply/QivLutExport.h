#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/QivBitmap.h"
#include "mapping/QivFit.h"

// The fitted transform as a lookup table for other programs. Both tables
// sample it at exact grid colours, component i of a grid of n points being
// 255 i / (n - 1) (not rounded to a byte), through the splines and the
// gammas.

// How the grid colours are evaluated. On a grid of whole colours (n - 1
// dividing 255) Quick takes the fit's fast splines: their double-precision
// sums wherever these settle the written value, which is nearly everywhere,
// and long double elsewhere. LongDouble, and Quick on any other grid,
// evaluate every colour in long double. Both write the same bytes;
// LongDouble is kept to show that.
enum class QivLutEvaluation { Quick, LongDouble };

// Component i of a grid of n points per axis, on the scale 0..255.
long double QivGridComponent(std::int32_t i, std::int32_t n);

// Writes a 3D LUT in the .cube format: the header (TITLE, LUT_3D_SIZE,
// DOMAIN_MIN 0 0 0, DOMAIN_MAX 1 1 1), then size^3 lines "R G B" of values
// 0..1 with six decimals, red changing fastest, then green, then blue. The
// values are the unrounded ones. The file replaces path only once it is
// complete. Throws QivSaveError for a file that cannot be written and
// QivArithmeticError when the transform cannot be evaluated.
// progress, when set, follows the lines written from 0 to 1.
void QivExportCube(const QivFit& fit, std::int32_t size, const std::string& title,
                   const std::string& path, const std::function<void(double)>& progress = {},
                   QivLutEvaluation evaluation = QivLutEvaluation::Quick);

// A Hald CLUT of the given level: level^2 points per axis in a square picture
// of level^3 pixels a side. Pixel k (left to right, then top to bottom) holds
// the grid colour with red index k mod n, green (k / n) mod n and blue
// k / n^2, where n = level^2, mapped and rounded to bytes.
// progress, when set, follows the rows made from 0 to 1.
QivBitmap QivHaldPicture(const QivFit& fit, std::int32_t level,
                         const std::function<void(double)>& progress = {},
                         QivLutEvaluation evaluation = QivLutEvaluation::Quick);
