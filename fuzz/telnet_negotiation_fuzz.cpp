// The Telnet kinds' handling of one read from a host: negotiation answers,
// the prompt test and the terminal display. Properties: the answers are
// whole commands, nothing but answered commands changes in the buffer, and
// display lines stay within their bound.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "actions/net/telnetterm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const auto policy = data[0] & 1 ? telnet::TPolicy::RefuseAll : telnet::TPolicy::TerminalTypeVT52;
    std::string read(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string original = read;
    read.push_back('\0');

    std::size_t answered = 0;
    const int error = telnet::Negotiate(read.data(), original.size(), policy,
                                        [&](const char* bytes, std::size_t count) {
                                            if (count < 3 || count > 4)
                                                std::abort();
                                            answered += count;
                                            return 0;
                                        });
    if (error != 0)
        std::abort();
    for (std::size_t i = 0; i < original.size(); ++i)
        if (read[i] != original[i] && read[i] != ' ')
            std::abort();
    if (answered == 0 && read.compare(0, original.size(), original) != 0)
        std::abort();

    telnet::TDisplay display;
    display.AppendText(read);
    for (const std::string& line : display.Lines())
        if (line.size() > telnet::TDisplay::MaxLineLength)
            std::abort();

    const std::size_t count = telnet::TrimTrailingBlanks(read.data(), original.size());
    if (count > original.size() || (count > 0 && read[count - 1] == ' '))
        std::abort();
    if (telnet::PromptMatches(read.data(), count, "login:") && count < 6)
        std::abort();
    return 0;
}
