// The comic page search: the input's first line is the marker, the rest the
// page. An address found is a path on the comic's host, and comes from the
// page (behind the page's folder when it was relative).
#include "actions/local/comic_page.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view tag =
        newline == std::string_view::npos ? std::string_view("<!--COMIC-->") : input.substr(0, newline);
    const std::string_view page =
        newline == std::string_view::npos ? input : input.substr(newline + 1);
    constexpr std::string_view pagePath = "/ups/comics/ad/index.html";
    constexpr std::string_view folder = "/ups/comics/ad/";
    const std::string address = FindComicPicture(page, tag, pagePath);
    if (address.empty())
        return 0;
    if (address[0] != '/')
        std::abort();
    const bool fromPage = page.find(address) != std::string_view::npos;
    const bool relative = address.compare(0, folder.size(), folder) == 0 &&
                          page.find(std::string_view(address).substr(folder.size())) !=
                              std::string_view::npos;
    if (!fromPage && !relative)
        std::abort();
    if (page.find(tag) == std::string_view::npos)
        std::abort();
    return 0;
}
