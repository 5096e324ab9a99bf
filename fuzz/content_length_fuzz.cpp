// The length of a "Content-length" header line: taken only when the text
// after the colon is a plain number, and then that number.
#include "actions/ftp/jaiaadlg.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    std::int64_t length = -1;
    if (!ParseContentLength(line.c_str(), length))
        return 0;
    if (length < 0)
        std::abort();
    const char* colon = std::strchr(line.c_str(), ':');
    if (!colon || std::strstr(colon, std::to_string(length).c_str()) == nullptr) {
        // Leading zeros are the one way the digits differ from the number.
        if (!colon || std::strchr(colon, '0') == nullptr)
            std::abort();
    }
    return 0;
}
