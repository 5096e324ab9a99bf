/*
 * Checks that bcl::EscapeControlCharacters writes tab, CR and LF as \t, \r, \n and other bytes
 * below 0x20, plus 0x7F, as \x with two uppercase hex digits, while backslashes and bytes from
 * 0x80 up pass through unchanged.
 */
#include "platform/bcl/printable_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EscapeControlCharacters, EscapesEveryControlCharacterAndKeepsTheRest) {
    using namespace std::string_literals;
    const struct {
        std::string Text;
        std::string Shown;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a\x1b[2J\t\r\n\x7f\xc3\xa9", "a\\x1B[2J\\t\\r\\n\\x7F\xc3\xa9"},
        {"line\n12/14 00:00:00 forged", "line\\n12/14 00:00:00 forged"},
        {"nul\0end"s, "nul\\x00end"},
        {"\x01\x1f", "\\x01\\x1F"},
        {"back\\slash \\n", "back\\slash \\n"},  // kept as it stands
        {"\x80\xff", "\x80\xff"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bcl::EscapeControlCharacters(c.Text), c.Shown) << c.Shown;
    }
}

TEST(EscapeControlCharacters, LeavesNoControlCharacter) {
    std::string every;
    for (int byte = 0; byte < 256; ++byte)
        every += static_cast<char>(byte);
    // The output may be longer than the input; the loop only demands that no byte below 0x20 or
    // equal to 0x7F is left, so bytes 0x80 to 0xFF may stay.
    for (const char c : bcl::EscapeControlCharacters(every)) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte >= 0x20 && byte != 0x7f) << int(byte);
    }
}

}  // namespace
