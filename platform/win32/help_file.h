#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The program's help file: plain text, one topic per context number.
//
//   # a comment line
//   @contents Title          the page Help > Contents opens
//   @using Title             the page "Using help" opens
//   @topic 1001 Title        a topic of its own (a dialog, a command)
//   @field 1002 Title        a field of the topic above: its pop-up text
//
// The lines up to the next marker are the entry's text: paragraphs apart by
// blank lines, "- " starting an item of a list. A text line that would read
// as a marker or a comment starts with "\", which is dropped.
namespace win32 {

struct HelpTopic {
    std::uint32_t Context = 0;
    std::string Title;
    std::string Text;
    bool Field = false;          // a field's pop-up, shown within its topic
    std::uint32_t Parent = 0;    // the topic a field belongs to
    bool operator==(const HelpTopic&) const = default;
};

struct HelpBook {
    std::string ContentsTitle;
    std::string ContentsText;
    std::string UsingTitle;
    std::string UsingText;
    std::vector<HelpTopic> Topics;  // in file order

    const HelpTopic* Find(std::uint32_t context) const;
    bool operator==(const HelpBook&) const = default;
};

// A help file larger than this is refused unread.
inline constexpr std::size_t MaxHelpFileBytes = 4 * 1024 * 1024;

// The book, or nothing with `error` saying which line is wrong: an unknown
// marker, a context that is no number from 1 to 4294967295 or comes twice, a
// title missing, a field before any topic.
std::optional<HelpBook> ParseHelpBook(std::string_view text, std::string* error = nullptr);
// The text that parses back into the same book.
std::string WriteHelpBook(const HelpBook& book);
// Reads and parses a file; nothing when it is missing, too large or wrong.
std::optional<HelpBook> LoadHelpBook(const std::string& path, std::string* error = nullptr);

// HTML of a topic with its fields, of the contents (links "topic:<n>") and
// of a field's pop-up; every text of the book is escaped.
std::string TopicHtml(const HelpBook& book, const HelpTopic& topic);
std::string ContentsHtml(const HelpBook& book);
std::string UsingHtml(const HelpBook& book);
std::string PopupHtml(const HelpTopic& topic);

}  // namespace win32
