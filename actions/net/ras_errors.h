#pragma once

#include <cstdint>
#include <string>

// Texts of the dialler's error codes 600 to 750: copies the code's text into
// `text` and returns 0; any other code returns 1 and leaves `text` alone.
int GetRasErrorText(std::uint32_t code, std::string& text);

// The string-table id of a dialler connection state: 100 to 127 for the
// states the table names, 128 for any other.
int RasStateStringId(std::uint32_t state);
