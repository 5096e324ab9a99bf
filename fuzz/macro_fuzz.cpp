// Macro texts of actions and settings, as the user or a stored record gives
// them: the same text expands the same way, a text without "$" is kept, no
// code expands past a bound, and any text with its "$" doubled expands back
// to itself, also around a code that expands on its own.
#include "engine/macro.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitMacroStatics();
    SetJobStartTime(bcl::TTime(bcl::ClockTy{3000000000}));
    for (int i = 0; i < UserVariableCount; ++i)
        SetUserVariable(i, "value" + std::to_string(i));
    SetMacroFileContext("/srv/files/", "name.txt");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string once = ExpandMacrosCopy(text);
    // The same text under the same state expands the same way.
    if (ExpandMacrosCopy(text) != once)
        std::abort();
    if (text.find('$') == std::string::npos && once != text)
        std::abort();
    // No code expands to more than a bounded text.
    if (once.size() > 1024 + 512 * text.size())
        std::abort();
    std::string escaped;
    for (char c : text) {
        escaped += c;
        if (c == '$')
            escaped += '$';
    }
    if (ExpandMacrosCopy(escaped) != text)
        std::abort();
    if (ExpandMacrosCopy(escaped + "$7" + escaped + "$P") != text + "value7" + text + "/srv/files")
        std::abort();
    return 0;
}
