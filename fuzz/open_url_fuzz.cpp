// The browser's hand-over item of the Drop-Box: an item taken yields a host
// and a path that are pieces of the item, a path that begins with its
// separator, and one of the three extensions.
#include "app/dropbox_dde.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view item(reinterpret_cast<const char*>(data), size);
    TOpenUrl url;
    if (!ParseOpenUrlItem(item, url))
        return 0;
    if (url.Host.empty() || url.Path.empty() || (url.Path[0] != '/' && url.Path[0] != '\\'))
        std::abort();
    if (item.find(url.Protocol + ":") == std::string_view::npos ||
        item.find(url.Host + url.Path) == std::string_view::npos)
        std::abort();
    std::string tail = url.Path.substr(url.Path.size() - 4);
    for (char& c : tail)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (tail != ".exe" && tail != ".zip" && tail != ".arc")
        std::abort();
    return 0;
}
