// The help file as a reader finds it: a text that reads as a book is written
// back into a text that reads as the same book and is written the same way
// again; its pages hold no markup the file did not escape, and no page is
// much larger than the file.
#include "platform/win32/help_file.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Markup only the page writer makes: the text's own "<" comes out as "&lt;".
bool HoldsForeignMarkup(const std::string& html) {
    return html.find("<script") != std::string::npos || html.find("<img") != std::string::npos ||
           html.find("<a href=\"http") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto book = win32::ParseHelpBook(text);
    if (!book)
        return 0;
    const std::string written = win32::WriteHelpBook(*book);
    const auto again = win32::ParseHelpBook(written);
    if (!again || !(*again == *book))
        std::abort();
    if (win32::WriteHelpBook(*again) != written)
        std::abort();
    // Escaping at most multiplies a character by six, plus the page's frame.
    const std::size_t bound = 64 * 1024 + 6 * 2 * size;
    std::string pages = win32::ContentsHtml(*book) + win32::UsingHtml(*book);
    for (const win32::HelpTopic& topic : book->Topics) {
        const std::string page = win32::TopicHtml(*book, topic);
        if (page.size() > bound || HoldsForeignMarkup(page) || HoldsForeignMarkup(win32::PopupHtml(topic)))
            std::abort();
    }
    if (HoldsForeignMarkup(pages))
        std::abort();
    return 0;
}
