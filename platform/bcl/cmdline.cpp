#include "platform/bcl/cmdline.h"

namespace bcl {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool IsSwitch(char c) {
    return c == '-' || c == '/';
}
bool IsValueSeparator(char c) {
    return c == ':' || c == '=';
}

}  // namespace

TCmdLine::TCmdLine(const std::string& line) : Buffer(line) {
    Reset();
}

void TCmdLine::Reset() {
    Kind = Start;
    Pos = 0;
    TokenPos = 0;
    TokenLen = 0;
    ValueFollows = false;
    Token = Buffer.c_str();
}

TCmdLine::TKind TCmdLine::NextToken(bool removeCurrent) {
    if (removeCurrent && (Kind == Option || Kind == Value || Kind == Name)) {
        std::size_t from = TokenPos;
        std::size_t to = TokenPos + TokenLen;
        if (Kind == Option) {
            --from;  // the switch character
            if (ValueFollows)
                ++to;  // the separator goes with its option
        }
        Buffer.erase(from, to - from);
        Pos = from;
    }
    if (Kind == Done)
        return Kind;

    std::size_t n = Buffer.size();
    if (ValueFollows) {
        ValueFollows = false;
        // The value runs to the next blank, or over a quoted stretch.
        std::size_t start = Pos;
        std::size_t i = Pos;
        bool quoted = false;
        while (i < n && (quoted || !IsBlank(Buffer[i]))) {
            if (Buffer[i] == '"')
                quoted = !quoted;
            ++i;
        }
        Kind = Value;
        TokenPos = start;
        TokenLen = i - start;
        Token = Buffer.c_str() + TokenPos;
        Pos = i;
        return Kind;
    }

    while (Pos < n && IsBlank(Buffer[Pos]))
        ++Pos;
    if (Pos >= n) {
        Kind = Done;
        TokenPos = n;
        TokenLen = 0;
        Token = Buffer.c_str() + n;
        return Kind;
    }

    if (IsSwitch(Buffer[Pos])) {
        std::size_t start = ++Pos;
        while (Pos < n && !IsBlank(Buffer[Pos]) && !IsValueSeparator(Buffer[Pos]))
            ++Pos;
        Kind = Option;
        TokenPos = start;
        TokenLen = Pos - start;
        Token = Buffer.c_str() + TokenPos;
        if (Pos < n && IsValueSeparator(Buffer[Pos])) {
            ++Pos;
            ValueFollows = true;
        }
        return Kind;
    }

    std::size_t start = Pos;
    bool quoted = false;
    while (Pos < n && (quoted || !IsBlank(Buffer[Pos]))) {
        if (Buffer[Pos] == '"')
            quoted = !quoted;
        ++Pos;
    }
    Kind = Name;
    TokenPos = start;
    TokenLen = Pos - start;
    Token = Buffer.c_str() + TokenPos;
    return Kind;
}

}  // namespace bcl
