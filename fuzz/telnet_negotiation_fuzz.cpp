// The Telnet kinds' handling of one read from a host: negotiation answers,
// the prompt test and the terminal display. Properties: the answers and the
// blanked commands are those of a plain reading of the commands in the read
// (WONT and DONT to every option but TERMINAL-TYPE, which is taken up and
// answered VT52 unless all are refused), nothing else in the buffer changes,
// and display lines stay within their bound.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "actions/net/telnet_terminal.h"

namespace {

using namespace telnet;

// The answers to the read, and the read with the answered commands blanked.
std::string Answers(std::string& read, TPolicy policy) {
    std::string answers;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(read[i]); };
    for (std::size_t i = 0; i + 2 < read.size();) {
        if (byte(i) != IAC) {
            ++i;
            continue;
        }
        const bool takeUp = policy == TPolicy::TerminalTypeVT52 && byte(i + 2) == TerminalType;
        std::size_t length = 0;
        if (byte(i + 1) == DO || byte(i + 1) == WILL) {
            const unsigned char yes = byte(i + 1) == DO ? WILL : DO;
            const unsigned char no = byte(i + 1) == DO ? WONT : DONT;
            answers += {char(IAC), char(takeUp ? yes : no), read[i + 2]};
            length = 3;
        } else if (byte(i + 1) == SB && takeUp) {
            answers += {char(IAC), char(SB), char(TerminalType), 0, 'V', 'T', '5', '2', char(IAC),
                        char(SE)};
            length = 6;
        } else {
            i += 2;
            continue;
        }
        read.replace(i, std::min(length, read.size() - i), std::min(length, read.size() - i), ' ');
        i += length;
    }
    return answers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const auto policy = data[0] & 1 ? telnet::TPolicy::RefuseAll : telnet::TPolicy::TerminalTypeVT52;
    std::string read(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string original = read;
    read.push_back('\0');

    std::string sent;
    const int error = telnet::Negotiate(read.data(), original.size(), policy,
                                        [&](const char* bytes, std::size_t count) {
                                            sent.append(bytes, count);
                                            return 0;
                                        });
    if (error != 0)
        std::abort();
    std::string blanked = original;
    if (sent != Answers(blanked, policy) || read.compare(0, original.size(), blanked) != 0 ||
        read[original.size()] != '\0')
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
