// One line of a server's directory listing, as the FTP client parses it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "netclient/ftpclient.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    FTPDirEntry entry = QL_FTPClient::ParseListLine(line, 1700000000);
    // The name is a piece of the line, never invented or cut mid-way past it.
    std::string name = entry.name;
    if (!name.empty() && line.find(name) == std::string::npos)
        std::abort();
    if (entry.month < 1 || entry.month > 12)
        std::abort();
    if (entry.isDirectory != 0 && entry.isDirectory != 1)
        std::abort();
    return 0;
}
