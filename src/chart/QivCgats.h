#pragma once

#include <stdexcept>
#include <string>

#include "chart/QivChartColors.h"

// A chart's own measured values, from the CGATS text that measuring
// instruments and profiling tools write:
//
//   CGATS.17
//   NUMBER_OF_FIELDS 4
//   BEGIN_DATA_FORMAT
//   SAMPLE_ID LAB_L LAB_A LAB_B
//   END_DATA_FORMAT
//   NUMBER_OF_SETS 24
//   BEGIN_DATA
//   1 37.54 14.37 14.92
//   ...
//   END_DATA
//
// The values are L*a*b* (D50) or sRGB 0..255 (RGB_R RGB_G RGB_B); other
// fields are read past. A sample is named by its number, 1 to 24 row by row,
// or by its column letter and row number (A1 is dark skin, F1 bluish green,
// A4 white). Every one of the 24 must be there, once.

// What the parser refuses, with the line (from 1) it refused; the message
// starts "line N: ".
class QivCgatsError : public std::runtime_error {
  public:
    QivCgatsError(int line, const std::string& message)
        : std::runtime_error("line " + std::to_string(line) + ": " + message), line_(line) {}
    int Line() const { return line_; }

  private:
    int line_;
};

// The 24 values as L*a*b* D50, row by row. Throws QivCgatsError.
QivChartLabs QivParseCgats(const std::string& text);
// Reads the file and parses it; a file that cannot be read throws
// std::runtime_error naming why.
QivChartLabs QivReadCgatsFile(const std::string& path);
