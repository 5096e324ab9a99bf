// The length of a "Content-length" header line: a plain number after the
// colon (blanks around it) is taken, and then it equals the digits read;
// anything else is refused. Only numbers too large for any download may be
// refused too.
#include "actions/ftp/dropbox_window.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kAlwaysTaken = 18;  // significant digits that always fit

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    std::int64_t length = -1;
    const bool taken = ParseContentLength(line.c_str(), length);

    // The header line as the reader sees it: up to its first NUL.
    const std::string text = line.substr(0, std::strlen(line.c_str()));
    const std::size_t colon = text.find(':');
    std::string digits;
    bool plain = false;
    if (colon != std::string::npos) {
        const std::size_t first = text.find_first_not_of(" \t", colon + 1);
        const std::size_t last = text.find_last_not_of(" \t");
        if (first != std::string::npos) {
            digits = text.substr(first, last + 1 - first);
            plain = digits.find_first_not_of("0123456789") == std::string::npos;
        }
    }
    const std::size_t zeros = std::min(digits.find_first_not_of('0'), digits.size());
    const std::string significant = digits.substr(zeros);

    if (!plain) {
        if (taken)
            std::abort();
        return 0;
    }
    if (!taken) {
        if (significant.size() <= kAlwaysTaken)
            std::abort();
        return 0;
    }
    if (length < 0 || std::to_string(length) != (significant.empty() ? "0" : significant))
        std::abort();
    return 0;
}
