/*
 * Checks the telnet helpers directly. Negotiate answers Telnet option commands found in a read
 * buffer, following a TPolicy, through a write callback, and overwrites the commands it answered
 * with spaces. TrimTrailingBlanks and PromptMatches together decide whether a read ends with a
 * prompt. TDisplay keeps a bounded set of scrolled lines plus the current bottom line, and Masked
 * hides a typed secret.
 */
#include "actions/net/telnet_terminal.h"

#include "platform/winsock/winsock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using telnet::TPolicy;

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s += char(v);
    return s;
}

struct TNegotiationCase {
    const char* Name;
    TPolicy Policy;
    std::string Received;
    std::vector<std::string> Sent;  // one entry per write
    std::string After;              // the buffer afterwards
};

TEST(TelnetNegotiation, AnswersAndBlanksAsEachPolicySays) {
    // The expected reply to a terminal-type request: IAC SB TERMINAL-TYPE IS, then "VT52", then
    // IAC SE. It arrives in three writes: the first four bytes, "VT5", and the last three bytes.
    const std::string sbAnswer = Bytes({255, 250, 24, 0}) + "VT5" + Bytes({'2', 255, 240});
    // Answered commands become an equal number of spaces, so the data's length and position are
    // kept. Commands left unanswered are left exactly as they came: a WONT, the doubled 255 and an
    // IAC in the last two bytes.
    const TNegotiationCase cases[] = {
        {"group takes up terminal type", TPolicy::TerminalTypeVT52, Bytes({255, 253, 24}) + "x",
         {Bytes({255, 251, 24})}, "   x"},
        {"group agrees to the host's terminal type", TPolicy::TerminalTypeVT52,
         Bytes({255, 251, 24}) + "xy", {Bytes({255, 253, 24})}, "   xy"},
        {"group names VT52 whatever the request holds", TPolicy::TerminalTypeVT52,
         "a" + Bytes({255, 250, 24, 1, 255, 240}) + "b", {sbAnswer.substr(0, 4), "VT5", sbAnswer.substr(7)},
         "a      b"},
        {"group refuses echo and go-ahead suppression", TPolicy::TerminalTypeVT52,
         Bytes({255, 251, 1, 255, 253, 3}) + "$", {Bytes({255, 254, 1}), Bytes({255, 252, 3})}, "      $"},
        {"refusing kind refuses terminal type too", TPolicy::RefuseAll, Bytes({255, 253, 24, 255, 251, 1}) + "z",
         {Bytes({255, 252, 24}), Bytes({255, 254, 1})}, "      z"},
        {"unanswered commands stay", TPolicy::TerminalTypeVT52, Bytes({255, 252, 1, 255, 255, 'a'}) + "q",
         {}, Bytes({255, 252, 1, 255, 255, 'a'}) + "q"},
        {"an IAC in the last two bytes is left as it came", TPolicy::RefuseAll, "login:" + Bytes({255, 253}),
         {}, "login:" + Bytes({255, 253})},
        {"a sub-negotiation cut by the read is blanked only up to its end", TPolicy::TerminalTypeVT52,
         Bytes({'x', 255, 250, 24}), {sbAnswer.substr(0, 4), "VT5", sbAnswer.substr(7)}, "x   "},
    };
    for (const auto& c : cases) {
        std::string buffer = c.Received;
        std::vector<std::string> sent;
        const int error = telnet::Negotiate(buffer.data(), buffer.size(), c.Policy,
                                            [&](const char* bytes, std::size_t count) {
                                                sent.emplace_back(bytes, count);
                                                return 0;
                                            });
        EXPECT_EQ(error, 0) << c.Name;
        EXPECT_EQ(sent, c.Sent) << c.Name;
        EXPECT_EQ(buffer, c.After) << c.Name;
    }
}

TEST(TelnetNegotiation, ABlockedWriteEndsTheScanQuietlyAndAFailedOneWithItsError) {
    // WSAEWOULDBLOCK ends the scan and returns 0, while any other error is returned as is. In both
    // cases only the first write is tried, and even the command whose answer failed is not
    // blanked.
    for (int failure : {int(winsock::WSAEWOULDBLOCK), int(winsock::WSAECONNRESET)}) {
        std::string buffer = Bytes({255, 253, 1, 255, 253, 3});
        int writes = 0;
        const int error = telnet::Negotiate(buffer.data(), buffer.size(), TPolicy::RefuseAll,
                                            [&](const char*, std::size_t) {
                                                ++writes;
                                                return failure;
                                            });
        EXPECT_EQ(writes, 1);
        EXPECT_EQ(error, failure == winsock::WSAEWOULDBLOCK ? 0 : failure);
        EXPECT_EQ(buffer, Bytes({255, 253, 1, 255, 253, 3})) << "nothing answered, nothing blanked";
    }
}

// A match needs the trimmed read to end with exactly the prompt, compared case by case. An empty
// prompt matches any read, including an empty one.
TEST(TelnetPrompt, MatchesOnlyTheExactEndOfTheTrimmedRead) {
    struct {
        std::string Read;
        std::string Prompt;
        bool Match;
    } cases[] = {
        {"Welcome\r\nlogin: ", "login:", true},
        {"Welcome\r\nlogin:" + Bytes({255, 251, 1}), "login:", false},  // unanswered command after it
        {"login:\r\n", "login:", false},
        {"LOGIN:", "login:", false},
        {"gin:", "login:", false},
        {"", "", true},
        {"anything", "", true},
        {std::string("log\0n:", 6), "login:", false},
        {std::string("bash$ ", 6), "bash$", true},
        {"x\tbash$", "bash$", true},
    };
    for (auto& c : cases) {
        std::string buffer = c.Read;
        // The zero byte after the read mirrors a terminated buffer, but only the read's own length
        // is passed in. For example, "bash$ " trims to 5 bytes and then matches "bash$".
        buffer.push_back('\0');
        const std::size_t n = telnet::TrimTrailingBlanks(buffer.data(), c.Read.size());
        EXPECT_EQ(telnet::PromptMatches(buffer.data(), n, c.Prompt), c.Match) << c.Read << " / " << c.Prompt;
    }
}

TEST(TelnetDisplay, ScrollsAtCarriageReturnsAndBoundsItsLines) {
    telnet::TDisplay display;
    display.AppendText("one\r\ntwo\rthree\nstill" + Bytes({255}) + "three");
    const auto& lines = display.Lines();
    EXPECT_EQ(lines[14], "one");
    EXPECT_EQ(lines[15], "two");
    EXPECT_EQ(lines[16], "three\nstill three");

    // Everything from the zero byte on is dropped, including the "\r", so the bottom line is not
    // scrolled.
    display.AppendText(std::string("abc\0hidden\r", 11));
    EXPECT_EQ(display.Bottom(), "three\nstill threeabc") << "a zero byte ends the text shown";

    for (int i = 0; i < 20; ++i)
        display.AppendText("line " + std::to_string(i) + "\r\n");
    EXPECT_EQ(lines[0], "line 4");
    EXPECT_EQ(lines[15], "line 19");
    EXPECT_EQ(display.Bottom(), "");

    display.AppendText(std::string(1200, 'x'));
    // Text longer than MaxLineLength wraps: two full lines are pushed up and the remainder stays
    // at the bottom.
    EXPECT_EQ(lines[14].size(), telnet::TDisplay::MaxLineLength);
    EXPECT_EQ(lines[15].size(), telnet::TDisplay::MaxLineLength);
    EXPECT_EQ(display.Bottom().size(), 1200 - 2 * telnet::TDisplay::MaxLineLength);
}

TEST(TelnetDisplay, MaskedAnswersShowOneStarPerCharacter) {
    EXPECT_EQ(telnet::Masked("secret"), "******\r");
    EXPECT_EQ(telnet::Masked(""), "\r");
}

}  // namespace
