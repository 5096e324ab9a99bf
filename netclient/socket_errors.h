#pragma once

#include <string>

// First and last string ids of the socket error texts; the last is the text
// for numbers the table does not know.
constexpr int kSocketErrorFirstString = 32301;
constexpr int kSocketErrorUnknownString = 32352;

// The text of one of the socket error strings, or the empty text for another id.
std::string LoadSocketErrorString(int stringId);

// A Winsock error number with its readable text, "Winsock Error %d %s".
class TSocketError {
public:
    TSocketError(int error, int textSize);
    TSocketError(const TSocketError& other) = default;
    virtual ~TSocketError() = default;
    TSocketError& operator=(const TSocketError& other);
    bool operator==(const TSocketError& other) const { return error_ == other.error_; }

    void SetError(int error);
    int GetError() const { return error_; }
    const std::string& GetText() const { return text_; }

    // With out: *out becomes prefix, two line feeds and the text, and is returned.
    // Without: the object's own text becomes that (cut to the text size).
    const std::string& FormatWith(const std::string& prefix, std::string* out = nullptr);
    // The object's text becomes the string (at most 90 characters), two line
    // feeds and the former text; out, when given, receives the string.
    const std::string& AddMessagePrefix(int stringId, std::string* out = nullptr);

private:
    void BuildText();
    std::string Cut(std::string text) const;

    int error_;
    int textSize_;
    std::string text_;
};
