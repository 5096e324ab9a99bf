// A server's reply to a wallpaper download, through the download loop as the
// wallpaper windows run it: the length is read leniently, a reply over the
// download bound is refused, and "quillan.gif" is only ever a whole body.
#include "actions/local/wallpaper_window.h"
#include "fuzz/http_download_driver.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    fuzzdownload::Run(input, [](QL_HttpClient& client, std::int64_t& expected) {
        expected = ContentLengthOf(client.GetContentLengthHeader());
        return expected <= std::int64_t(TWallpaperActionWnd::MaxDownloadBytes);
    });
    return 0;
}
