/*
 * Reads the help file's plain-text format into a HelpBook, writes a book back as text, and renders
 * a book's entries as HTML. ParseHelpBook walks the text one line at a time and keeps a pointer to
 * the text of the entry the last marker opened, appending each following line to it; TrimLines
 * strips the blank lines at that text's edges when the next marker or the end arrives.
 * WriteHelpBook emits the markers again and puts "\" before any text line NeedsEscape flags, so a
 * new parse reads it as text. The HTML functions pass every title and text through Escape, and
 * TextHtml turns an entry's lines into paragraphs and bulleted lists.
 */
#include "platform/win32/help_file.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <set>

namespace win32 {
namespace {

// Strips spaces and tabs from both ends and a carriage return from the end, so a CRLF blank line
// counts as empty; the result views the caller's storage and is valid only while that lives.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// These are the three characters ParseHelpBook treats specially at the start of a line; "\" is
// included so that a text line really starting with "\" keeps it after the parser drops one.
bool NeedsEscape(std::string_view line) {
    return !line.empty() && (line.front() == '@' || line.front() == '#' || line.front() == '\\');
}

// Blank lines before and after the text say nothing.
std::string TrimLines(const std::string& text) {
    // begin moves forward one whole line at a time past lines Trim leaves empty; if every line is
    // blank it reaches text.size() and the result is "".
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find('\n', begin);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        if (!Trim(std::string_view(text).substr(begin, stop - begin)).empty())
            break;
        begin = end == std::string::npos ? text.size() : end + 1;
    }
    // end moves back line by line; for "\n a\n\n" begin stops at 1 and end falls from 5 to 4 to 3,
    // giving " a" with its indentation and without the final newline.
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t start = text.rfind('\n', end - 1);
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        if (!Trim(std::string_view(text).substr(from, end - from)).empty())
            break;
        // end lands on the newline before a blank last line, and is clamped so it never passes
        // below begin.
        end = start == std::string::npos || start < begin ? begin : start;
    }
    return text.substr(begin, end - begin);
}

std::string Escape(std::string_view text) {
    std::string out;
    // Reserving the input size covers the common text with nothing to escape without regrowing.
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c; break;
        }
    }
    return out;
}

// Paragraphs and lists of an entry's text.
std::string TextHtml(const std::string& text) {
    // A blank line closes both the paragraph and the list, a "- " line adds an item, other lines
    // in a list extend its last item, and the rest join the paragraph with single spaces.
    std::string html;
    std::string paragraph;
    bool inList = false;
    auto endParagraph = [&] {
        if (!paragraph.empty())
            html += "<p>" + Escape(paragraph) + "</p>\n";
        paragraph.clear();
    };
    auto endList = [&] {
        if (inList)
            html += "</ul>\n";
        inList = false;
    };
    std::size_t pos = 0;
    // "<=" lets a last line without a newline be handled; a trailing newline yields one more empty
    // line, which only closes what is open.
    while (pos <= text.size()) {
        // std::min maps npos to text.size(), so pos then passes the end and the loop stops.
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = Trim(std::string_view(text).substr(pos, end - pos));
        pos = end + 1;
        if (line.empty()) {
            endParagraph();
            endList();
        } else if (line.size() > 2 && line.substr(0, 2) == "- ") {
            endParagraph();
            if (!inList)
                html += "<ul>\n";
            inList = true;
            // The item ends with "</li>\n", six characters, which the continuation branch counts
            // back over to insert before the closing tag.
            html += "<li>" + Escape(line.substr(2)) + "</li>\n";
        } else if (inList) {
            // A list item's text goes on over the following lines.
            html.insert(html.size() - 6, " " + Escape(line));
        } else {
            if (!paragraph.empty())
                paragraph += ' ';
            paragraph += line;
        }
    }
    // Whatever is still open when the text ends is closed here.
    endParagraph();
    endList();
    return html;
}

std::string Page(const std::string& title, const std::string& body) {
    // Only the title is escaped here; the body arrives as HTML its callers already escaped.
    return "<html><body><h2>" + Escape(title) + "</h2>\n" + body + "</body></html>";
}

}  // namespace

// A linear scan in file order; ParseHelpBook refuses repeated contexts, so for a parsed book the
// first match is the only one.
const HelpTopic* HelpBook::Find(std::uint32_t context) const {
    for (const HelpTopic& topic : Topics) {
        if (topic.Context == context)
            return &topic;
    }
    return nullptr;
}

std::optional<HelpBook> ParseHelpBook(std::string_view text, std::string* error) {
    HelpBook book;
    // Null until the first marker, then the Text of the contents, the using page or the last topic
    // pushed, receiving the lines that follow.
    std::string* body = nullptr;
    // Context of the last @topic, 0 before any; each @field gets it as its Parent.
    std::uint32_t topic = 0;
    // Shared by topics and fields, so a field cannot reuse a topic's number.
    std::set<std::uint32_t> seen;
    bool haveContents = false;
    bool haveUsing = false;
    // Writes "line N: what" into error when given and yields nullopt, so every failure returns
    // through it.
    auto fail = [&](std::size_t line, const std::string& what) -> std::optional<HelpBook> {
        if (error)
            *error = "line " + std::to_string(line) + ": " + what;
        return std::nullopt;
    };
    auto finish = [&] {
        if (body)
            *body = TrimLines(*body);
    };
    // One-based and counting comment and blank lines, so reported numbers match the file as
    // edited.
    std::size_t number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        // Only carriage returns are cut; text lines keep their other spaces.
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // A comment line is skipped even inside an entry's text, which is why WriteHelpBook
        // escapes text lines starting with "#".
        if (!line.empty() && line.front() == '#')
            continue;
        if (line.empty() || line.front() != '@') {
            if (!line.empty() && line.front() == '\\')
                line.remove_prefix(1);
            // Before the first marker only blank lines are allowed.
            if (!body) {
                if (Trim(line).empty())
                    continue;
                return fail(number, "text before the first marker");
            }
            *body += line;
            *body += '\n';
            continue;
        }
        // Must come before push_back below, which may move the vector's elements and leave body
        // pointing at freed storage.
        finish();
        const std::size_t space = line.find(' ');
        const std::string_view marker = line.substr(0, space);
        // For "@topic 1001  Main window " marker is "@topic" and rest is "1001  Main window".
        std::string_view rest = space == std::string_view::npos ? "" : Trim(line.substr(space));
        if (marker == "@contents" || marker == "@using") {
            if (rest.empty())
                return fail(number, "no title");
            // A reference to whichever flag applies, so one check catches a repeat of either
            // marker.
            bool& have = marker == "@contents" ? haveContents : haveUsing;
            if (have)
                return fail(number, std::string(marker) + " comes twice");
            have = true;
            if (marker == "@contents") {
                book.ContentsTitle = rest;
                body = &book.ContentsText;
            } else {
                book.UsingTitle = rest;
                body = &book.UsingText;
            }
            body->clear();
            continue;
        }
        if (marker != "@topic" && marker != "@field")
            return fail(number, "unknown marker " + std::string(marker));
        const std::size_t gap = rest.find(' ');
        const std::string_view digits = rest.substr(0, gap);
        std::uint32_t context = 0;
        // from_chars must use up all the digits and fit in 32 bits; "4294967296" fails as out of
        // range.
        const auto [last, parsed] = std::from_chars(digits.data(), digits.data() + digits.size(),
                                                    context);
        // Leading zeros are refused, so "007" fails and the number std::to_string writes back is
        // the text that was read.
        if (digits.empty() || parsed != std::errc() || last != digits.data() + digits.size() ||
            context == 0 || digits.front() == '0')
            return fail(number, "no context number from 1 to 4294967295");
        if (!seen.insert(context).second)
            return fail(number, "context " + std::to_string(context) + " comes twice");
        const std::string_view title = gap == std::string_view::npos ? "" : Trim(rest.substr(gap));
        if (title.empty())
            return fail(number, "no title");
        HelpTopic entry;
        entry.Context = context;
        entry.Title = title;
        // A field belongs to the most recent @topic; each new @topic becomes the parent of the
        // fields after it.
        if (marker == "@field") {
            if (topic == 0)
                return fail(number, "a field before any topic");
            entry.Field = true;
            entry.Parent = topic;
        } else {
            topic = context;
        }
        book.Topics.push_back(std::move(entry));
        // Points into the vector's last element; it is not touched again until finish() runs at
        // the next marker.
        body = &book.Topics.back().Text;
    }
    // Trims the text of the last entry, which no later marker reaches.
    finish();
    return book;
}

std::string WriteHelpBook(const HelpBook& book) {
    std::string out;
    // Writes each body line, escaped as needed, then one blank line that separates entries and
    // that TrimLines drops on parse; an empty body writes only that blank line.
    auto text = [&out](const std::string& body) {
        std::size_t pos = 0;
        while (pos < body.size()) {
            const std::size_t end = std::min(body.find('\n', pos), body.size());
            const std::string_view line = std::string_view(body).substr(pos, end - pos);
            if (NeedsEscape(line))
                out += '\\';
            out += line;
            out += '\n';
            pos = end + 1;
        }
        out += '\n';
    };
    // Parsing requires a title after @contents, so an empty title writes no section.
    if (!book.ContentsTitle.empty()) {
        out += "@contents " + book.ContentsTitle + "\n";
        text(book.ContentsText);
    }
    if (!book.UsingTitle.empty()) {
        out += "@using " + book.UsingTitle + "\n";
        text(book.UsingText);
    }
    // Written in vector order; a field has to follow its parent topic for a parse to give it the
    // same Parent.
    for (const HelpTopic& topic : book.Topics) {
        out += (topic.Field ? "@field " : "@topic ") + std::to_string(topic.Context) + " " +
               topic.Title + "\n";
        text(topic.Text);
    }
    return out;
}

std::optional<HelpBook> LoadHelpBook(const std::string& path, std::string* error) {
    // Binary mode passes carriage returns through to the parser, which strips them itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = "cannot open " + path;
        return std::nullopt;
    }
    std::string text;
    char block[65536];
    // Reads 64 KiB blocks until one returns nothing; the check after each append stops once the
    // text passes the limit, so a file of exactly MaxHelpFileBytes loads and one byte more fails.
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        text.append(block, std::size_t(in.gcount()));
        if (text.size() > MaxHelpFileBytes) {
            if (error)
                *error = path + " is larger than " + std::to_string(MaxHelpFileBytes) + " bytes";
            return std::nullopt;
        }
    }
    std::string why;
    auto book = ParseHelpBook(text, &why);
    // The message is the path followed by the parser's "line N: ..." text.
    if (!book && error)
        *error = path + ", " + why;
    return book;
}

std::string TopicHtml(const HelpBook& book, const HelpTopic& topic) {
    // A field shown on its own is a page of its title and text.
    if (topic.Field)
        return Page(topic.Title, TextHtml(topic.Text));
    std::string body = TextHtml(topic.Text);
    // Fields whose Parent is this topic follow its text in file order, each under a heading with
    // an anchor "field<n>".
    for (const HelpTopic& field : book.Topics) {
        if (!field.Field || field.Parent != topic.Context)
            continue;
        body += "<h3><a name=\"field" + std::to_string(field.Context) + "\"></a>" +
                Escape(field.Title) + "</h3>\n" + TextHtml(field.Text);
    }
    return Page(topic.Title, body);
}

std::string ContentsHtml(const HelpBook& book) {
    // The contents text comes first, then one list linking the using page when titled and every
    // topic that is not a field.
    std::string body = TextHtml(book.ContentsText) + "<ul>\n";
    if (!book.UsingTitle.empty())
        body += "<li><a href=\"topic:using\">" + Escape(book.UsingTitle) + "</a></li>\n";
    for (const HelpTopic& topic : book.Topics) {
        if (!topic.Field)
            body += "<li><a href=\"topic:" + std::to_string(topic.Context) + "\">" +
                    Escape(topic.Title) + "</a></li>\n";
    }
    return Page(book.ContentsTitle.empty() ? "Contents" : book.ContentsTitle, body + "</ul>\n");
}

std::string UsingHtml(const HelpBook& book) {
    return Page(book.UsingTitle.empty() ? "Using help" : book.UsingTitle,
                TextHtml(book.UsingText));
}

std::string PopupHtml(const HelpTopic& topic) {
    // No page wrapper: a bold title and the text, for a rich-text label.
    return "<b>" + Escape(topic.Title) + "</b>" + TextHtml(topic.Text);
}

}  // namespace win32
