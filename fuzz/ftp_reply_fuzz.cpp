// FTP replies as a server sends them, single- and multi-line, read by the
// client one after the other: every line lands in exactly one reply, in
// order (no line lost, none read twice), each reply has the code of its
// first line and the text of its last, and a multi-line reply ends at the
// first line that starts with its code and a blank.

#include "fuzz/loopback_peer.h"
#include "netclient/ftp_client.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kKeep = 1024;      // what the client keeps of a reply line
constexpr std::size_t kMaxLines = 10000;  // where a multi-line reply ends regardless

struct Reply {
    int code = 0;
    std::vector<std::string> lines;
};

// The lines as a peer's bytes hold them: cut after each CR LF, the last one
// possibly unended; each kept to its first bytes and without its line end.
std::vector<std::string> Lines(const std::string& input) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < input.size()) {
        std::size_t end = input.find("\r\n", at);
        std::size_t next = end == std::string::npos ? input.size() : end + 2;
        std::string line = input.substr(at, std::min(next - at, kKeep));
        CUT_WSClient::CRLFStrip(line);
        lines.push_back(line);
        at = next;
    }
    return lines;
}

int CodeOf(const std::string& line) {
    auto digit = [&](std::size_t i) { return line[i] >= '0' && line[i] <= '9'; };
    if (line.size() < 3 || !digit(0) || !digit(1) || !digit(2))
        return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

std::vector<Reply> Replies(const std::vector<std::string>& lines) {
    std::vector<Reply> replies;
    for (std::size_t i = 0; i < lines.size();) {
        Reply reply;
        reply.code = CodeOf(lines[i]);
        reply.lines.push_back(lines[i]);
        const std::string first = lines[i++];
        if (first.size() >= 4 && first[3] == '-') {
            const std::string end = first.substr(0, 3) + " ";
            while (i < lines.size() && reply.lines.size() < kMaxLines) {
                reply.lines.push_back(lines[i]);
                if (lines[i++].compare(0, 4, end) == 0)
                    break;
            }
        }
        replies.push_back(reply);
    }
    return replies;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int port = 0;
    static const int listener = fuzzpeer::Listener(port);
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The login's own replies come first; the input follows them.
    const std::string login = "220 ready\r\n230 in\r\n200 a\r\n200 s\r\n200 f\r\n";

    std::thread peer([&] { fuzzpeer::ServeOnce(listener, login + input); });

    {
        QL_FTPClient client;
        client.SetControlPort(port);
        client.SetTimeOuts(5000, 5000);
        if (client.Connect("127.0.0.1", "u", "p") != 0)
            std::abort();
        std::vector<std::string> multi;  // the lines of the last multi-line reply
        for (const Reply& expected : Replies(Lines(input))) {
            char text[2048] = {};
            if (client.GetResponseCode(text, sizeof text) != expected.code)
                std::abort();
            const std::string& last = expected.lines.back();
            const std::string lastText = last.size() >= 4 ? last.substr(4) : "";
            if (std::strcmp(text, lastText.c_str()) != 0)
                std::abort();
            const std::string& first = expected.lines.front();
            if (first.size() >= 4 && first[3] == '-')
                multi = expected.lines;
            for (std::size_t i = 0; i < multi.size(); ++i)
                if (std::strcmp(client.GetReplyLineText(int(i)), multi[i].c_str()) != 0)
                    std::abort();
            if (client.GetReplyLine(int(multi.size()), nullptr, 0) != 1)
                std::abort();
        }
        // Nothing is left over.
        char text[16] = {};
        if (client.GetResponseCode(text, sizeof text) != 0 || text[0] != '\0')
            std::abort();
    }
    peer.join();
    return 0;
}
