#pragma once

#include <QString>

// Gammas are kept as texts in the user's number format: what the edits show
// and what the commands convert.

// Rounded to three significant digits, then shown with two decimals:
// 1.5 -> "1.50", 1.234 -> "1.23", 9.999 -> "10.00".
QString QivGammaToText(long double gamma);

// The text as a number, trimmed; ok is false when it is not one.
long double QivTextToNumber(const QString& text, bool* ok);

// The value a command uses: 1 for a text that is not a number.
long double QivTextToGamma(const QString& text);
