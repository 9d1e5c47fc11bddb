#pragma once

#include <string>

// The gamma a picture window renders with after "Open color definition" has
// put a gamma line's value into its gamma edit. The value goes through the
// edit as text: rounded to three significant digits and shown with two
// decimals ("2.20"); the window accepts the text only when it lies strictly
// between 0.01 and 10 and otherwise keeps the gamma it had, 1.00 in a newly
// opened window; Render then reads the accepted text back as a number.
// Following the same road keeps a render here byte-identical to the
// application's.

// The two-decimal text of a gamma, as the gamma edits show it; exact ties
// round away from zero (0.125 gives "0.13").
std::string QivGammaText(long double gamma);

struct QivWindowGamma {
    long double value = 1.0L;  // what the render uses
    bool accepted = true;      // false when the window kept its 1.00
    std::string text;          // the edit's text, "2.20" or a refused "10.00"
};

// For a gamma line value already limited to 0.01..10 by the reader.
QivWindowGamma QivGammaAsWindowKeepsIt(long double fileValue);
