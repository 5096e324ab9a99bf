#include "actions/ftp/dropbox_window.h"

#include "actions/ftp/dropbox.h"
#include "engine/dropbox.h"
#include "platform/winsock/winsock.h"
#include "tests/actions/ftp/ftp_fixture.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace Q = DropBoxQueue;
using ftptest::FtpJobTest;

class DropBoxActionTest : public FtpJobTest {
public:
    void SetUp() override {
        FtpJobTest::SetUp();
        win32::RegDeleteKey(win32::HKEY_CLASSES_ROOT, Q::KeyPath().c_str());
        Local = testenv::TempPath("dropbox");
        std::filesystem::create_directories(Local);
        auto action = CreateJobAction(12, Job->KeyPath(), NextId++);
        Action = dynamic_cast<TJobAction_FTPDropBox*>(action.get());
        Job->Actions.push_back(std::move(action));
        PreviousLimits = THttpFileDownload::DefaultLimits();
        TJAFTPDropBoxActionWnd::SetStallLimit(5000);
    }
    void TearDown() override {
        THttpFileDownload::SetDefaultLimits(PreviousLimits);
        FtpJobTest::TearDown();
    }

    std::uint32_t Queue(const std::string& protocol, const std::string& host,
                        const std::string& file, const std::string& local) {
        std::uint32_t n = 0;
        EXPECT_EQ(Q::Append({protocol, host, file, local, true}, &n), Q::AppendResult::Added);
        return n;
    }
    static std::string Host(int port) { return "127.0.0.1:" + std::to_string(port); }
    DropBoxEntry Entry(std::uint32_t n) { return *Q::ReadEntry(n); }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

    TJobAction_FTPDropBox* Action = nullptr;
    std::string Local;
    THttpFileDownload::TLimits PreviousLimits;
};

// Resident memory of this process in KiB.
long ResidentKiB() {
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Sends text over and over, a piece at a time, until the client hangs up.
void SendUntilClosed(int fd, const std::string& text, std::size_t piece, int pauseMs) {
    for (std::size_t at = 0;; at = (at + piece) % text.size()) {
        const std::string part = text.substr(at, piece);
        if (::send(fd, part.data(), part.size(), MSG_NOSIGNAL) < 0)
            return;
        if (pauseMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
}

TEST_F(DropBoxActionTest, EmptyQueueEndsOnTheSecondTick) {
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(Action->GetStatusText(), "Successful...");
    EXPECT_EQ(Action->GetLastRunStatus(), 1);
    std::vector<std::string> want = {"Downloading FTP Drop-Box Files...", "Initializing..."};
    EXPECT_EQ(StatusLines(), want);
    // The first tick waits a second, every later one 10 ms.
    std::lock_guard<std::mutex> guard(IntervalLock);
    ASSERT_GE(Intervals.size(), 2u);
    EXPECT_EQ(Intervals[0], 1000u);
    EXPECT_EQ(Intervals[1], 10u);
}

TEST_F(DropBoxActionTest, FetchesFromLighttpdAndCountsEveryFailedTry) {
    nettest::LighttpdServer server;
    std::string why = server.Start();
    if (!why.empty())
        QUILLAN_SKIP_WITHOUT_SERVER(why);
    std::filesystem::create_directories(server.Root() + "/pub");
    nettest::MakeFile(server.Root() + "/pub/big.zip", 3 * 1024 * 1024 + 17);
    nettest::MakeFile(server.Root() + "/pub/late.zip", 1000, 7);
    const std::string host = Host(server.Port());

    // Entry 1 is removed, 2 has used its tries, 3 is fetched, 4 is missing
    // on the server, 5 is an ftp entry, 6 a protocol of no kind, 7 fetched.
    Queue("http", host, "/gone.zip", Local + "/gone.zip");
    Q::Remove(1);
    Queue("http", host, "/used.zip", Local + "/used.zip");
    for (int i = 0; i < 3; ++i)
        Q::RecordFailedTry(2, 3);
    const std::uint32_t big = Queue("http", host, "/pub/big.zip", Local + "/big.zip");
    const std::uint32_t missing = Queue("http", host, "/pub/missing.zip", Local + "/missing.zip");
    const std::uint32_t ftp = Queue("ftp", "ftp.example.com", "/pub/f.zip", Local + "/f.zip");
    const std::uint32_t gopher = Queue("gopher", host, "/pub/g.zip", Local + "/g.zip");
    const std::uint32_t late = Queue("http", host, "/pub/late.zip", Local + "/late.zip");

    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(Action->GetStatusText(), "Successful...");
    EXPECT_EQ(nettest::HashFile(Local + "/big.zip"),
              nettest::HashFile(server.Root() + "/pub/big.zip"));
    EXPECT_EQ(nettest::HashFile(Local + "/late.zip"),
              nettest::HashFile(server.Root() + "/pub/late.zip"));
    EXPECT_TRUE(SawLine("Transfered 3145745 of 3145745 bytes (100%)"));
    EXPECT_TRUE(SawLineStarting("Transfering "));

    // A finished entry keeps only its tries mark and its status values.
    EXPECT_EQ(Entry(big).Retries, Q::Removed);
    EXPECT_EQ(Entry(big).Protocol, "");
    EXPECT_EQ(Entry(big).StatusStr, "New Entry...");
    // The 404 page is a failed try and never becomes the file.
    EXPECT_EQ(Entry(missing).Retries, 1u);
    EXPECT_EQ(Entry(missing).Status, 2u);
    EXPECT_FALSE(Exists(Local + "/missing.zip"));
    EXPECT_EQ(Entry(ftp).Retries, 1u);
    EXPECT_TRUE(SawLine("Connecting (FTP)..."));
    EXPECT_EQ(Entry(gopher).Retries, 0u);
    EXPECT_EQ(Entry(gopher).Status, 1u);
    EXPECT_EQ(Entry(2).Retries, 3u);
    EXPECT_EQ(Entry(late).Retries, Q::Removed);
    // The head passed the removed, used-up and fetched entries and stopped
    // at the first failed try.
    EXPECT_EQ(Q::ReadHead().FirstNdx, big);

    // Two more runs bring the ftp entry to its limit; the head stays.
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(Entry(ftp).Retries, 3u);
    EXPECT_EQ(Entry(ftp).StatusStr, "Exceeded Maximum Retries...");
    EXPECT_EQ(Entry(missing).StatusStr, "Exceeded Maximum Retries...");
    EXPECT_EQ(Q::ReadHead().FirstNdx, big);
}

// Replies no real server gives, one scripted connection each.
TEST_F(DropBoxActionTest, ScriptedRepliesEndAsTheirBodiesDo) {
    struct Case {
        const char* name;
        std::string head;
        std::string body;
        int pauseMs;            // after the first half of the body
        bool closeAfter;        // else the peer falls silent
        bool finished;          // the entry, and the file holds the body
        const char* line;       // a status line the run shows
        const char* stored = nullptr;  // what the file holds, when not the body
    } cases[] = {
        {"no length", "HTTP/1.0 200 OK\r\n\r\n", "hello world", 0, true, true,
         "Transfered 11 bytes (100%)"},
        {"length without blank", "HTTP/1.0 200 OK\r\nContent-Length:11\r\n\r\n", "hello world", 0,
         false, true, "Transfered 11 of 11 bytes (100%)"},
        {"blanks behind the colon", "HTTP/1.0 200 OK\r\nContent-length: \t 4\r\n\r\n", "abcd", 0,
         false, true, "Transfered 4 of 4 bytes (100%)"},
        {"a pause is no end", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n", "0123456789", 300,
         false, true, "Transfered 10 of 10 bytes (100%)"},
        {"cut short", "HTTP/1.0 200 OK\r\nContent-Length: 1234\r\n\r\n", "only this", 0, true,
         false, "Connection closed early..."},
        {"stall", "HTTP/1.0 200 OK\r\nContent-Length: 1234\r\n\r\n", "a bit", 0, false, false,
         "Server stopped sending..."},
        // The framing's end ends the body, though the server stays; a length
        // beside the coding means nothing.
        {"chunked", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
         "5\r\nhello\r\n7;name=value\r\n, world\r\n0\r\nX-Sum: 1\r\n\r\n", 0, false, true,
         "Transfered 12 bytes (100%)", "hello, world"},
        {"chunked in pieces", "HTTP/1.1 200 OK\r\ntransfer-encoding:  Chunked \r\n\r\n",
         "3\r\nabc\r\n1\r\nd\r\n0\r\n\r\n", 200, true, true, "Transfered 4 bytes (100%)", "abcd"},
        {"chunked, cut by the close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
         "10\r\nonly part", 0, true, false, "Connection closed early..."},
        {"chunked, closed before the last chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "3\r\nabc\r\n", 0, true,
         false, "Connection closed early..."},
        {"chunked, no size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
         "zz\r\nabc\r\n0\r\n\r\n", 0, true, false, "Connection closed early..."},
        {"a coding we cannot undo", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n",
         "\x1f\x8b", 0, true, false, "Unable to read header..."},
        {"not found", "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\n", "not found", 0, true,
         false, "Unable to read header..."},
        {"length not a number", "HTTP/1.0 200 OK\r\nContent-Length: 12ab\r\n\r\n", "x", 0, true,
         false, "Unable to read header..."},
        {"closed in the header", "HTTP/1.0 200 OK\r\nContent-Le", "", 0, true, false,
         "Unable to read header..."},
        {"closed two bytes into a line", "HTTP/1.0 200 OK\r\nCo", "", 0, true, false,
         "Unable to read header..."},
    };
    TJAFTPDropBoxActionWnd::SetStallLimit(600);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        win32::RegDeleteKey(win32::HKEY_CLASSES_ROOT, Q::KeyPath().c_str());
        std::string request, hostLine;
        nettest::ScriptedServer server([&](int fd, int) {
            request = nettest::ReadLine(fd);
            for (std::string line; (line = nettest::ReadLine(fd)).size() > 2;)
                if (line.rfind("Host:", 0) == 0)
                    hostLine = line;
            std::size_t half = c.pauseMs ? c.body.size() / 2 : c.body.size();
            nettest::SendAll(fd, c.head + c.body.substr(0, half));
            if (c.pauseMs) {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
                nettest::SendAll(fd, c.body.substr(half));
            }
            if (!c.closeAfter) {
                // Silent until the client hangs up.
                char byte;
                while (::recv(fd, &byte, 1, 0) > 0) {
                }
            }
        });
        // The user's file stays until a whole body takes its place.
        const std::string target = Local + "/scripted.zip";
        nettest::WriteFile(target, "the file that was there");
        // Credentials in the address never reach the server's Host header.
        std::uint32_t n = Queue("http", "user:secret@" + Host(server.Port()),
                                "/dir/scripted.zip", target);
        Link.StatusLines.clear();
        EXPECT_EQ(Run(), 1);
        server.Join();
        EXPECT_EQ(request, "GET /dir/scripted.zip HTTP/1.0\r\n");
        EXPECT_EQ(hostLine, "Host: " + Host(server.Port()) + "\r\n");
        EXPECT_TRUE(SawLine(c.line));
        if (c.finished) {
            EXPECT_EQ(Entry(n).Retries, Q::Removed);
            EXPECT_EQ(nettest::ReadFile(target), c.stored ? c.stored : c.body);
        } else {
            EXPECT_EQ(Entry(n).Retries, 1u);
            EXPECT_EQ(Entry(n).Status, 2u);
            EXPECT_EQ(nettest::ReadFile(target), "the file that was there");
        }
        EXPECT_FALSE(ftptest::HasFileBeside(target));
    }
}

// Servers that never end the header or trickle: each try ends at the one
// bound its case makes small (the log names it; every other bound is far
// off), the entry has a failed try, the user's file stays, memory does not
// grow with what the server sends, and the run goes on to the next entry.
TEST_F(DropBoxActionTest, HostilePeersEndTheRunWithinItsBounds) {
    using namespace std::chrono;
    THttpFileDownload::TLimits limits = THttpFileDownload::DefaultLimits();
    const std::string filler = "X-Filler: " + std::string(200, 'a') + "\r\n";
    struct Case {
        const char* name;
        std::function<void(int)> send;
        const char* step;
        const char* cause;         // in the log
        int lineMs = 30000;        // the bound of one header line
        int headerMs = 30000;      // request to the end of the header
        long long bodyMs = 30000;  // the whole body
    } cases[] = {
        {"endless header lines",
         [&](int fd) {
             nettest::SendAll(fd, "HTTP/1.0 200 OK\r\n");
             SendUntilClosed(fd, filler, filler.size(), 0);
         },
         "Unable to read header...", "Header too large (more than 100 lines)"},
        {"one endless header line",
         [&](int fd) {
             nettest::SendAll(fd, "HTTP/1.0 200 OK\r\nX-Long: ");
             SendUntilClosed(fd, std::string(4096, 'b'), 4096, 0);
         },
         "Unable to read header...", "Header line too long (more than 16 KiB)"},
        {"a header a byte a second",
         [&](int fd) { SendUntilClosed(fd, "HTTP/1.0 200 OK\r\n" + filler, 1, 1000); },
         "Unable to read header...", "Timed out: no whole header within 1 s", 30000, 1500},
        // The peer stays: the log names the bound, not a close.
        {"a header line left open",
         [&](int fd) {
             nettest::SendAll(fd, "HTTP/1.0 200 OK\r\nX-Open: abc");
             char byte;
             while (::recv(fd, &byte, 1, 0) > 0) {
             }
         },
         "Unable to read header...", "Timed out: a header line did not end within 700 ms", 700},
        {"a body a byte a second",
         [&](int fd) {
             nettest::SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n");
             SendUntilClosed(fd, "z", 1, 1000);
         },
         "Download took too long...", "Timed out: the download took longer than 0 min", 30000,
         30000, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        win32::RegDeleteKey(win32::HKEY_CLASSES_ROOT, Q::KeyPath().c_str());
        limits.HeaderLineMs = c.lineMs;
        limits.HeaderMs = c.headerMs;
        limits.BodyMs = c.bodyMs;
        THttpFileDownload::SetDefaultLimits(limits);
        // The entry after the hostile one is fetched in the same run.
        nettest::ScriptedServer server([&](int fd, int) {
            while (nettest::ReadLine(fd).size() > 2) {
            }
            c.send(fd);
        });
        nettest::ScriptedServer good([&](int fd, int) {
            while (nettest::ReadLine(fd).size() > 2) {
            }
            nettest::SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nnext");
        });
        const std::string target = Local + "/hostile.zip";
        nettest::WriteFile(target, "kept");
        const std::uint32_t n = Queue("http", Host(server.Port()), "/hostile.zip", target);
        const std::uint32_t next = Queue("http", Host(good.Port()), "/next.zip", Local + "/next.zip");
        const long before = ResidentKiB();
        const auto start = steady_clock::now();
        EXPECT_EQ(Run(), 1);
        EXPECT_EQ(Action->GetLastRunStatus(), 1);
        // A hang guard: the case's own bound ends the try in under two seconds.
        EXPECT_LT(steady_clock::now() - start, seconds(60));
        EXPECT_EQ(Entry(next).Retries, Q::Removed);
        EXPECT_EQ(nettest::ReadFile(Local + "/next.zip"), "next");
        EXPECT_LT(ResidentKiB() - before, 16 * 1024);
        server.Join();
        EXPECT_TRUE(SawLine(c.step));
        EXPECT_NE(Env.Log().find(c.cause), std::string::npos) << Env.Log();
        EXPECT_EQ(Entry(n).Retries, 1u);
        EXPECT_EQ(nettest::ReadFile(target), "kept");
        EXPECT_FALSE(ftptest::HasFileBeside(target));
    }
}

// While a body waits for the server, the next step comes when the socket
// has something, not from a 10 ms timer (nor from the 1 s deadline tick).
TEST_F(DropBoxActionTest, ABodyThatPausesWakesOnItsSocket) {
    using namespace std::chrono;
    std::vector<win32::UINT> asked;
    TTimerIntervalHook fixtureHook = SetActionTimerHook([&](win32::UINT_PTR, win32::UINT ms) {
        asked.push_back(ms);
        // The first tick's second is cut; a deadline tick comes only after a
        // minute, so a step it woke would show; every other wait is real.
        if (asked.size() == 1)
            return win32::UINT(1);
        return ms == TJAFTPDropBoxActionWnd::DeadlineTickMs ? win32::UINT(60000) : ms;
    });
    nettest::ScriptedServer server([](int fd, int) {
        while (nettest::ReadLine(fd).size() > 2) {
        }
        nettest::SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\n");
        for (const char* piece : {"a", "b", "c", "d", "e", "f"}) {
            std::this_thread::sleep_for(milliseconds(150));
            nettest::SendAll(fd, piece);
        }
    });
    const std::string target = Local + "/paused.zip";
    const std::uint32_t n = Queue("http", Host(server.Port()), "/paused.zip", target);
    const auto start = steady_clock::now();
    EXPECT_EQ(Run(), 1);
    const auto took = steady_clock::now() - start;
    SetActionTimerHook(fixtureHook);
    server.Join();
    EXPECT_EQ(Entry(n).Retries, Q::Removed);
    EXPECT_EQ(nettest::ReadFile(target), "abcdef");
    // Six pauses of 150 ms; a single wake by the deadline tick would take a
    // minute, so this bound, far above the usual second, only sees that.
    EXPECT_LT(took, seconds(30));
    // The usual 10 ms steps remain between entries only.
    EXPECT_LE(std::count(asked.begin(), asked.end(), 10u), 4);
}

TEST_F(DropBoxActionTest, NamesThatWouldBreakTheRequestSendNothing) {
    std::atomic<int> connections{0};
    nettest::ScriptedServer server([&](int, int) { ++connections; });
    const std::string host = Host(server.Port());
    std::uint32_t blank = Queue("http", host, "/a file.zip", Local + "/a.zip");
    std::uint32_t breakLine = Queue("http", host, "/a.zip\r\nX-Evil: 1", Local + "/b.zip");
    std::uint32_t nul = Queue("http", host + std::string(1, '\0'), "/c.zip", Local + "/c.zip");
    EXPECT_EQ(Run(), 1);
    for (std::uint32_t n : {blank, breakLine, nul}) {
        EXPECT_EQ(Entry(n).Retries, 1u) << n;
        EXPECT_EQ(Entry(n).Status, 2u) << n;
    }
    EXPECT_TRUE(SawLine("Unable to connect to server..."));
    // The server sees no connection at all; a last one lets it end.
    ::close(nettest::ConnectTo(server.Port()));
    server.Join();
    EXPECT_EQ(connections, 1);
}

TEST_F(DropBoxActionTest, UnwritableDestinationIsAFailedTry) {
    nettest::ScriptedServer server([](int fd, int) {
        while (nettest::ReadLine(fd).size() > 2) {
        }
        nettest::SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc");
    });
    std::uint32_t n = Queue("http", Host(server.Port()), "/x.zip", Local + "/no/such/dir/x.zip");
    EXPECT_EQ(Run(), 1);
    server.Join();
    EXPECT_EQ(Entry(n).Retries, 1u);
    EXPECT_TRUE(SawLine("Unable to open destination file..."));
    EXPECT_EQ(Action->GetStatusText(), "Successful...");
    // The log names why, so the user can mend the destination.
    EXPECT_NE(Env.Log().find("jaiaadlg 362: Unable to open " + Local +
                             "/no/such/dir/x.zip (Unable to create " + Local +
                             "/no/such/dir/x.zip.part: No such file or directory)"),
              std::string::npos)
        << Env.Log();
}

// The destination gets what the FTP download gives it: a pipe's reader gets
// the bytes, a link of the user's own keeps pointing where it did while the
// file it names is replaced, another user's link in a shared folder is
// refused, and leftovers of killed tries never block the entry.
TEST_F(DropBoxActionTest, DestinationIsTreatedAsTheFtpDownloadTreatsIt) {
    namespace fs = std::filesystem;
    enum Kind { StaleParts, Pipe, OwnLink, ForeignLink };
    const struct {
        const char* name;
        Kind what;
    } cases[] = {{"names taken ahead and stale files beside", StaleParts},
                 {"a pipe with a reader", Pipe},
                 {"our own link", OwnLink},
                 {"another user's link in a shared folder", ForeignLink}};
    const std::string bytes = "the queued file";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.what == ForeignLink && ::geteuid() != 0) {
            std::puts("another user's link needs root: case skipped");
            continue;
        }
        win32::RegDeleteKey(win32::HKEY_CLASSES_ROOT, Q::KeyPath().c_str());
        fs::remove_all(Local);
        const std::string shared = Local + "/shared";
        fs::create_directories(shared);
        ::chmod(shared.c_str(), 01777);
        const std::string target = shared + "/file.zip";
        const std::string pointed = Local + "/pointed.zip";
        std::string readBack;
        std::thread reader;
        switch (c.what) {
            case StaleParts: {
                nettest::WriteFile(target, "the older copy");
                // Names a transfer once took beside, taken ahead, and our
                // own files beside left by killed tries.
                for (int i = 0; i < 100; ++i)
                    nettest::WriteFile(target + ".part" + (i ? std::to_string(i) : ""), "left");
                const files::TFd folder(::open(shared.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                for (int i = 0; i < 3; ++i) {
                    std::string beside;
                    int error = 0;
                    ASSERT_GE(files::TFd(files::CreateBeside(folder.Get(), "file.zip", 0644, beside,
                                                             error))
                                  .Get(),
                              0)
                        << error;
                }
                break;
            }
            case Pipe: {
                ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
                const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK);
                ASSERT_GE(fd, 0);
                reader = std::thread([&readBack, fd] {
                    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                    char buffer[256];
                    while (std::chrono::steady_clock::now() < end) {
                        const ssize_t n = ::read(fd, buffer, sizeof buffer);
                        if (n > 0)
                            readBack.append(buffer, std::size_t(n));
                        else if (n == 0 && !readBack.empty())
                            break;
                        else
                            std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    ::close(fd);
                });
                break;
            }
            case OwnLink:
            case ForeignLink:
                nettest::WriteFile(pointed, "the older copy");
                fs::create_symlink(pointed, target);
                if (c.what == ForeignLink) {
                    ASSERT_EQ(::lchown(target.c_str(), 65534, 65534), 0);
                }
                break;
        }
        nettest::ScriptedServer server([&](int fd, int) {
            while (nettest::ReadLine(fd).size() > 2) {
            }
            nettest::SendAll(fd, "HTTP/1.0 200 OK\r\n\r\n" + bytes);
        });
        const std::uint32_t n = Queue("http", Host(server.Port()), "/file.zip", target);
        EXPECT_EQ(Run(), 1);
        server.Join();
        if (reader.joinable())
            reader.join();
        switch (c.what) {
            case StaleParts:
                EXPECT_EQ(nettest::ReadFile(target), bytes);
                EXPECT_EQ(Entry(n).Retries, Q::Removed);
                break;
            case Pipe:
                EXPECT_EQ(fs::symlink_status(target).type(), fs::file_type::fifo);
                EXPECT_EQ(readBack, bytes);
                EXPECT_EQ(Entry(n).Retries, Q::Removed);
                break;
            case OwnLink:
                EXPECT_EQ(fs::symlink_status(target).type(), fs::file_type::symlink);
                EXPECT_EQ(nettest::ReadFile(pointed), bytes);
                EXPECT_EQ(Entry(n).Retries, Q::Removed);
                break;
            case ForeignLink:
                EXPECT_EQ(fs::symlink_status(target).type(), fs::file_type::symlink);
                EXPECT_EQ(nettest::ReadFile(pointed), "the older copy");
                EXPECT_EQ(Entry(n).Retries, 1u);
                break;
        }
        EXPECT_FALSE(ftptest::HasFileBeside(target)) << "nothing left beside";
        EXPECT_EQ(ftptest::FilesStartingWith(shared, "").size(), c.what == StaleParts ? 101u : 1u);
    }
}

// A full disk is named with the system's text; the user's file stays. The
// disk is a small tmpfs in a mount namespace of this thread, so only root
// can make it and nothing outside the test sees it.
TEST_F(DropBoxActionTest, AFullDiskIsNamedAndKeepsTheFileThatWasThere) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a private tmpfs needs root";
    const std::string disk = Local + "/small-disk";
    std::filesystem::create_directories(disk);
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no private tmpfs: " << std::strerror(errno);
    const std::string target = disk + "/big.zip";
    nettest::WriteFile(target, "kept");
    nettest::ScriptedServer server([](int fd, int) {
        while (nettest::ReadLine(fd).size() > 2) {
        }
        nettest::SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 1048576\r\n\r\n" +
                                 std::string(1048576, 'd'));
    });
    const std::uint32_t n = Queue("http", Host(server.Port()), "/big.zip", target);
    EXPECT_EQ(Run(), 1);
    server.Join();
    EXPECT_TRUE(SawLine("Unable to write file..."));
    EXPECT_NE(Env.Log().find("Unable to write " + target + ": No space left on device"),
              std::string::npos)
        << Env.Log();
    EXPECT_EQ(Entry(n).Retries, 1u);
    EXPECT_EQ(nettest::ReadFile(target), "kept");
    EXPECT_FALSE(ftptest::HasFileBeside(target));
    ::umount2(disk.c_str(), MNT_DETACH);
}

TEST_F(DropBoxActionTest, CancelWhileReceivingKeepsTheFileThatWasThere) {
    nettest::ScriptedServer server([](int fd, int) {
        while (nettest::ReadLine(fd).size() > 2) {
        }
        nettest::SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" +
                                 std::string(1000, 'x'));
        char byte;
        while (::recv(fd, &byte, 1, 0) > 0) {
        }
    });
    const std::string target = Local + "/cancel.zip";
    nettest::WriteFile(target, "the file that was there");
    std::uint32_t n = Queue("http", Host(server.Port()), "/cancel.zip", target);
    bool sawFile = false;
    // The Stop arrives while the progress report pumps.
    Link.OnStatusLine = [&](const std::string& line) {
        if (line.rfind("Transfering 1000 of 100000 bytes", 0) == 0) {
            // The body goes into a file beside the user's.
            sawFile = ftptest::HasFileBeside(target) &&
                      nettest::ReadFile(target) == "the file that was there";
            Job->CancelCurrentAction();
        }
    };
    EXPECT_EQ(Run(), 2);
    server.Join();
    EXPECT_TRUE(sawFile);
    EXPECT_EQ(nettest::ReadFile(target), "the file that was there");
    EXPECT_FALSE(ftptest::HasFileBeside(target));
    EXPECT_EQ(Action->GetStatusText(), "User cancelled...");
    EXPECT_TRUE(SawLine("Cancelling Action..."));
    // The entry keeps its place and its tries.
    EXPECT_EQ(Entry(n).Retries, 0u);
    EXPECT_EQ(Entry(n).Protocol, "http");
    EXPECT_EQ(Q::ReadHead().FirstNdx, 0u);
}

// A port nobody listens on and a host name that does not resolve are named
// in the log for what they are, as the FTP login and the wallpapers name
// them, not by the client's own numbers read as system errors.
TEST_F(DropBoxActionTest, ARefusedPortAndAnUnknownHostAreNamed) {
    // Only this name reaches the seam; a name under ".invalid" is never
    // looked up at all.
    winsock::SetHostResolver([](const std::string& name, std::vector<winsock::IN_ADDR>&) {
        return name == "unknown.quillan-test" ? winsock::WSAHOST_NOT_FOUND : winsock::WSANO_DATA;
    });
    const std::string notFound =
        "jaiaadlg(296) Winsock Error 11001 (WSAHOST_NOT_FOUND): The host was not found";
    struct Case {
        const char* Name;
        std::string Host;
        std::string LogLine;
    };
    const Case cases[] = {
        {"refused", Host(nettest::FreePort()), "jaiaadlg(296) Internet -- Cannot Connect"},
        {"a name the look-up does not know", "unknown.quillan-test", notFound},
        {"a name under .invalid", "nowhere.invalid:80", notFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        win32::RegDeleteKey(win32::HKEY_CLASSES_ROOT, Q::KeyPath().c_str());
        const std::string target = Local + "/named.zip";
        nettest::WriteFile(target, "the file that was there");
        const std::uint32_t n = Queue("http", c.Host, "/named.zip", target);
        const std::size_t logged = Env.Log().size();
        EXPECT_EQ(Run(), 1);
        EXPECT_TRUE(SawLine("Unable to connect to server..."));
        const std::string log = Env.Log().substr(logged);
        EXPECT_NE(log.find(c.LogLine), std::string::npos) << log;
        for (const char* wrong : {"Incorrect function.", "cannot find the path"})
            EXPECT_EQ(log.find(wrong), std::string::npos) << log;
        EXPECT_EQ(Action->GetStatusText(), "Successful...");
        EXPECT_EQ(Entry(n).Retries, 1u);
        EXPECT_EQ(nettest::ReadFile(target), "the file that was there");
    }
    winsock::SetHostResolver(nullptr);
}

TEST(ContentLength, ParsesOnlyAPlainNumber) {
    struct Case {
        const char* line;
        bool ok;
        std::int64_t length;
    } cases[] = {
        {"Content-length: 1234", true, 1234},
        {"Content-Length:1234", true, 1234},
        {"Content-Length: \t 7 ", true, 7},
        {"Content-Length: 0", true, 0},
        {"Content-Length: 5000000000", true, 5000000000LL},
        {"Content-Length:", false, 0},
        {"Content-Length: -5", false, 0},
        {"Content-Length: 12ab", false, 0},
        {"Content-Length: 99999999999999999999999", false, 0},
        {"Content-Length 12", false, 0},
    };
    for (const Case& c : cases) {
        std::int64_t length = -1;
        EXPECT_EQ(ParseContentLength(c.line, length), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(length, c.length) << c.line;
        }
    }
}

TEST(StatusLine, CodeIsThreeDigitsAfterTheVersion) {
    struct Case {
        const char* line;
        int code;
    } cases[] = {
        {"HTTP/1.0 200 OK", 200},
        {"HTTP/1.1 404 Not Found", 404},
        {"HTTP/1.1  \t301", 301},
        {"HTTP/10.25 599 odd", 599},
        {"HTTP/1.1 2147483648 OK", 0},
        {"HTTP/1.1 -200 OK", 0},
        {"HTTP/1.1 20 OK", 0},
        {"HTTP/1.1 2000", 0},
        {"HTTP/1.1200 OK", 0},
        {"HTTP/99999999999999999999.1 200 OK", 200},
        {"HTTP/1 200 OK", 0},
        {"http/1.1 200 OK", 0},
        {"ICY 200 OK", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseStatusCode(c.line), c.code) << (c.line ? c.line : "(null)");
}

}  // namespace
