/*
 * Scans an HTML page marker by marker for the comic's picture address and turns it into a path on
 * the comic's own host.
 */
#include "actions/local/comic_page.h"

#include <algorithm>

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string FindComicPicture(std::string_view page, std::string_view tag,
                             std::string_view pagePath) {
    std::size_t from = 0;
    for (;;) {
        const std::size_t marker = page.find(tag, from);
        if (marker == std::string_view::npos)
            return {};
        // An empty tag matches everywhere, so the search steps one character to move on.
        from = marker + (tag.empty() ? 1 : tag.size());
        const std::size_t after = marker + tag.size();
        // npos is the largest value, so min picks whichever spelling occurs first; both missing
        // gives npos.
        const std::size_t image = std::min(page.find("<img ", after), page.find("<IMG ", after));
        // A marker whose image tag or quotes are missing is skipped for the next one.
        if (image == std::string_view::npos)
            continue;
        const std::size_t open = page.find('"', image);
        if (open == std::string_view::npos)
            continue;
        const std::size_t close = page.find('"', open + 1);
        if (close == std::string_view::npos)
            continue;
        std::string_view address = page.substr(open + 1, close - open - 1);
        // An empty quoted value stops the whole search.
        if (address.empty())
            return {};
        for (std::string_view scheme : {"http://", "https://"}) {
            if (StartsWith(address, scheme)) {
                // The server named is not used: the picture comes from the
                // comic's own host.
                const std::size_t slash = address.find('/', scheme.size());
                if (slash == std::string_view::npos) {
                    address = {};
                    break;
                }
                return std::string(address.substr(slash));
            }
        }
        if (address.empty())
            continue;
        if (address[0] == '/')
            return std::string(address);
        const std::string_view folder = pagePath.substr(0, pagePath.find('?'));
        // The page path loses its query and last segment: "/c/today.html?d=1" with "strip.gif"
        // gives "/c/strip.gif"; with no slash the folder is empty.
        return std::string(folder.substr(0, folder.rfind('/') + 1)) + std::string(address);
    }
}
