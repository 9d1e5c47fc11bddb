#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mapping/QivPoints.h"
#include "mapping/QivSplineColor.h"
#include "math/QivError.h"
#include "profile/QivReadColors.h"

class QivFile;

// Why the file at path cannot be read as a colour definition before a byte
// of it is read ("file does not exist", "is a folder, not a colour
// definition", "cannot be read: permission denied"); "" when it can be
// tried.
std::string QivDefinitionFileProblem(const std::string& path);

// Colour definitions (".qvp"): the gammas and colour list of a picture
// window as plain text,
//
//   Gamma=2.2 1.5 0.8
//   0 0 0 -> 0 0 0
//   12 34 56 -> 200 100 0
//
// one colour line per picked point, lines ended by CR LF. Numbers use the
// decimal separator they are given; the reader also accepts ".", so a file
// written under another locale still loads.
//
// A definition holds at most kQivMaxColorLines colour lines: a larger file is
// not one this program wrote (no colour list comes near it), and loading is
// refused with an error instead of filling the window with thousands of
// points.
constexpr std::int32_t kQivMaxColorLines = 1000;

// For the same reason a file larger than this is refused before a byte of it
// is read: a thousand colour lines take some 30 kB, and a file thousands of
// times larger (a disk image, a sparse file of gigabytes) would otherwise be
// scanned whole, byte by byte, only to be refused at its end.
constexpr std::int64_t kQivMaxDefinitionBytes = std::int64_t{64} << 20;

// A definition refused whole for its length (more than kQivMaxColorLines
// colour lines, or more than kQivMaxDefinitionBytes bytes): unlike every
// other failure of a load, it leaves the window exactly as it was, gammas
// included. Its message names the limit.
class QivDefinitionTooLong : public QivError {
  public:
    explicit QivDefinitionTooLong(const std::string& message) : QivError(message) {}
};

// A gamma as the gamma line holds it: 15 significant digits, no trailing
// zeros, exponent notation only for very large or small values.
std::string QivFormatGeneral15(long double value, char decimalSeparator);

// Text to number as the reader converts tokens. A real is an optional sign,
// digits with an optional fraction after "." or decimalSeparator, and an
// optional exponent; nullopt when the token is not one or is out of range.
std::optional<long double> QivParseReal(std::string_view token, char decimalSeparator);
// An optional sign and decimal digits, saturated to the int32 range; -1 when
// the token is not an integer.
std::int32_t QivParseInteger(std::string_view token);

// Writes the gamma line and one colour line per picked point of points
// through file, from position 0.
void QivWriteColorDefinition(QivFile& file, const QivPoints& points, const QivGammas& gammas,
                             char decimalSeparator);

// Reads a definition through file into colors. onGammas receives the gamma
// line's values (each clamped to 0.01..10) before this returns or throws, so
// they stay applied whatever fails after the gamma line - except when the
// definition is refused for its length: then it is not called at all. Throws
// on a read failure, on a line whose text a zero byte cuts short before its
// numbers, and on more than kQivMaxColorLines colour lines.
void QivReadColorDefinition(QivFile& file, char decimalSeparator, QivReadColors& colors,
                            const std::function<void(const QivGammas&)>& onGammas);

// Saves a definition to path without ever leaving a partly written file in
// place of the old one: the old file is replaced only once the new one is
// complete on the disk. Throws on any failure.
void QivSaveColorDefinition(const std::string& path, const QivPoints& points,
                            const QivGammas& gammas, char decimalSeparator);

enum class QivColorDefinitionResult {
    Loaded,
    Corrupted,  // fewer than five colour lines: the list was left as it was
};

// Loads the definition at path into points (see QivReadColors::ApplyTo).
// Throws when the file cannot be read or is refused; anything but a regular
// file (a folder, a named pipe, a device) is refused without waiting on it.
// When fileLines is given, it receives the file line (counted from 1) of
// each colour loaded, in the order of the points.
QivColorDefinitionResult QivLoadColorDefinition(
    const std::string& path, QivPoints& points, char decimalSeparator,
    const std::function<void(const QivGammas&)>& onGammas,
    std::vector<std::int32_t>* fileLines = nullptr);
