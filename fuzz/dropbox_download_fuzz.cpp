// A server's reply to a Drop-Box download, through the download loop as the
// Drop-Box runs it: a reply that is not 2xx or names no plain length is
// refused, and the destination is replaced only by the whole body.
#include "actions/ftp/dropbox_window.h"
#include "fuzz/http_download_driver.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    fuzzdownload::Run(input, [](QL_HttpClient& client, std::int64_t& expected) {
        const char* line = client.GetContentLengthHeader();
        return !line || ParseContentLength(line, expected);
    });
    return 0;
}
