// PWD replies from an FTP server: the folder is exactly the quoted text with
// its doubled quotes undone, or there is none. Checked against a reading by
// runs of quotes (a run of odd length ends the quote, one of even length is
// that many halves), and by a round trip: any folder, quoted as a server
// quotes it, reads back unchanged.
#include "netclient/internet.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

std::string Quoted(std::string_view folder) {
    std::string text;
    for (char c : folder) {
        text += c;
        if (c == '"')
            text += c;
    }
    return text;
}

std::optional<std::string> ByRuns(std::string_view reply) {
    const std::size_t open = reply.find('"');
    if (open == std::string_view::npos)
        return std::nullopt;
    std::string folder;
    std::size_t at = open + 1;
    while (at < reply.size()) {
        const std::size_t quote = reply.find('"', at);
        if (quote == std::string_view::npos)
            return std::nullopt;
        folder.append(reply.substr(at, quote - at));
        std::size_t run = reply.find_first_not_of('"', quote);
        if (run == std::string_view::npos)
            run = reply.size();
        const std::size_t length = run - quote;
        folder.append(length / 2, '"');
        if (length % 2 == 1)
            return folder;
        at = run;
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so that a read past the reply is caught.
    const std::string reply(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> folder = wininet::ParsePwdReply(reply);
    if (folder != ByRuns(reply))
        std::abort();
    if (folder) {
        const std::size_t open = reply.find('"');
        const std::string quoted = Quoted(*folder);
        const std::size_t close = open + 1 + quoted.size();
        if (reply.compare(open + 1, quoted.size(), quoted) != 0 || close >= reply.size() ||
            reply[close] != '"' || (close + 1 < reply.size() && reply[close + 1] == '"'))
            std::abort();
    }
    const std::string made = "257 \"" + Quoted(reply) + "\" is the current directory";
    if (wininet::ParsePwdReply(made) != reply)
        std::abort();
    return 0;
}
