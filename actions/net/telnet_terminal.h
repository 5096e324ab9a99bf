#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// What the two kinds that talk to a Telnet host share: the answers to the
// host's option negotiation, the 17-line terminal display and the prompt
// test at the end of a read.

namespace telnet {

constexpr unsigned char IAC = 255;
constexpr unsigned char DONT = 254;
constexpr unsigned char DO = 253;
constexpr unsigned char WONT = 252;
constexpr unsigned char WILL = 251;
constexpr unsigned char SB = 250;
constexpr unsigned char GA = 249;
constexpr unsigned char SE = 240;
constexpr unsigned char TerminalType = 24;

// The go-ahead sent after every read and at every write notice.
inline constexpr char GoAhead[] = {char(IAC), char(GA)};

// Which options the client takes up.
enum class TPolicy {
    TerminalTypeVT52,  // offers and accepts TERMINAL-TYPE (VT52), refuses the rest
    RefuseAll,
};

// Sends one answer; returns 0 or the Winsock error of the failed send.
using TSend = std::function<int(const char* bytes, std::size_t count)>;

// Answers the commands whose IAC and two following bytes lie inside the
// first `count` bytes of `buffer`, and overwrites each answered command with
// blanks so that it neither shows nor stops a prompt from matching. A send
// that would block ends the scan (0 is returned: the read goes on); any other
// failed send ends it with that error.
int Negotiate(char* buffer, std::size_t count, TPolicy policy, const TSend& send);

// How many option commands (IAC followed by WILL, WONT, DO, DONT or SB) the
// first `count` bytes hold; an IAC IAC pair is a data byte, not a command.
std::size_t CountOptionCommands(const char* buffer, std::size_t count);

// Cuts the blanks (only blanks) at the end of the first `count` bytes,
// storing a zero behind what is left; returns the new count.
std::size_t TrimTrailingBlanks(char* buffer, std::size_t count);

// Whether the read (already trimmed) ends with `prompt`, compared as a
// zero-terminated text: a zero byte inside the compared end prevents the
// match. An empty prompt matches any read.
bool PromptMatches(const char* read, std::size_t count, const std::string& prompt);

// One "*" per character, then CR: how an answer that is secret is shown.
std::string Masked(const std::string& secret);

// The terminal display: lines scroll up at each CR, an LF right after it is
// skipped, IAC bytes show as blanks, and a zero byte ends the text.
class TDisplay {
public:
    static constexpr int LineCount = 17;
    // A line that grows this long without a CR wraps onto a new line.
    static constexpr std::size_t MaxLineLength = 511;

    void AppendText(std::string_view text);
    // Line 0 is the top line.
    const std::array<std::string, LineCount>& Lines() const { return Text; }
    const std::string& Bottom() const { return Text[LineCount - 1]; }

private:
    void AppendToBottom(std::string_view piece);
    void ScrollLines();

    std::array<std::string, LineCount> Text;
};

}  // namespace telnet

// A value typed on the line: the part before any CR, LF or zero byte, so
// that a stored value or a macro never adds lines of its own.
std::string OneLine(const std::string& value);
