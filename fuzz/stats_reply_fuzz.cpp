// The information server's reply document as the statistics exchange reads
// it. Every entry taken has a non-empty key and value free of line ends and
// comments, a key without ":", neither ending in a blank; the key starts a
// line of the input and the value follows a ":" there; there are no more
// entries than line ends and no more text than came in.
#include "app/statistics_thread.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool holds) {
    if (!holds)
        std::abort();
}

bool StartsALine(std::string_view input, const std::string& key) {
    for (std::size_t at = input.find(key); at != std::string_view::npos; at = input.find(key, at + 1))
        if (at == 0 || input[at - 1] == '\r' || input[at - 1] == '\n')
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto entries = ParseCurrentInfoReply(input);
    std::size_t lineEnds = 0;
    for (char c : input)
        lineEnds += c == '\r' || c == '\n';
    Check(entries.size() <= lineEnds);
    std::size_t taken = 0;
    for (const auto& [key, value] : entries) {
        Check(!key.empty() && !value.empty());
        Check(key.find_first_of("\r\n#:") == std::string::npos);
        Check(value.find_first_of("\r\n#") == std::string::npos);
        Check(key.back() != ' ' && value.back() != ' ');
        Check(StartsALine(input, key));
        Check(input.find(":" + value) != std::string_view::npos);
        taken += key.size() + 1 + value.size();
    }
    Check(taken <= size);
    return 0;
}
