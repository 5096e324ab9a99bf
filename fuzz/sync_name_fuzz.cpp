// The names the FTP sync takes from a listing or a local folder.
#include "actions/ftp/child.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    if (!IsPlainName(name))
        return 0;
    // What passes names a file inside the folder and ends no command early.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        std::abort();
    return 0;
}
