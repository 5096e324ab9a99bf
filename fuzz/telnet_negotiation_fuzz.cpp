// The Telnet kinds' handling of one read from a host: negotiation answers,
// the prompt test and the terminal display. Properties: the answers and the
// blanked commands are those of a plain reading of the commands in the read
// (WONT and DONT to every option but TERMINAL-TYPE, which is taken up and
// answered VT52 unless all are refused), nothing else in the buffer changes,
// and display lines stay within their bound. The negotiated text, cut into
// reads at each line feed, then drives a Telnet Group's session: each read
// moves it by at most one step, every line typed is one line ended by CR, a
// secret never shows, no more lines go out than the group has, and the
// host's close always ends the session, well only while logging off.
#include "actions/net/telnet_session.h"
#include "actions/net/telnet_terminal.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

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

// Short prompts, so that inputs reach every step.
struct TGroup : TTelnetSession::TValues {
    bool Flags[3] = {};
    bool Asks(short state) const override { return Flags[state - TTelnetSession::StateUsername]; }
    std::string Prompt(short state) const override {
        static const char* const prompts[] = {"u:", "p:", "t:"};
        return state <= TTelnetSession::StateThird ? prompts[state - TTelnetSession::StateUsername] : "$";
    }
    std::string Answer(short state) const override {
        return state == TTelnetSession::StateUsername ? "user" : "secret";
    }
    std::size_t TakeCommands() override { return 2; }
    std::string CommandLine(std::size_t index) const override { return index == 0 ? "ls" : "a\nb"; }
    std::optional<std::string> ExitLine() const override { return std::string("exit"); }
};

void DriveSession(unsigned char flags, const std::string& text) {
    TGroup group;
    for (int i = 0; i < 3; ++i)
        group.Flags[i] = (flags >> (i + 1)) & 1;
    TTelnetSession session(group);
    std::size_t typed = 0;
    const auto take = [&](const TTelnetSession::TAnswer& answer) {
        for (const TTelnetSession::TStep& step : answer.Steps) {
            if (step.Shown.find("secret") != std::string::npos)
                std::abort();
            if (step.Type.empty())
                continue;
            if (step.Type.find_first_of(std::string("\r\n\0", 3)) != step.Type.size() - 1 ||
                step.Type.back() != '\r')
                std::abort();
            ++typed;
        }
        return answer.Result;
    };
    if (take(session.Connected()) != 0)
        std::abort();
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string read = text.substr(at, end - at);
        at = end + 1;
        read.push_back('\0');
        const std::size_t count = telnet::TrimTrailingBlanks(read.data(), read.size() - 1);
        const short before = session.State();
        if (take(session.Read(read.data(), count)) != 0)
            std::abort();
        const short after = session.State();
        // One step: the next state, or a skip of prompts the flags do not ask.
        const bool loginSkip = before < TTelnetSession::StateFirstPrompt &&
                               after <= TTelnetSession::StateFirstPrompt;
        if (after < before || after > TTelnetSession::StateLoggingOff ||
            (after > before + 1 && !loginSkip))
            std::abort();
    }
    // Three answers, two commands and the exit at most.
    if (typed > 6)
        std::abort();
    const bool loggingOff = session.State() == TTelnetSession::StateLoggingOff;
    const int result = take(session.Closed());
    if (result != (loggingOff ? 1 : 2))
        std::abort();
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
    DriveSession(data[0], std::string(read.data(), original.size()));
    return 0;
}
