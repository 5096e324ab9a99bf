// Escaping a text from outside for a log line: whatever the bytes, the result
// holds no control character, a text without one comes back as it was, each
// byte is escaped on its own (so a cut anywhere escapes the same) and a
// second escape changes nothing. Backslashes are kept as they stand, so the
// text cannot always be told back from the result.
#include "platform/bcl/printable_text.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string shown = bcl::EscapeControlCharacters(text);
    bool hadControl = false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        hadControl = hadControl || byte < 0x20 || byte == 0x7f;
    }
    for (const char c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            std::abort();
    }
    if (!hadControl && shown != text)
        std::abort();
    if (shown.size() < text.size() || bcl::EscapeControlCharacters(shown) != shown)
        std::abort();
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    if (bcl::EscapeControlCharacters(text.substr(0, cut)) +
            bcl::EscapeControlCharacters(text.substr(cut)) !=
        shown)
        std::abort();
    return 0;
}
