#pragma once

#include <string>

namespace bcl {

// The text as a log line, status text or message may show it: tab, carriage
// return and line feed as \t, \r and \n, every other control character
// (below 0x20, and 0x7F) as \xHH with upper-case digits. Other bytes, UTF-8
// included, are kept, so a text from outside can neither split a line nor
// move a terminal's cursor.
std::string EscapeControlCharacters(const std::string& text);

}  // namespace bcl
