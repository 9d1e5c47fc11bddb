/*
 * Rewrites each control byte of a string as a visible escape and keeps every other byte, so
 * multibyte UTF-8 (bytes of 128 and up) passes through unchanged.
 */
#include "apply/QivApplyText.h"

std::string QivPrintable(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string printable;
    printable.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
            case '\n':
                printable += "\\n";
                break;
            case '\t':
                printable += "\\t";
                break;
            case '\r':
                printable += "\\r";
                break;
            case 0x1B:
                printable += "\\e";
                break;
            default:
                if (byte < 32 || byte == 127) {
                    printable += "\\x";
                    // The high four bits come first, then the low four: byte 7 becomes \x07 and
                    // byte 31 becomes \x1f.
                    printable += kHex[byte >> 4];
                    printable += kHex[byte & 15];
                } else {
                    printable += c;
                }
        }
    }
    return printable;
}
