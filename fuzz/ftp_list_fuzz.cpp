// A server's directory listing, as the FTP client parses and keeps it.
#include "netclient/ftp_client.h"
#include "netclient/socket_client.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// True when every compared field matches, with the name compared by strcmp, so both names must end
// in a NUL.
bool Same(const FTPDirEntry& a, const FTPDirEntry& b) {
    return std::strcmp(a.name, b.name) == 0 && a.size == b.size && a.day == b.day &&
           a.month == b.month && a.year == b.year && a.hour == b.hour && a.minute == b.minute &&
           a.isDirectory == b.isDirectory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One fixed time goes to both Add and ParseListLine, so the kept entry and the line parsed
    // alone are judged against the same moment.
    const long long now = 1700000000;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    // Cut after each LF with the LF kept, and CRLFStrip then drops the line end; a last piece with
    // no LF is still a line, and empty input gives none.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        CUT_WSClient::CRLFStrip(line);
        lines.push_back(line);
        start = end;
    }
    QL_FTPListing listing;
    for (const std::string& line : lines)
        listing.Add(line, now);
    // Each line, blank or unparsable, makes exactly one entry.
    if (listing.Count() != int(lines.size()))
        std::abort();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        FTPDirEntry kept;
        if (listing.Get(int(i), &kept) != 0)
            std::abort();
        // Every field is its own line's, as that line alone parses.
        if (!Same(kept, QL_FTPClient::ParseListLine(lines[i], now)))
            std::abort();
        const std::string name = kept.name;
        // The name alone reads the same as the whole entry.
        if (listing.Name(int(i)) != name || listing.IsDirectory(int(i)) != (kept.isDirectory != 0))
            std::abort();
        // A non-empty name must stand somewhere in its own line, as written.
        if (!name.empty() && lines[i].find(name) == std::string::npos)
            std::abort();
        if (kept.month < 1 || kept.month > 12 || (kept.isDirectory != 0 && kept.isDirectory != 1))
            std::abort();
        // Day, hour and minute are checked only when the year is nonzero.
        if (kept.year != 0 && (kept.day < 1 || kept.day > 31 || kept.hour > 23 || kept.minute > 59))
            std::abort();
    }
    // Count() and -1 are both out of range, so Get answers 1 and Name gives an empty string.
    if (listing.Get(listing.Count(), nullptr) != 1 || listing.Get(-1, nullptr) != 1 ||
        !listing.Name(listing.Count()).empty())
        std::abort();
    return 0;
}
