// The HTTP client against lighttpd on a loopback port, and against scripted
// servers for broken replies, stalls and early closes.
#include "netclient/http_client.h"

#include "tests/netclient/test_servers.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using nettest::HashFile;
using nettest::ScriptedServer;
using nettest::SendAll;

// 1,048,576 bytes; the 100 MiB files below are 104,857,600 bytes.
constexpr uint64_t kMiB = 1024 * 1024;
// What the step-wise loops of these tests wait for data in one call.
constexpr int kWaitMs = 2000;

// The body has six lines, each ended by CRLF, which the line count of 6 relies on. Only one.html,
// two.html and three.html count as links, in any letter case. The tests expect a link count of 3,
// so the name anchor, the fused "<ahref>" and the href that follows a line end inside the tag are
// all passed over.
const char kPage[] =
    "<html><body>\r\n"
    "<p>Links: <a href=\"one.html\">one</a> and <A HREF=\"two.html\">two</A></p>\r\n"
    "<A href=\"three.html\">three</a>\r\n"
    "<p>no link: <a name=\"x\"> <ahref> <a\r\n"
    " href=\"line-end-between.html\"></p>\r\n"
    "</body></html>\r\n";

// Each test gets its own lighttpd on a loopback port with index.html written into its root. A test
// skips instead of failing when the server cannot start.
class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Start answers an empty string on success and otherwise the reason, which becomes the
        // skip message.
        std::string why = server.Start();
        if (!why.empty())
            QUILLAN_SKIP_WITHOUT_SERVER(why);
        nettest::WriteFile(server.Root() + "/index.html", kPage);
    }
    // Clears any host resolver a test installed, so a fake look-up cannot reach the tests that run
    // after it.
    void TearDown() override { winsock::SetHostResolver(nullptr); }
    std::string Url(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(server.Port()) + "/" + path;
    }

    // A step-wise GET into a file, as the download windows drive it.
    int StepwiseGet(QL_HttpClient& client, const std::string& url, const std::string& local,
                    int blockSize) {
        // A failed start is handed back as it is, so it stays apart from the 100+, 200 and 300
        // codes below.
        if (int rc = client.StartGET(url); rc != 0)
            return rc;
        int line;
        // ReceiveHeaderLine answers the length of a header line with its line end, so "HTTP/1.0
        // 200 OK\r\n" gives 17. It answers -1 when nothing came within the wait, 2 for the empty
        // line that ends the header, and other values for failures. The loop keeps reading until
        // one of the last two comes.
        while ((line = client.ReceiveHeaderLine(kWaitMs)) >= 3 || line == -1) {
        }
        // Shifts the header answer so the caller still sees which one ended it; a gone connection
        // (-2) comes back as 98.
        if (line != 2)
            return 100 + line;
        const char* length = client.GetContentLengthHeader();
        if (!length)
            return 200;
        // The header is handed over as the whole line "Content-Length: N", so the number is read
        // after the colon. For "Content-Length: 5", atol gets " 5" and skips the blank.
        long expected = std::atol(std::strchr(length, ':') + 1);
        std::vector<char> buffer(static_cast<size_t>(blockSize));
        std::FILE* out = std::fopen(local.c_str(), "wb");
        long total = 0;
        // The loop stops at the announced size, so a zero-length file never calls
        // ReceiveBodyBlock. An answer of -1 only means the wait ran out, so it goes round again; 0
        // or any other negative value ends the read early.
        while (total < expected) {
            int n = client.ReceiveBodyBlock(buffer.data(), blockSize, kWaitMs);
            if (n == -1)
                continue;
            if (n <= 0)
                break;
            std::fwrite(buffer.data(), 1, size_t(n), out);
            total += n;
        }
        std::fclose(out);
        client.CloseGET();
        // A body that stopped short of Content-Length gives 300, so the test can tell it apart
        // from header failures.
        return total == expected ? 0 : 300;
    }

    nettest::LighttpdServer server;
    QL_HttpClient client;
};

TEST_F(HttpServerTest, GetsAPageWithHeadersAndLinks) {
    ASSERT_EQ(client.GET(Url("index.html")), 0);
    ASSERT_GE(client.GetHeaderCount(), 2);
    // Header lines are kept without their line end, unlike body lines below.
    EXPECT_STREQ(client.GetHeader(0), "HTTP/1.0 200 OK");
    ASSERT_NE(client.GetContentLengthHeader(), nullptr);
    // sizeof kPage counts the closing NUL, so 1 is taken off to get the bytes served.
    EXPECT_EQ(std::string(client.GetContentLengthHeader()),
              "Content-Length: " + std::to_string(sizeof kPage - 1));
    EXPECT_NE(client.GetLastModifiedHeader(), nullptr);
    ASSERT_EQ(client.GetBodyLineCount(), 6);
    EXPECT_STREQ(client.GetBodyLine(0), "<html><body>\r\n");

    ASSERT_EQ(client.GetLinkCount(), 3);
    const char* expected[] = {"one.html", "two.html", "three.html"};
    for (int i = 0; i < 3; ++i) {
        char link[64];
        ASSERT_EQ(client.GetLink(i, link, sizeof link), 0);
        EXPECT_STREQ(link, expected[i]);
    }
    char tiny[4];
    // "one.html" needs 9 bytes with its NUL, so a 4-byte buffer is refused with 2. An index past
    // the last link gives 1.
    EXPECT_EQ(client.GetLink(0, tiny, sizeof tiny), 2);
    EXPECT_EQ(client.GetLink(3, tiny, sizeof tiny), 1);

    std::string saved = testenv::TempPath("page.html");
    EXPECT_EQ(client.SaveBodyToFile(saved), 0);
    EXPECT_EQ(nettest::ReadFile(saved), kPage);

    // A HEAD after a GET drops the earlier body and links, so both counts fall to 0.
    EXPECT_EQ(client.HEAD(Url("index.html")), 0);
    EXPECT_STREQ(client.GetHeader(0), "HTTP/1.0 200 OK");
    EXPECT_EQ(client.GetBodyLineCount(), 0);
    EXPECT_EQ(client.GetLinkCount(), 0);
}

// A whole GET keeps a 1 MiB binary body intact, but refuses a 100 MiB body with kReplyTooLarge
// instead of holding it in memory.
TEST_F(HttpServerTest, WholeGetKeepsBinaryBodiesAndCapsLargeOnes) {
    nettest::MakeFile(server.Root() + "/one.bin", kMiB, 5);
    ASSERT_EQ(client.GET(Url("one.bin")), 0);
    std::string saved = testenv::TempPath("one.bin");
    ASSERT_EQ(client.SaveBodyToFile(saved), 0);
    EXPECT_EQ(HashFile(saved), HashFile(server.Root() + "/one.bin"));

    nettest::MakeFile(server.Root() + "/big.bin", 100 * kMiB, 6);
    EXPECT_EQ(client.GET(Url("big.bin")), QL_HttpClient::kReplyTooLarge);
    // The object is usable again afterwards.
    EXPECT_EQ(client.GET(Url("index.html")), 0);
    EXPECT_EQ(client.GetBodyLineCount(), 6);
}

TEST_F(HttpServerTest, StepwiseGetOfLargeFiles) {
    struct Case {
        uint64_t size;
        int block;
    } cases[] = {{0, 8192}, {1, 8192}, {kMiB, 8192}, {100 * kMiB, 1 << 20}, {100 * kMiB, 8192}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " by " + std::to_string(c.block));
        // A fresh name each time: the server keeps file sizes for a while.
        std::string name = "file-" + std::to_string(c.size) + "-" + std::to_string(c.block);
        std::string remote = server.Root() + "/" + name;
        // The seed c.size + 1 gives each size its own content, so a hash match cannot come from
        // another case's file.
        nettest::MakeFile(remote, c.size, c.size + 1);
        std::string local = testenv::TempPath(name);
        ASSERT_EQ(StepwiseGet(client, Url(name), local, c.block), 0);
        EXPECT_EQ(std::filesystem::file_size(local), c.size);
        EXPECT_EQ(HashFile(local), HashFile(remote));
    }
}

// Counting look-ups shows the first GET asks once and fails with 3. The second asks again and
// succeeds. The third does not ask, since lookups stays at 2, so only a successful look-up is
// kept.
TEST_F(HttpServerTest, NamesGoThroughTheLookUpAndFailuresAreNotKept) {
    int lookups = 0;
    bool known = false;
    winsock::SetHostResolver([&](const std::string& name, std::vector<winsock::IN_ADDR>& out) {
        ++lookups;
        if (name != "www.quillan.test" || !known)
            return int(winsock::WSAHOST_NOT_FOUND);
        winsock::IN_ADDR a{};
        a.s_addr = winsock::inet_addr("127.0.0.1");
        out.push_back(a);
        return 0;
    });
    std::string url = "http://www.quillan.test:" + std::to_string(server.Port()) + "/index.html";
    EXPECT_EQ(client.GET(url), 3);
    known = true;
    EXPECT_EQ(client.GET(url), 0);
    EXPECT_EQ(client.GET(url), 0);
    EXPECT_EQ(lookups, 2);
    EXPECT_EQ(client.GetBodyLineCount(), 6);
}

// A server that records the request and answers with a fixed reply.
struct HttpScript {
    // The handler runs on the server's thread, so the test reads request through Request() under
    // lock.
    std::string request;
    std::mutex lock;
    std::unique_ptr<ScriptedServer> server;
    // Reads request lines until the blank "\r\n" or an empty read, and keeps them joined without
    // the blank line. Only then does it run the reply, so the request is recorded before the
    // client sees any answer. connections is passed on to ScriptedServer as it is.
    void Start(std::function<void(int fd)> reply, int connections = 1) {
        server = std::make_unique<ScriptedServer>(
            [this, reply](int fd, int) {
                std::string text;
                for (std::string line; (line = nettest::ReadLine(fd)) != "\r\n" && !line.empty();)
                    text += line;
                {
                    std::lock_guard g(lock);
                    request = text;
                }
                reply(fd);
            },
            connections);
    }
    void Start(const std::string& reply) {
        // The fixed-text form of Start: the whole reply is written at once.
        Start([reply](int fd) { SendAll(fd, reply); });
    }
    std::string Url(const std::string& path = "") {
        return "http://127.0.0.1:" + std::to_string(server->Port()) + "/" + path;
    }
    std::string Request() {
        std::lock_guard g(lock);
        return request;
    }
};

TEST(HttpScripted, RequestCarriesPathHostAndExtraLines) {
    HttpScript script;
    script.Start("HTTP/1.0 200 OK\r\n\r\nbody\r\n");
    QL_HttpClient client;
    client.AddRequestHeader("User-Agent: Quillan");
    client.AddRequestHeader("X-Done: yes\r\n");
    // The backslash in the path must become a slash in the request line, while the query stays as
    // it is.
    std::string url = script.Url("dir\\page.html?x=1");
    ASSERT_EQ(client.GET(url), 0);
    // Join waits for the handler to finish, so request is complete before it is compared.
    script.server->Join();
    std::string host = "127.0.0.1:" + std::to_string(script.server->Port());
    // The extra line given without a line end gets CRLF. The one given with CRLF is not doubled.
    // Host carries the port.
    EXPECT_EQ(script.Request(), "GET /dir/page.html?x=1 HTTP/1.0\r\nHost: " + host +
                                    "\r\nUser-Agent: Quillan\r\nX-Done: yes\r\n");
    EXPECT_EQ(client.GetBodyLineCount(), 1);
}

TEST(HttpScripted, CredentialsInTheAddressStayOutOfTheHostHeader) {
    HttpScript script;
    script.Start("HTTP/1.0 200 OK\r\n\r\n");
    QL_HttpClient client;
    const std::string host = "127.0.0.1:" + std::to_string(script.server->Port());
    // The user:secret part must be taken out of both the request line and Host, leaving only
    // address and port.
    ASSERT_EQ(client.StartGET("http://user:secret@" + host + "/f.zip"), 0);
    script.server->Join();
    EXPECT_EQ(script.Request(), "GET /f.zip HTTP/1.0\r\nHost: " + host + "\r\n");
    client.CloseGET();
}

// The step-wise header is bounded in lines, line length and bytes: past a
// bound the reader answers that bound's code instead of keeping what comes.
TEST(HttpScripted, StepwiseHeaderBounds) {
    // 8 + 990 + 2 = 1000 bytes per line. Sixty-four of them make 64,000 bytes and pass; sixty-six
    // make 66,000 and are refused with -3.
    const std::string line1000 = "X-Fill: " + std::string(990, 'f') + "\r\n";
    auto lines = [](const std::string& line, int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += line;
        return text;
    };
    struct Case {
        const char* name;
        std::string header;  // after the status line
        int end;             // the last answer
        int kept;            // header lines kept
    } cases[] = {
        {"99 lines and the status line", lines("A: b\r\n", 99) + "\r\n", 2, 100},
        {"100 lines and the status line", lines("A: b\r\n", 100) + "\r\n", -6, 100},
        {"a line of 16 KiB", "X: " + std::string(16 * 1024 - 3, 'l') + "\r\n\r\n", 2, 2},
        {"a line past 16 KiB", "X: " + std::string(16 * 1024 - 2, 'l') + "\r\n\r\n", -7, 1},
        {"a line past 16 KiB that never ends", "X: " + std::string(100000, 'l'), -7, 1},
        {"64,000 bytes of lines", lines(line1000, 64) + "\r\n", 2, 65},
        {"66,000 bytes of lines", lines(line1000, 66) + "\r\n", -3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reply = "HTTP/1.0 200 OK\r\n" + c.header + "body";
        HttpScript script;
        // After the reply the server reads until the client closes. That keeps the connection
        // open, so a header bound ends the read, not a close.
        script.Start([&](int fd) {
            SendAll(fd, reply);
            char byte;
            while (::recv(fd, &byte, 1, 0) > 0) {
            }
        });
        QL_HttpClient client;
        ASSERT_EQ(client.StartGET(script.Url()), 0);
        int r;
        while ((r = client.ReceiveHeaderLine(kWaitMs)) >= 3 || r == -1) {
        }
        EXPECT_EQ(r, c.end);
        if (c.kept > 0) {
            EXPECT_EQ(client.GetHeaderCount(), c.kept);
        }
        EXPECT_LE(client.GetHeaderCount(), QL_HttpClient::kMaxHeaderLines);
        // "body" may arrive in the same receive as the header; it must still come out of
        // ReceiveBodyBlock as 4 bytes.
        if (r == 2) {
            // What came behind the header is the body, also when it was read
            // with the header.
            char body[16];
            EXPECT_EQ(client.ReceiveBodyBlock(body, sizeof body, kWaitMs), 4);
            EXPECT_EQ(std::string(body, 4), "body");
        }
        client.CloseGET();
    }
}

// Lines that keep coming slowly cannot stretch the header past its time-out.
TEST(HttpScripted, StepwiseHeaderEndsAtItsTimeOut) {
    using namespace std::chrono;
    std::promise<void> done;
    auto finished = done.get_future().share();
    HttpScript script;
    // A new header line every 100 ms, so each line wait succeeds; only the 800 ms bound on the
    // whole header can stop it.
    script.Start([finished](int fd) {
        SendAll(fd, "HTTP/1.0 200 OK\r\n");
        while (finished.wait_for(milliseconds(100)) != std::future_status::ready)
            if (!SendAll(fd, "A: b\r\n"))
                break;
    });
    QL_HttpClient client;
    client.SetHeaderTimeOut(800);
    ASSERT_EQ(client.StartGET(script.Url()), 0);
    const auto start = steady_clock::now();
    int r;
    while ((r = client.ReceiveHeaderLine(kWaitMs)) >= 3 || r == -1) {
    }
    EXPECT_EQ(r, QL_HttpClient::kHeaderTimedOut);
    // The result names the bound that ended it; this only catches a hang.
    EXPECT_LT(steady_clock::now() - start, seconds(30));
    // Lets the server thread leave its loop, so the test does not wait on a thread that is still
    // sending.
    done.set_value();
    client.CloseGET();
}

TEST(HttpScripted, SplitUrlForms) {
    QL_HttpClient client;
    struct Case {
        const char* url;
        int result;
        const char* path;
    } cases[] = {
        {"http://127.0.0.1", 0, ""},
        {"http://127.0.0.1/", 0, ""},
        {"127.0.0.1/a/b.gif", 0, "a/b.gif"},
        {"http:\\\\127.0.0.1\\x\\y.gif", 0, "x/y.gif"},
        {"http://127.0.0.1:8080/p", 0, "p"},
        {"http://http/127.0.0.1", 2, "127.0.0.1"},
        {"http://127.0.0.1:99999/p", 1, ""},
        {"http://127.0.0.1/a\r\nX: y", 1, ""},
        {"", 1, ""},
    };
    // Every name look-up fails here. The dotted addresses still split with 0, while the one named
    // host, "http", answers 2. path is set to "stale" so each case shows what SplitURL writes,
    // also on failure. The check after it shows that backslashes in url are turned into slashes in
    // place.
    winsock::SetHostResolver([](const std::string&, std::vector<winsock::IN_ADDR>&) {
        return int(winsock::WSAHOST_NOT_FOUND);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::string url = c.url, path = "stale";
        EXPECT_EQ(client.SplitURL(url, path), c.result);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(url.find('\\'), std::string::npos);
    }
    winsock::SetHostResolver(nullptr);
    // With the default resolver back, a URL with a line break is refused by GET with 3.
    EXPECT_EQ(client.GET("http://127.0.0.1/a\nb"), 3);
}

TEST(HttpScripted, BrokenRepliesStillGiveWhatCame) {
    struct Case {
        std::string reply;
        int headers;
        int body;
    } cases[] = {
        {"garbage status\r\nno colon here\r\n\r\nline\r\n", 2, 1},
        {"HTTP/1.0 200 OK\r\nX-Long: " + std::string(100000, 'h') + "\r\n\r\nbody\r\n", 2, 1},
        {"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n", 2, 0},  // closes in the headers
        {"HTTP/1.0 200 OK\r\n\r\nno line end at the close", 1, 1},
        {"HTTP/1.0 200 OK\r\n\r\n", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.substr(0, 40));
        HttpScript script;
        script.Start(c.reply);
        QL_HttpClient client;
        ASSERT_EQ(client.GET(script.Url()), 0);
        EXPECT_EQ(client.GetHeaderCount(), c.headers);
        EXPECT_EQ(client.GetBodyLineCount(), c.body);
    }
}

TEST(HttpScripted, SplitCrLfAndNulBytes) {
    HttpScript script;
    script.Start([](int fd) {
        // The CR and LF of the status line arrive 100 ms apart, yet they must make one header
        // line.
        SendAll(fd, "HTTP/1.0 200 OK\r");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        SendAll(fd, "\nContent-Length: 5\r\n\r\n");
        SendAll(fd, std::string("a\0b\r\n", 5));
    });
    QL_HttpClient client;
    ASSERT_EQ(client.GET(script.Url()), 0);
    ASSERT_EQ(client.GetHeaderCount(), 2);
    EXPECT_STREQ(client.GetHeader(0), "HTTP/1.0 200 OK");
    ASSERT_EQ(client.GetBodyLineCount(), 1);
    // The NUL inside the body line does not cut it: its length is the 5 bytes sent.
    EXPECT_EQ(client.GetBodyLineLength(0), 5);
    std::string saved = testenv::TempPath("nul");
    ASSERT_EQ(client.SaveBodyToFile(saved), 0);
    EXPECT_EQ(nettest::ReadFile(saved), std::string("a\0b\r\n", 5));
}

// No Content-Length, so the body ends only when the server closes, which ReceiveBodyBlock reports
// as 0. The 20-second deadline only guards against a hang.
TEST(HttpScripted, CloseDelimitedBodyEndsWithZero) {
    std::string body(300000, 'z');
    HttpScript script;
    script.Start([&](int fd) { SendAll(fd, "HTTP/1.0 200 OK\r\n\r\n" + body); });
    QL_HttpClient client;
    ASSERT_EQ(client.StartGET(script.Url("x")), 0);
    int line;
    while ((line = client.ReceiveHeaderLine(kWaitMs)) >= 3 || line == -1) {
    }
    ASSERT_EQ(line, 2);
    std::string got;
    char buffer[4096];
    int n;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((n = client.ReceiveBodyBlock(buffer, sizeof buffer, kWaitMs)) != 0 &&
           std::chrono::steady_clock::now() < deadline)
        if (n > 0)
            got.append(buffer, size_t(n));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(got, body);
    EXPECT_EQ(client.CloseGET(), 0);
}

// Half a header is no reply: a server that goes silent or trickles fails the
// request at the receive time-out.
TEST(HttpScripted, HeaderThatDoesNotComeWholeTimesOut) {
    using namespace std::chrono;
    for (bool trickle : {false, true}) {
        SCOPED_TRACE(trickle ? "trickling" : "silent");
        std::promise<void> done;
        auto finished = done.get_future().share();
        HttpScript script;
        // finished.wait keeps the connection open, so the client sees a stall, not a close. In
        // both cases the header never gets its empty line.
        script.Start([finished, trickle](int fd) {
            SendAll(fd, "HTTP/1.0 200 OK\r\n");
            if (trickle)
                nettest::Trickle(fd, "Content-Type: text/plain");
            finished.wait();
        });
        QL_HttpClient client;
        client.SetReceiveTimeOut(1500);
        auto start = steady_clock::now();
        EXPECT_EQ(client.GET(script.Url()), QL_HttpClient::kTimedOut);
        auto took = steady_clock::now() - start;
        // 1400 ms leaves 100 ms of slack below the 1500 ms receive time-out.
        EXPECT_GE(took, milliseconds(1400));
        // Ten times the time-out and more: only a hang runs into it.
        EXPECT_LT(took, seconds(30));
        done.set_value();
    }
}

TEST(HttpScripted, TricklingHeaderLineFailsTheStepwiseGet) {
    HttpScript script;
    // The status line comes slowly and never ends, so each line wait answers -1 until the receive
    // time-out of 1000 ms ends the line.
    script.Start([](int fd) { nettest::Trickle(fd, "HTTP/1.0 200 OK"); });
    QL_HttpClient client;
    client.SetReceiveTimeOut(1000);
    ASSERT_EQ(client.StartGET(script.Url()), 0);
    int n = -1;
    const auto start = std::chrono::steady_clock::now();
    // A hang guard, thirty times the time-out; the peer trickles for minutes.
    while (n == -1 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        n = client.ReceiveHeaderLine(kWaitMs);
    // Told apart from a close: the peer is still there.
    EXPECT_EQ(n, QL_HttpClient::kHeaderLineTimedOut);
    EXPECT_EQ(client.GetHeaderCount(), 0);
    client.CloseGET();
}

TEST(HttpScripted, RefusedConnectionThenSuccess) {
    QL_HttpClient client;
    // FreePort gives a port nobody listens on, so both the whole and the step-wise GET fail to
    // connect with 1. The same object then succeeds against a live server.
    std::string refused = "http://127.0.0.1:" + std::to_string(nettest::FreePort()) + "/";
    EXPECT_EQ(client.GET(refused), 1);
    EXPECT_EQ(client.StartGET(refused), 1);
    HttpScript script;
    script.Start("HTTP/1.0 404 Not Found\r\n\r\n");
    // A 404 is still a successful request; the status is read from the first header.
    EXPECT_EQ(client.GET(script.Url()), 0);
    EXPECT_STREQ(client.GetHeader(0), "HTTP/1.0 404 Not Found");
}

TEST(HttpScripted, StepwiseHeaderLines) {
    HttpScript script;
    script.Start("HTTP/1.0 200 OK\r\ncontent-LENGTH: 4\r\n\r\nbody");
    QL_HttpClient client;
    ASSERT_EQ(client.StartGET(script.Url()), 0);
    std::vector<int> results;
    int r;
    while ((r = client.ReceiveHeaderLine(kWaitMs)) >= 3 || r == -1)
        if (r != -1)
            results.push_back(r);
    results.push_back(r);
    // 17 is "HTTP/1.0 200 OK" with CRLF, 19 is "content-LENGTH: 4" with CRLF, and 2 is the empty
    // line. The Content-Length header is found in any letter case.
    EXPECT_EQ(results, (std::vector<int>{17, 19, 2}));
    ASSERT_NE(client.GetContentLengthHeader(), nullptr);
    EXPECT_STREQ(client.GetContentLengthHeader(), "content-LENGTH: 4");
    client.CloseGET();
}

// A server that closes before the empty line ends the header: the step-wise
// reader says the connection is gone instead of waiting for more.
TEST(HttpScripted, HeaderCutByTheServerIsAConnectionGone) {
    HttpScript script;
    script.Start("HTTP/1.0 200 OK\r\nServer: half");
    QL_HttpClient client;
    ASSERT_EQ(client.StartGET(script.Url()), 0);
    std::vector<int> results;
    int r;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (((r = client.ReceiveHeaderLine(kWaitMs)) >= 3 || r == -1) &&
           std::chrono::steady_clock::now() < deadline)
        if (r != -1)
            results.push_back(r);
    results.push_back(r);
    // The cut line is handed over as it came, then the close is seen.
    EXPECT_EQ(results, (std::vector<int>{17, 12, -2}));
    client.CloseGET();
}

// A caller that loops on -1 sleeps in the read while the server is slow: the
// data that comes late is handed over by the call that waited for it, and a
// silent server costs one -1 per wait, not one per turn of a spinning loop.
TEST(HttpScripted, StepwiseReadsWaitForSlowData) {
    using namespace std::chrono;
    std::promise<void> done;
    auto finished = done.get_future().share();
    HttpScript script;
    // The header comes 300 ms late and the body 300 ms after that. Both delays are well inside
    // kWaitMs, so each read must return the data, not -1.
    script.Start([finished](int fd) {
        std::this_thread::sleep_for(milliseconds(300));
        SendAll(fd, "HTTP/1.0 200 OK\r\n\r\n");
        std::this_thread::sleep_for(milliseconds(300));
        SendAll(fd, "late body");
        finished.wait();
    });
    QL_HttpClient client;
    ASSERT_EQ(client.StartGET(script.Url()), 0);
    struct Step {
        const char* what;
        std::function<int()> read;
        int expected;
    };
    char buffer[64];
    const Step steps[] = {
        {"status line", [&] { return client.ReceiveHeaderLine(kWaitMs); }, 17},
        {"empty line", [&] { return client.ReceiveHeaderLine(kWaitMs); }, 2},
        {"late body", [&] { return client.ReceiveBodyBlock(buffer, sizeof buffer, kWaitMs); }, 9},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.read(), step.expected);
    }
    EXPECT_EQ(std::string(buffer, 9), "late body");
    // Nothing more comes: one call waits its time and answers -1.
    const auto start = steady_clock::now();
    // A 300 ms wait with no data answers -1, after at least 250 ms, which allows for timer slack.
    EXPECT_EQ(client.ReceiveBodyBlock(buffer, sizeof buffer, 300), -1);
    EXPECT_GE(steady_clock::now() - start, milliseconds(250));
    // Without a wait the answer is at once, as the window timers need it.
    EXPECT_EQ(client.ReceiveBodyBlock(buffer, sizeof buffer), -1);
    // Lets the server thread end before the connection is closed.
    done.set_value();
    client.CloseGET();
}

}  // namespace
