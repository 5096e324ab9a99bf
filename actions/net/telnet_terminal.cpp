/*
 * Byte-level helpers of the Telnet terminal. Negotiate scans a read for IAC commands, gets from
 * AnswerFor the reply the policy allows, sends it part by part and blanks the command in place.
 * CountOptionCommands lets the caller cap negotiation that never ends. TrimTrailingBlanks and
 * PromptMatches prepare and test the end of a read. TDisplay keeps a fixed 17-line screen that
 * scrolls, with new text always going to its bottom line.
 */
#include "actions/net/telnet_terminal.h"

#include "platform/winsock/winsock.h"

#include <algorithm>
#include <cstring>

namespace telnet {

namespace {

// The answer to one command, or none.
struct TAnswer {
    const char* Parts[3] = {};
    std::size_t Sizes[3] = {};
    int Count = 0;
    // A command that gets no answer, such as a WONT or DONT from the host, keeps Blanked 0 and
    // stays in the text.
    std::size_t Blanked = 0;  // bytes from the IAC on
    // With no answer, the scan skips only the IAC and the command byte, so the third byte is
    // examined again and may itself start a command.
    std::size_t Advance = 2;  // where the scan goes on
};

TAnswer AnswerFor(unsigned char command, unsigned char option, TPolicy policy, char* scratch) {
    TAnswer a;
    // Under RefuseAll nothing is taken up: each DO gets WONT, each WILL gets DONT, and an SB gets
    // no answer.
    const bool takeUp = policy == TPolicy::TerminalTypeVT52 && option == TerminalType;
    auto one = [&](unsigned char verb) {
        // scratch is the caller's, so the single part stays valid until Negotiate has sent it.
        scratch[0] = char(IAC);
        scratch[1] = char(verb);
        scratch[2] = char(option);
        a.Parts[0] = scratch;
        a.Sizes[0] = 3;
        a.Count = 1;
        a.Blanked = 3;
        a.Advance = 3;
    };
    if (command == DO)
        one(takeUp ? WILL : WONT);
    else if (command == WILL)
        one(takeUp ? DO : DONT);
    else if (command == SB && takeUp) {
        // IAC SB TERMINAL-TYPE IS, "VT5", "2" IAC SE: three writes, as the
        // host has always seen them.
        static const char is[] = {char(IAC), char(SB), char(TerminalType), 0};
        static const char last[] = {'2', char(IAC), char(SE)};
        a.Parts[0] = is;
        a.Sizes[0] = 4;
        a.Parts[1] = "VT5";
        a.Sizes[1] = 3;
        a.Parts[2] = last;
        a.Sizes[2] = 3;
        a.Count = 3;
        // Six bytes are blanked and skipped: IAC SB TERMINAL-TYPE and the three bytes that follow.
        a.Blanked = 6;
        a.Advance = 6;
    }
    return a;
}

}  // namespace

int Negotiate(char* buffer, std::size_t count, TPolicy policy, const TSend& send) {
    std::size_t i = 0;
    // An IAC in the last two bytes of the read is neither answered nor blanked.
    while (i + 2 < count) {
        if (static_cast<unsigned char>(buffer[i]) != IAC) {
            ++i;
            continue;
        }
        char scratch[3];
        const TAnswer answer = AnswerFor(static_cast<unsigned char>(buffer[i + 1]),
                                         static_cast<unsigned char>(buffer[i + 2]), policy, scratch);
        for (int part = 0; part < answer.Count; ++part) {
            const int error = send(answer.Parts[part], answer.Sizes[part]);
            // Parts already sent stay sent, and the command stays unblanked.
            if (error == winsock::WSAEWOULDBLOCK)
                return 0;
            if (error != 0)
                return error;
        }
        // A sub-negotiation may end past this read: blank only what is here.
        std::memset(buffer + i, ' ', std::min(answer.Blanked, count - i));
        i += answer.Advance;
    }
    return 0;
}

std::size_t CountOptionCommands(const char* buffer, std::size_t count) {
    std::size_t commands = 0;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (static_cast<unsigned char>(buffer[i]) != IAC)
            continue;
        const auto command = static_cast<unsigned char>(buffer[i + 1]);
        // SB through DONT is 250 through 254, so GA, SE and other commands below SB are not
        // counted.
        if (command >= SB && command <= DONT)
            ++commands;
        ++i;  // the byte after an IAC never starts a command
    }
    return commands;
}

std::size_t TrimTrailingBlanks(char* buffer, std::size_t count) {
    // Only spaces are cut. A read that ends in CR or LF keeps it, so a prompt followed by a line
    // break does not match.
    while (count > 0 && buffer[count - 1] == ' ')
        buffer[--count] = '\0';
    return count;
}

bool PromptMatches(const char* read, std::size_t count, const std::string& prompt) {
    if (prompt.size() > count)
        return false;
    const char* tail = read + (count - prompt.size());
    // A prompt holds no zero byte, so a zero inside the tail never matches.
    return std::memcmp(tail, prompt.data(), prompt.size()) == 0;
}

std::string Masked(const std::string& secret) {
    // Example: a four-character secret shows as four stars and a CR, which AppendText turns into a
    // line break.
    return std::string(secret.size(), '*') + "\r";
}

void TDisplay::AppendText(std::string_view text) {
    // find returns npos when there is no zero byte, so min keeps the whole text.
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r')
            continue;
        AppendToBottom(text.substr(start, i - start));
        ScrollLines();
        // CR LF counts as one break; an LF on its own stays in the text.
        if (i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    AppendToBottom(text.substr(start));
}

void TDisplay::AppendToBottom(std::string_view piece) {
    for (char c : piece) {
        // Example: once a line holds 511 characters, the next one scrolls and starts a new bottom
        // line.
        if (Text[LineCount - 1].size() >= MaxLineLength)
            ScrollLines();
        Text[LineCount - 1] += static_cast<unsigned char>(c) == IAC ? ' ' : c;
    }
}

void TDisplay::ScrollLines() {
    for (int line = 0; line + 1 < LineCount; ++line)
        Text[line] = std::move(Text[line + 1]);
    Text[LineCount - 1].clear();
}

}  // namespace telnet

std::string OneLine(const std::string& value) {
    // The explicit length keeps the zero byte in the set; the literal on its own would stop before
    // it.
    return value.substr(0, value.find_first_of(std::string("\r\n\0", 3)));
}
