/*
 * Splits a command line into options, values and names, one token for each NextToken call, keeping
 * the scan position and the current token as an offset and length into its own copy. An option
 * runs from a switch character to a blank or separator, and a separator makes the next call return
 * a value. Removing a token erases it from that copy, so GetLine shows what is left.
 */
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

// Where a word that starts at `from` ends: at the next blank outside quotes.
std::size_t EndOfWord(const std::string& text, std::size_t from) {
    bool quoted = false;
    std::size_t i = from;
    // Quotes stay in the word, and an unclosed quote runs the word to the end of the line.
    while (i < text.size() && (quoted || !IsBlank(text[i]))) {
        if (text[i] == '"')
            quoted = !quoted;
        ++i;
    }
    return i;
}

}  // namespace

TCmdLine::TCmdLine(const std::string& line) : Buffer(line) {
    Reset();
}

// Scanning restarts over Buffer as it is now; tokens already removed stay removed.
void TCmdLine::Reset() {
    Kind = Start;
    Pos = 0;
    TokenPos = 0;
    TokenLen = 0;
    ValueFollows = false;
    Token = Buffer.c_str();
}

TCmdLine::TKind TCmdLine::NextToken(bool removeCurrent) {
    // Start and Done have no text in Buffer, so there is nothing to cut for them.
    if (removeCurrent && (Kind == Option || Kind == Value || Kind == Name)) {
        std::size_t from = TokenPos;
        std::size_t to = TokenPos + TokenLen;
        if (Kind == Option) {
            --from;  // the switch character
            if (ValueFollows)
                ++to;  // the separator goes with its option
        }
        // Trace "-o:x y": the option "o" is at 1 with length 1, so 0 to 3 erases "-o:", Pos 0
        // points at "x", and since ValueFollows is still set the call returns "x" as a value.
        Buffer.erase(from, to - from);
        Pos = from;
    }
    if (Kind == Done)
        return Kind;

    std::size_t n = Buffer.size();
    if (ValueFollows) {
        ValueFollows = false;
        // The value runs to the next blank, or over a quoted stretch.
        const std::size_t start = Pos;
        // A blank right after the separator gives an empty value, as in "-o: x".
        Pos = EndOfWord(Buffer, start);
        return SetToken(Value, start, Pos);
    }

    while (Pos < n && IsBlank(Buffer[Pos]))
        ++Pos;
    // A Done token points at the terminating NUL and has length 0.
    if (Pos >= n)
        return SetToken(Done, n, n);

    if (IsSwitch(Buffer[Pos])) {
        const std::size_t start = ++Pos;
        // A lone "-" gives an option of length 0.
        while (Pos < n && !IsBlank(Buffer[Pos]) && !IsValueSeparator(Buffer[Pos]))
            ++Pos;
        SetToken(Option, start, Pos);
        if (Pos < n && IsValueSeparator(Buffer[Pos])) {
            ++Pos;
            ValueFollows = true;
        }
        return Kind;
    }

    const std::size_t start = Pos;
    Pos = EndOfWord(Buffer, start);
    return SetToken(Name, start, Pos);
}

TCmdLine::TKind TCmdLine::SetToken(TKind kind, std::size_t start, std::size_t end) {
    Kind = kind;
    TokenPos = start;
    TokenLen = end - start;
    // Token points into Buffer and ends by TokenLen, not by a NUL; it is taken again after each
    // scan because erasing shifts the text.
    Token = Buffer.c_str() + TokenPos;
    return Kind;
}

}  // namespace bcl
