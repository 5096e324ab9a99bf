#pragma once

#include <cstddef>
#include <string>

// Command-line tokenizer of the class library. Options start with "-" or "/";
// a value attaches to its option after ":" or "="; anything else is a name.
// Tokens point into the tokenizer's own copy of the line.
namespace bcl {

class TCmdLine {
public:
    enum TKind { Start, Option, Value, Name, Done };

    explicit TCmdLine(const std::string& line);

    // Advances to the next token; with removeCurrent the current token is cut
    // out of the line first.
    TKind NextToken(bool removeCurrent = false);
    void Reset();

    const char* GetLine() const { return Buffer.c_str(); }

    TKind Kind = Start;
    const char* Token = nullptr;
    std::size_t TokenLen = 0;

private:
    std::string Buffer;
    std::size_t Pos = 0;        // where the next scan starts
    std::size_t TokenPos = 0;   // offset of Token in Buffer
    bool ValueFollows = false;  // the last option ended with ":" or "="

    // Makes Buffer[start, end) the current token of the kind.
    TKind SetToken(TKind kind, std::size_t start, std::size_t end);
};

}  // namespace bcl
