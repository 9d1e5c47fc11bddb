#pragma once

#include <string>

// A file name or message as it may be written to a terminal: control
// characters (bytes below 32 and 127) become \n, \t, \r, \e or \xNN, so
// that a name cannot move the cursor, change colours or hide text.
// Everything else, UTF-8 included, is kept.
std::string QivPrintable(const std::string& text);
