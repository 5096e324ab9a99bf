// An HTTP reply as a server sends it, read whole (GET) and step by step
// (StartGET, header lines, body blocks): the header lines are the lines
// before the first short one, each without its line end, the body is every
// byte after it, once and in order, and the status line's code is three
// digits taken from it or nothing.

#include "actions/ftp/dropbox_window.h"
#include "fuzz/http_download_driver.h"
#include "fuzz/loopback_peer.h"
#include "netclient/http_client.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kKeep = 64 * 1024;  // what the client keeps of a header line

struct Reply {
    std::vector<std::string> header;
    bool ended = false;  // a short line ended the header
    std::string body;
};

Reply Expected(const std::string& input) {
    Reply reply;
    std::size_t at = 0;
    while (at < input.size()) {
        std::size_t end = input.find("\r\n", at);
        std::size_t next = end == std::string::npos ? input.size() : end + 2;
        if (next - at < 3) {
            reply.ended = true;
            reply.body = input.substr(next);
            break;
        }
        std::string line = input.substr(at, std::min(next - at, kKeep));
        CUT_WSClient::CRLFStrip(line);
        reply.header.push_back(line);
        at = next;
    }
    return reply;
}

void CheckHeader(const QL_HttpClient& client, const Reply& expected) {
    if (client.GetHeaderCount() != int(expected.header.size()))
        std::abort();
    for (std::size_t i = 0; i < expected.header.size(); ++i)
        if (std::strcmp(client.GetHeader(int(i)), expected.header[i].c_str()) != 0)
            std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int port = 0;
    static const int listener = fuzzpeer::Listener(port);
    const std::string input(reinterpret_cast<const char*>(data), size);
    const Reply expected = Expected(input);

    const int code = ParseStatusCode(input.c_str());
    if (code != 0) {
        if (code < 0 || code > 999 || input.compare(0, 5, "HTTP/") != 0)
            std::abort();
        // The three digits as they stand in the line ("020" is 20).
        char digits[4];
        std::snprintf(digits, sizeof digits, "%03d", code);
        const std::string line = input.substr(0, input.find_first_of("\r\n"));
        if (line.find(std::string(" ") + digits) == std::string::npos &&
            line.find(std::string("\t") + digits) == std::string::npos)
            std::abort();
    }

    // One connection for the whole read, one for the step-wise one.
    std::thread peer([&] {
        for (int i = 0; i < 2 && fuzzpeer::ServeOnce(listener, input); ++i) {
        }
    });

    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
    {
        QL_HttpClient whole;
        if (whole.GET(url) != 0)
            std::abort();
        CheckHeader(whole, expected);
        std::string body;
        for (int i = 0; i < whole.GetBodyLineCount(); ++i)
            body.append(whole.GetBodyLine(i), std::size_t(whole.GetBodyLineLength(i)));
        if (body != expected.body)
            std::abort();
    }
    {
        QL_HttpClient steps;
        if (steps.StartGET(url) != 0)
            std::abort();
        int n;
        int waits = 0;
        while ((n = steps.ReceiveHeaderLine(100)) >= 3 || (n == -1 && ++waits < 100)) {
        }
        // The step-wise header keeps to its bounds and needs its blank line.
        const bool ended = fuzzdownload::ModelHeader(input).End == fuzzdownload::THeaderModel::Ended;
        if ((n == 1 || n == 2) != ended)
            std::abort();
        if (ended)
            CheckHeader(steps, expected);
        std::string body;
        char block[700];
        waits = 0;
        while (ended) {
            n = steps.ReceiveBodyBlock(block, sizeof block, 100);
            if (n > 0)
                body.append(block, std::size_t(n));
            else if (n != -1 || ++waits >= 100)
                break;
        }
        if (ended && body != expected.body)
            std::abort();
        steps.CloseGET();
    }
    peer.join();
    return 0;
}
