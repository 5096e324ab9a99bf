/*
 * Copies the text byte by byte into a string reserved at the input's size, since most texts need
 * no escape; tab, carriage return and line feed take two characters and other control bytes take
 * four.
 */
#include "platform/bcl/printable_text.h"

#include <cstdio>

namespace bcl {

std::string EscapeControlCharacters(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t') {
            shown += "\\t";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (byte < 0x20 || byte == 0x7f) {
            // Four characters and the terminating zero: the byte 0x1B, for example, becomes \x1B.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace bcl
