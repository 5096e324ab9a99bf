// The failure of a download whose header passes one of the client's bounds
// names that bound, from a scripted server.
#include "netclient/http_download.h"

#include "platform/winsock/winsock.h"
#include "tests/netclient/test_servers.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/socket.h>

namespace {

using TFailure = THttpFileDownload::TFailure;

TEST(HttpDownload, AHeaderPastABoundNamesThatBound) {
    auto lines = [](const std::string& line, int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += line;
        return text;
    };
    // Each line is 8 + 990 + 2 = 1000 bytes, so 66 of them make 66,000 bytes, past 65,536 (64
    // KiB), while 66 lines stay under the 100-line bound: only the size bound can trip.
    const std::string line1000 = "X-Fill: " + std::string(990, 'f') + "\r\n";
    struct Case {
        const char* Name;
        std::string Header;  // after the status line
        TFailure Failure;
        const char* Text;
    };
    // The second case never ends its line, so the line bound must trip while the line is still
    // open, not only once its end arrives.
    const Case cases[] = {
        {"a line of 20 KiB", "X-Long: " + std::string(20 * 1024, 'l') + "\r\n\r\n",
         TFailure::HeaderLineTooLong, "Header line too long (more than 16 KiB)"},
        {"a line of 20 KiB left open", "X-Long: " + std::string(20 * 1024, 'l'),
         TFailure::HeaderLineTooLong, "Header line too long (more than 16 KiB)"},
        {"101 lines", lines("A: b\r\n", 101) + "\r\n", TFailure::HeaderTooManyLines,
         "Header too large (more than 100 lines)"},
        {"66,000 bytes of lines", lines(line1000, 66) + "\r\n", TFailure::HeaderTooLarge,
         "Header too large (more than 64 KiB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        nettest::ScriptedServer server([&](int fd, int) {
            // Skips the request's lines until one of at most two bytes, as the bare line that ends
            // the request is.
            while (nettest::ReadLine(fd).size() > 2) {
            }
            nettest::SendAll(fd, "HTTP/1.0 200 OK\r\n" + c.Header);
            // Stays until the client hangs up: the bound ends the try, not a close.
            char byte;
            while (::recv(fd, &byte, 1, 0) > 0) {
            }
        });
        THttpFileDownload download;
        ASSERT_EQ(download.Start("127.0.0.1:" + std::to_string(server.Port()) + "/f"), 0);
        THttpFileDownload::TStep step;
        // Between calls, waits up to a second for the socket to become readable; a poll that times
        // out just calls ReadHeader again.
        while ((step = download.ReadHeader()) != THttpFileDownload::TStep::Done &&
               step != THttpFileDownload::TStep::Failed) {
            winsock::WSAPOLLFD link{download.Socket(), POLLIN, 0};
            winsock::WSAPoll(&link, 1, 1000);
        }
        EXPECT_EQ(step, THttpFileDownload::TStep::Failed);
        EXPECT_EQ(download.Failure(), c.Failure);
        EXPECT_EQ(download.ErrorText(), c.Text);
        // The server's recv loop ends only once the client side is gone, so Abort comes before
        // Join.
        download.Abort();
        server.Join();
    }
}

}  // namespace
