// The FTP client against small scripted servers, for replies and faults that a
// real server does not show.
#include "netclient/ftp_client.h"
#include "tests/netclient/test_servers.h"
#include "tests/support/separate_process.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

using nettest::ReadLine;
using nettest::ScriptedServer;
using nettest::SendAll;

// A scripted FTP server: a greeting, canned replies, and handlers for the
// commands a test cares about. Every command line is recorded.
struct FtpScript {
    // Sent on connect; an empty greeting sends nothing and goes straight to reading commands.
    std::string greeting = "220 ready\r\n";
    // Canned replies by verb, used when the verb has no handler; any other verb gets 500.
    std::map<std::string, std::string> replies = {
        {"USER", "331 password\r\n"}, {"PASS", "230 in\r\n"}, {"TYPE", "200 ok\r\n"},
        {"MODE", "200 ok\r\n"},       {"STRU", "200 ok\r\n"}, {"NOOP", "200 ok\r\n"},
        {"PORT", "200 ok\r\n"},       {"ACCT", "230 in\r\n"},
    };
    // Handlers take precedence over replies and write their own reply, or none.
    std::map<std::string, std::function<void(int fd, const std::string& line)>> handlers;
    // Every received line, CR LF included. It is guarded by lock because Serve runs on the
    // server's thread while the test reads the record.
    std::vector<std::string> commands;
    std::mutex lock;
    // Port from the latest PORT command, for handlers that open the data connection.
    int dataPort = 0;

    // Runs one control connection: the greeting, then one line at a time until the peer closes or
    // sends Quit.
    void Serve(int fd) {
        if (!greeting.empty() && !SendAll(fd, greeting))
            return;
        for (;;) {
            std::string line = ReadLine(fd);
            // An empty read means the peer closed or the read failed, and ends the session.
            if (line.empty())
                return;
            // The verb is the text before the first blank or CR, so "NOOP\r\n" gives "NOOP" and
            // "PORT 127,0,0,1,125,0" gives "PORT".
            std::string verb = line.substr(0, line.find_first_of(" \r"));
            {
                std::lock_guard g(lock);
                commands.push_back(line);
            }
            // Quit is recorded but not answered.
            if (verb == "Quit")
                return;
            if (verb == "PORT") {
                int h[4], p[2];
                // Parses the six fields after "PORT "; the last two are the port's high and low
                // bytes, so "125,0" gives 125 * 256 = 32000.
                std::sscanf(line.c_str() + 5, "%d,%d,%d,%d,%d,%d", &h[0], &h[1], &h[2], &h[3],
                            &p[0], &p[1]);
                dataPort = p[0] * 256 + p[1];
            }
            if (auto h = handlers.find(verb); h != handlers.end()) {
                h->second(fd, line);
            } else if (auto r = replies.find(verb); r != replies.end()) {
                SendAll(fd, r->second);
            } else {
                SendAll(fd, "500 unknown\r\n");
            }
        }
    }
    std::vector<std::string> Commands() {
        std::lock_guard g(lock);
        return commands;
    }
    // Whether any recorded line starts with prefix; rfind at position 0 is a starts-with check.
    bool Sent(const std::string& prefix) {
        for (const std::string& c : Commands())
            if (c.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
};

// Opens the data connection to the client's announced port and sends bytes.
void SendData(FtpScript& script, int fd, const std::string& bytes,
              const char* final = "226 ok\r\n") {
    // A 150 preliminary reply, then the bytes on a new data connection whose close ends them, then
    // the final reply, 226 unless the caller gives another.
    SendAll(fd, "150 opening\r\n");
    int data = nettest::ConnectTo(script.dataPort);
    SendAll(data, bytes);
    ::close(data);
    SendAll(fd, final);
}

struct ScriptedFtp {
    FtpScript script;
    std::unique_ptr<ScriptedServer> server;
    QL_FTPClient client;
    // Each accepted connection is served by the script, with connections passed to ScriptedServer
    // as given; the client is pointed at the server's port before any Connect.
    void Start(int connections = 1) {
        server = std::make_unique<ScriptedServer>([this](int fd, int) { script.Serve(fd); },
                                                  connections);
        client.SetControlPort(server->Port());
    }
    // The account is given so that a server which asks for one with 332 gets ACCT.
    int Login() { return client.Connect("127.0.0.1", "user", "secret", "acct"); }
};

TEST(FtpScripted, MultiLineGreetingIsOneReply) {
    ScriptedFtp ftp;
    ftp.script.greeting = "220-Welcome\r\n220-second\r\nthird line\r\n220 end\r\n";
    ftp.Start();
    ASSERT_EQ(ftp.Login(), 0);
    // The later single-line replies leave the list of the greeting alone.
    char line[64];
    ASSERT_EQ(ftp.client.GetReplyLine(0, line, sizeof line), 0);
    EXPECT_STREQ(line, "220-Welcome");
    EXPECT_STREQ(ftp.client.GetReplyLineText(2), "third line");
    EXPECT_STREQ(ftp.client.GetReplyLineText(3), "220 end");
    // One past the last line returns 1, and its text reads as empty.
    EXPECT_EQ(ftp.client.GetReplyLine(4, line, sizeof line), 1);
    EXPECT_STREQ(ftp.client.GetReplyLineText(4), "");
}

// A peer that never ends its line holds the client one receive time-out at
// most, for the greeting, a reply and a listing alike.
TEST(FtpScripted, TricklingPeerEndsAtTheReceiveTimeOut) {
    using namespace std::chrono;
    struct Case {
        const char* name;
        std::function<void(ScriptedFtp&)> script;
        std::function<int(ScriptedFtp&)> run;
        int result;
    } cases[] = {
        {"greeting", [](ScriptedFtp& f) { f.script.greeting = ""; },
         [](ScriptedFtp& f) { return f.Login(); }, 3},
        {"reply",
         [](ScriptedFtp& f) {
             // The USER reply is trickled with no line end, so Login waits on a reply.
             f.script.handlers["USER"] = [](int fd, const std::string&) {
                 nettest::Trickle(fd, "331 more");
             };
         },
         [](ScriptedFtp& f) { return f.Login(); }, 5},
        {"listing",
         [](ScriptedFtp& f) {
             // The listing line never ends, so it is the data read that must time out.
             f.script.handlers["LIST"] = [&f](int fd, const std::string&) {
                 SendAll(fd, "150 opening\r\n");
                 int data = nettest::ConnectTo(f.script.dataPort);
                 nettest::Trickle(data, "-rw-r--r-- 1 u g 1 Jan 1 2001 name");
                 ::close(data);
                 SendAll(fd, "226 ok\r\n");
             };
         },
         [](ScriptedFtp& f) {
             if (f.Login() != 0)
                 return -1;
             return f.client.GetDirInfo("name");
         },
         4},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFtp ftp;
        c.script(ftp);
        // This case swaps in a server that trickles a greeting instead of running Serve, so the
        // empty greeting its script function set goes unused.
        if (std::string(c.name) == "greeting") {
            ftp.server = std::make_unique<ScriptedServer>(
                [](int fd, int) { nettest::Trickle(fd, "220 hello"); });
            ftp.client.SetControlPort(ftp.server->Port());
        } else {
            ftp.Start();
        }
        // One second each, against the thirty-second guard below; the result tells which stage
        // timed out: 3 for the greeting, 5 for a reply, 4 for the listing.
        ftp.client.SetTimeOuts(1000, 1000);
        const auto start = steady_clock::now();
        EXPECT_EQ(c.run(ftp), c.result);
        // A hang guard, thirty times the time-out; the peers trickle for
        // minutes, so the result shows the time-out held.
        EXPECT_LT(steady_clock::now() - start, seconds(30));
        ftp.client.Close();
    }
}

TEST(FtpScripted, BrokenGreetingsFailTheLogin) {
    struct Case {
        const char* greeting;
        int result;
    } cases[] = {
        {"hello there\r\n", 3},  // not a code: a missing reply
        {"22\r\n", 3},
        {"421 busy\r\n", 4},
        {"", 3},  // closes at once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.greeting);
        ScriptedFtp ftp;
        ftp.script.greeting = c.greeting;
        ftp.server = std::make_unique<ScriptedServer>(
            [&](int fd, int) {
                // With an empty greeting the server closes without a word, which Login reports
                // with 3, as it does a greeting that is no code; a 421 greeting gives 4.
                if (*c.greeting)
                    ftp.script.Serve(fd);
            },
            1);
        ftp.client.SetControlPort(ftp.server->Port());
        EXPECT_EQ(ftp.Login(), c.result);
    }
}

TEST(FtpScripted, LoginSendsPasswordAndAccountOnlyWhenAsked) {
    struct Case {
        const char* userReply;
        const char* passReply;
        bool pass;
        bool acct;
    } cases[] = {
        {"230 no password needed\r\n", "", false, false},
        {"331 password\r\n", "230 in\r\n", true, false},
        {"331 password\r\n", "332 account\r\n", true, true},
    };
    for (const Case& c : cases) {
        ScriptedFtp ftp;
        // 230 to USER ends login without PASS; 331 asks for PASS; 332 in answer to PASS asks for
        // ACCT.
        ftp.script.replies["USER"] = c.userReply;
        ftp.script.replies["PASS"] = c.passReply;
        ftp.Start();
        ASSERT_EQ(ftp.Login(), 0);
        ftp.client.Close();
        // Close sends Quit, and the server is joined before the record is read, so that line and
        // every earlier one are there.
        ftp.server->Join();
        EXPECT_EQ(ftp.script.Sent("PASS secret\r\n"), c.pass);
        EXPECT_EQ(ftp.script.Sent("ACCT acct\r\n"), c.acct);
        // Every login sets type A, mode S and structure F, whichever way the password went.
        EXPECT_TRUE(ftp.script.Sent("TYPE A\r\n"));
        EXPECT_TRUE(ftp.script.Sent("MODE S\r\n"));
        EXPECT_TRUE(ftp.script.Sent("STRU F\r\n"));
        EXPECT_TRUE(ftp.script.Sent("Quit\r\n"));
    }
}

TEST(FtpScripted, OverlongReplyLineIsConsumedWhole) {
    ScriptedFtp ftp;
    // A reply line of over 20,000 characters; the NOOP below gets its own reply only if the client
    // read all of this line.
    ftp.script.replies["USER"] = "331 " + std::string(20000, 'x') + "\r\n";
    ftp.script.replies["NOOP"] = "200 still in step\r\n";
    ftp.Start();
    ASSERT_EQ(ftp.Login(), 0);
    EXPECT_TRUE(ftp.script.Sent("PASS secret"));
    EXPECT_EQ(ftp.client.NoOp(), 0);
}

TEST(FtpScripted, ShortReplyLineGivesEmptyText) {
    ScriptedFtp ftp;
    int calls = 0;
    ftp.script.handlers["PWD"] = [&](int fd, const std::string&) {
        // The first PWD reply is the bare code "257", and the second has text after it.
        SendAll(fd, calls++ == 0 ? "257\r\n" : "257 \"/home/x\" is here\r\n");
    };
    ftp.Start();
    ASSERT_EQ(ftp.Login(), 0);
    char text[32] = "unchanged";
    EXPECT_EQ(ftp.client.GetCurDir(text, sizeof text), 0);
    // A reply with no text gives an empty string rather than leaving the buffer as it was.
    EXPECT_STREQ(text, "");
    EXPECT_EQ(ftp.client.GetCurDir(text, sizeof text), 0);
    EXPECT_STREQ(text, "\"/home/x\" is here");
}

TEST(FtpScripted, CrLfSplitAcrossReadsEndsTheLine) {
    ScriptedFtp ftp;
    ftp.script.greeting = "";
    ftp.server = std::make_unique<ScriptedServer>(
        [&](int fd, int) {
            // CR and LF arrive in separate reads 100 ms apart.
            SendAll(fd, "220 hello\r");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            SendAll(fd, "\n");
            ftp.script.Serve(fd);
        },
        1);
    ftp.client.SetControlPort(ftp.server->Port());
    // A reader that missed the split pair would wait for the time-out here,
    // two minutes; the usual login takes a tenth of a second.
    ftp.client.SetTimeOuts(120000, 120000);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ftp.Login(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(ftp.client.NoOp(), 0);
}

// Replies that come in one piece are taken one at a time and in order: none
// is lost with the rest of a read, none answers a later command.
TEST(FtpScripted, RepliesArrivingTogetherAreTakenInTurn) {
    ScriptedFtp ftp;
    // The greeting already carries the 331 reply to USER, and the PASS handler sends the replies
    // for PASS, TYPE, MODE (two lines) and STRU in one go, so those handlers send nothing; each
    // reply must still be matched to its own command.
    ftp.script.greeting = "220-Welcome\r\n220 end\r\n331 password\r\n";
    ftp.script.handlers["USER"] = [](int, const std::string&) {};
    ftp.script.handlers["PASS"] = [](int fd, const std::string&) {
        SendAll(fd, "230 in\r\n200 A\r\n200-S\r\n200 S\r\n200 F\r\n");
    };
    for (const char* verb : {"TYPE", "MODE", "STRU"})
        ftp.script.handlers[verb] = [](int, const std::string&) {};
    ftp.script.replies["PWD"] = "257 \"/here\"\r\n";
    ftp.Start();
    // A reply left behind would be waited for until the time-out, two minutes.
    ftp.client.SetTimeOuts(120000, 120000);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ftp.Login(), 0);
    char text[32] = {};
    EXPECT_EQ(ftp.client.GetCurDir(text, sizeof text), 0);
    EXPECT_STREQ(text, "\"/here\"");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_STREQ(ftp.client.GetReplyLineText(1), "200 S");
}

TEST(FtpScripted, CloseInsideAReplyEndsIt) {
    ScriptedFtp ftp;
    ftp.server = std::make_unique<ScriptedServer>(
        [](int fd, int) { SendAll(fd, "220-first of many\r\n220-second\r\n"); }, 1);
    ftp.client.SetControlPort(ftp.server->Port());
    EXPECT_EQ(ftp.Login(), 5);
}

// A server that never greets, and holds the connection until released: the
// wait for the greeting ends by the receive time-out, not by a close.
TEST(FtpScripted, SilentServerTimesOut) {
    std::promise<void> done;
    auto finished = done.get_future();
    // The handler blocks until the test releases it, so the connection stays open and only the
    // time-out can end the wait.
    ScriptedServer server([&](int, int) { finished.wait(); }, 1);
    QL_FTPClient client;
    client.SetControlPort(server.Port());
    client.SetTimeOuts(300, 300);
    winsock::WSASetLastError(0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Connect("127.0.0.1", "u", "p"), 3);
    // The time-out shows through WSAGetLastError as WSAETIMEDOUT.
    EXPECT_EQ(winsock::WSAGetLastError(), winsock::WSAETIMEDOUT);
    // A hang guard far above the 300 ms, yet below the 30 s that a client
    // which dropped the time-out it was given would wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // Released so the server thread can finish.
    done.set_value();
}

TEST(FtpScripted, RefusedConnection) {
    QL_FTPClient client;
    // A port with no listener, so the connection is refused and Connect returns 2.
    client.SetControlPort(nettest::FreePort());
    EXPECT_EQ(client.Connect("127.0.0.1", "u", "p"), 2);
    // The failed attempt does not block the next one.
    ScriptedFtp ftp;
    ftp.Start();
    client.SetControlPort(ftp.server->Port());
    EXPECT_EQ(client.Connect("127.0.0.1", "user", "secret"), 0);
    client.Close();
}

// Its ports are fixed, and a copy of the tests beside this one may hold
// them: the client runs in a network of its own, where only it binds.
void OwnLoopbackNetwork() {
    // In a new network namespace the loopback interface starts down; these calls set its IFF_UP
    // flag.
    ASSERT_EQ(::unshare(CLONE_NEWNET), 0);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq lo{};
    std::snprintf(lo.ifr_name, sizeof lo.ifr_name, "lo");
    ASSERT_EQ(::ioctl(fd, SIOCGIFFLAGS, &lo), 0);
    lo.ifr_flags |= IFF_UP;
    ASSERT_EQ(::ioctl(fd, SIOCSIFFLAGS, &lo), 0);
    ::close(fd);
}

TEST(FtpScripted, PortAnnouncesTheControlAddressAndWrapsAfter32000) {
    // unshare(CLONE_NEWNET) needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "a network of its own needs root";
    // Runs in a process of its own, so the namespace change and the resolver hook do not reach the
    // other tests.
    testenv::InSeparateProcess([] {
        OwnLoopbackNetwork();
        if (::testing::Test::HasFatalFailure())
            return;
        ScriptedFtp ftp;
        ftp.script.handlers["LIST"] = [&](int fd, const std::string&) {
            SendData(ftp.script, fd, "-rw-r--r-- 1 u g 3 Jan 01 1999 a\r\n");
        };
        // The machine's own name may resolve elsewhere (127.0.1.1 on Debian): never used.
        winsock::SetHostResolver([](const std::string&, std::vector<winsock::IN_ADDR>& out) {
            winsock::IN_ADDR a{};
            a.s_addr = winsock::inet_addr("10.9.9.9");
            out.push_back(a);
            return 0;
        });
        ftp.Start();
        ASSERT_EQ(ftp.Login(), 0);
        // Data ports start at 32000; the two listings use 32000 and then 10000.
        ftp.client.SetDataPort(32000);
        ASSERT_EQ(ftp.client.GetDirInfo(nullptr), 0);
        ASSERT_EQ(ftp.client.GetDirInfo(nullptr), 0);
        std::vector<std::string> ports;
        for (const std::string& c : ftp.script.Commands())
            if (c.rfind("PORT", 0) == 0)
                ports.push_back(c);
        ASSERT_EQ(ports.size(), 2u);
        EXPECT_EQ(ports[0], "PORT 127,0,0,1,125,0\r\n");
        // 39 * 256 + 16 = 10000: after 32000 the port wraps round to 10000.
        EXPECT_EQ(ports[1], "PORT 127,0,0,1,39,16\r\n");
        EXPECT_TRUE(ftp.script.Sent("LIST\r\n"));
        winsock::SetHostResolver(nullptr);
    });
}

TEST(FtpScripted, LongArgumentsAreSentWhole) {
    ScriptedFtp ftp;
    ftp.script.replies["DELE"] = "250 gone\r\n";
    ftp.Start();
    ASSERT_EQ(ftp.Login(), 0);
    // Over 2000 characters, with a slash and blanks, sent as one argument.
    std::string name = "dir/" + std::string(2000, 'n') + " with blanks.txt";
    EXPECT_EQ(ftp.client.DeleteFile(name), 0);
    EXPECT_TRUE(ftp.script.Sent("DELE " + name + "\r\n"));
}

TEST(FtpScripted, PassiveModeConnectsToTheControlPeer) {
    ScriptedFtp ftp;
    int listener = -1;
    ftp.script.handlers["PASV"] = [&](int fd, const std::string&) {
        int port = nettest::FreePort();
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(uint16_t(port));
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&in), sizeof in);
        ::listen(listener, 1);
        // The announced address is somewhere else entirely.
        SendAll(fd, "227 Entering Passive Mode (10,1,2,3," + std::to_string(port / 256) + "," +
                        std::to_string(port % 256) + ")\r\n");
    };
    ftp.script.handlers["RETR"] = [&](int fd, const std::string&) {
        SendAll(fd, "150 opening\r\n");
        // Accepts only here, after the 150 reply, on the listener the PASV handler made.
        int data = ::accept(listener, nullptr, nullptr);
        SendAll(data, "passive bytes");
        ::close(data);
        ::close(listener);
        SendAll(fd, "226 ok\r\n");
    };
    ftp.Start();
    ASSERT_EQ(ftp.Login(), 0);
    ftp.client.SetPassiveMode(1);
    std::string local = testenv::TempPath("passive");
    // Succeeds only if the client connected to the control peer's address on the announced port,
    // since nothing listens at 10.1.2.3.
    EXPECT_EQ(ftp.client.ReceiveFile("f", local), 0);
    EXPECT_EQ(nettest::ReadFile(local), "passive bytes");
}

TEST(FtpScripted, DataConnectionFromAnotherAddressIsRefused) {
    ScriptedFtp ftp;
    bool strangerClosed = false;
    ftp.script.handlers["RETR"] = [&](int fd, const std::string&) {
        SendAll(fd, "150 opening\r\n");
        int stranger = nettest::ConnectTo(ftp.script.dataPort, "127.0.0.2");
        if (stranger >= 0) {
            // A five-second receive limit keeps a stranger left open from hanging the test; recv
            // returning 0 means the client closed it.
            timeval tv{5, 0};
            ::setsockopt(stranger, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            char c;
            strangerClosed = ::recv(stranger, &c, 1, 0) == 0;
            ::close(stranger);
        }
        int data = nettest::ConnectTo(ftp.script.dataPort);
        SendAll(data, "the real data");
        ::close(data);
        SendAll(fd, "226 ok\r\n");
    };
    ftp.Start();
    ASSERT_EQ(ftp.Login(), 0);
    std::string local = testenv::TempPath("real");
    EXPECT_EQ(ftp.client.ReceiveFile("file", local), 0);
    EXPECT_EQ(nettest::ReadFile(local), "the real data");
    EXPECT_TRUE(strangerClosed);
}

TEST(FtpScripted, TransferFaults) {
    ScriptedFtp ftp;
    ftp.script.handlers["RETR"] = [&](int fd, const std::string& line) {
        // The file name picks the fault: "cut" sends 1000 bytes and then 426; "refused" gets 550
        // at once; any other name gets 150 and no data connection.
        if (line.find("cut") != std::string::npos)
            SendData(ftp.script, fd, std::string(1000, 'a'), "426 connection lost\r\n");
        else if (line.find("refused") != std::string::npos)
            SendAll(fd, "550 no such file\r\n");
        else
            SendAll(fd, "150 but no connection follows\r\n");
    };
    ftp.script.replies["STOR"] = "553 not allowed\r\n";
    ftp.Start();
    ASSERT_EQ(ftp.Login(), 0);
    std::string local = testenv::TempPath("fault");
    // 5 for a transfer cut after data, 3 for a refusal before it, 4 when ReceiveFileStart sees 150
    // but no connection, and 3 for 553 to STOR; the NOOP shows the control connection stayed in
    // step.
    EXPECT_EQ(ftp.client.ReceiveFile("cut", local), 5);
    EXPECT_EQ(ftp.client.ReceiveFile("refused", local), 3);
    EXPECT_EQ(ftp.client.ReceiveFileStart("never"), 4);
    nettest::WriteFile(local, "x");
    EXPECT_EQ(ftp.client.SendFile(local, "target"), 3);
    EXPECT_EQ(ftp.client.NoOp(), 0);
}

TEST(FtpScripted, ReceiveFileBlockBeforeTheDataArrives) {
    ScriptedFtp ftp;
    std::promise<void> go;
    auto released = go.get_future();
    // The data connection opens at once, but the bytes wait until go is set, so the first block
    // calls find nothing to read.
    ftp.script.handlers["RETR"] = [&](int fd, const std::string&) {
        SendAll(fd, "150 opening\r\n");
        int data = nettest::ConnectTo(ftp.script.dataPort);
        released.wait();
        SendAll(data, "payload");
        ::close(data);
        SendAll(fd, "226 ok\r\n");
    };
    ftp.Start();
    ASSERT_EQ(ftp.Login(), 0);
    std::string local = testenv::TempPath("blocks");
    nettest::WriteFile(local, "old content");
    ASSERT_EQ(ftp.client.ReceiveFileStart("f"), 0);
    long count = 0;
    // A count of 0 going in creates the file empty; with no data yet the call returns 3 and a
    // count of 0.
    EXPECT_EQ(ftp.client.ReceiveFileBlock(local, &count), 3);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(nettest::ReadFile(local), "");  // the first block creates the file
    nettest::WriteFile(local, "kept");
    count = 1;
    // A non-zero count going in appends, so "kept" survives.
    EXPECT_EQ(ftp.client.ReceiveFileBlock(local, &count), 3);
    EXPECT_EQ(nettest::ReadFile(local), "kept");  // later blocks append
    go.set_value();
    int rc;
    long total = 0;
    // 3 means more may come; each call adds its byte count, and the 7 bytes of "payload" must
    // arrive in all before 0 ends the loop.
    do {
        count = 1;
        rc = ftp.client.ReceiveFileBlock(local, &count);
        total += count;
    } while (rc == 3);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(total, 7);
    EXPECT_EQ(ftp.client.ReceiveFileEnd(), 0);
    EXPECT_EQ(nettest::ReadFile(local), "keptpayload");
}

TEST(FtpScripted, SettingsOutsideTheirRangeSendNothing) {
    ScriptedFtp ftp;
    ftp.Start();
    ASSERT_EQ(ftp.Login(), 0);
    size_t before = ftp.script.Commands().size();
    // Each out-of-range value returns 1 and sends nothing, so only the NOOP adds to the record.
    EXPECT_EQ(ftp.client.SetTransferType(2), 1);
    EXPECT_EQ(ftp.client.SetTransferMode(3), 1);
    EXPECT_EQ(ftp.client.SetTransferStructure(3), 1);
    EXPECT_EQ(ftp.client.SetTransferMode(-1), 1);
    EXPECT_EQ(ftp.client.NoOp(), 0);
    EXPECT_EQ(ftp.script.Commands().size(), before + 1);
}

TEST(FtpScripted, MultiLineReplyIsCapped) {
    ScriptedFtp ftp;
    std::string greeting = "220-start\r\n";
    // A greeting of 12,002 lines; Login's result is not checked here, only what the reply list
    // kept.
    for (int i = 0; i < 12000; ++i)
        greeting += "line\r\n";
    greeting += "220 end\r\n";
    ftp.script.greeting = greeting;
    ftp.Start();
    ftp.Login();
    char line[16];
    // Indexes 0 to 9999 are kept and 10000 is past the end, so at most 10,000 lines are held.
    EXPECT_EQ(ftp.client.GetReplyLine(9999, line, sizeof line), 0);
    EXPECT_EQ(ftp.client.GetReplyLine(10000, line, sizeof line), 1);
}

TEST(FtpListing, ParsesUnixLines) {
    std::tm now{};
    // Noon on 15 June 2026, local time, with tm_isdst -1 so that mktime decides summer time; t is
    // the present that year-less dates are judged against.
    now.tm_year = 2026 - 1900;
    now.tm_mon = 5;  // June
    now.tm_mday = 15;
    now.tm_hour = 12;
    now.tm_isdst = -1;
    long long t = (long long)std::mktime(&now);
    struct Case {
        const char* line;
        const char* name;
        long size;
        int day, month, year, hour, minute, isDirectory;
    } cases[] = {
        {"drwxr-xr-x   2 user  group      4096 Mar  3  1997 sub", "sub", 4096, 3, 3, 1997, 12, 0,
         1},
        {" -rw-r--r-- 1 u g 12345 jun 10 12:30 my file.txt", "my file.txt", 12345, 10, 6, 2026, 12,
         30, 0},
        {"lrwxrwxrwx 1 u g 7 Jan 01 2020 link name -> target file", "link name", 7, 1, 1, 2020, 12,
         0, 0},
        {"-rw-r--r-- 1 u g 9 Dec 24 10:00 xmas", "xmas", 9, 24, 12, 2025, 10, 0, 0},
        {"-rw-r--r-- 1 u g 9 Jun 16 11:00 tomorrow", "tomorrow", 9, 16, 6, 2026, 11, 0, 0},
        {"total 12", "", 0, 1, 1, 0, 12, 0, 0},
        {"-rw-r--r-- 1 u g 1 Foo 2 2001 odd", "odd", 1, 2, 1, 2001, 12, 0, 0},
        // A field out of range makes the time unknown: year 0.
        {"-rw-r--r-- 1 u g 1 Jan 2 -2147483648 low", "low", 1, 1, 1, 0, 12, 0, 0},
        {"-rw-r--r-- 1 u g 1 Jan 2 99999999 high", "high", 1, 1, 1, 0, 12, 0, 0},
        {"-rw-r--r-- 1 u g 1 Jan 2147483647 2001 day", "day", 1, 1, 1, 0, 12, 0, 0},
        {"-rw-r--r-- 1 u g 1 Jan 99999999999999999999 2001 huge", "huge", 1, 1, 1, 0, 12, 0, 0},
        {"-rw-r--r-- 1 u g 1 Jan 3 25:00 late", "late", 1, 1, 1, 0, 12, 0, 0},
        {"-rw-r--r-- 1 u g 1 Jan 3 12:99999999999 late", "late", 1, 1, 1, 0, 12, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Defaults are day 1, month 1, year 0, hour 12, minute 0. A year-less date takes the year
        // that puts it near t: "jun 10 12:30" is 2026 and "Dec 24 10:00" is 2025, yet "Jun 16
        // 11:00", a day ahead, is still 2026. A name may hold blanks and stops before " -> ";
        // "total 12" gives no name, and an unknown month reads as 1 while the day and year stand.
        FTPDirEntry e = QL_FTPClient::ParseListLine(c.line, t);
        EXPECT_STREQ(e.name, c.name);
        EXPECT_EQ(e.size, c.size);
        EXPECT_EQ(e.day, c.day);
        EXPECT_EQ(e.month, c.month);
        EXPECT_EQ(e.year, c.year);
        EXPECT_EQ(e.hour, c.hour);
        EXPECT_EQ(e.minute, c.minute);
        EXPECT_EQ(e.isDirectory, c.isDirectory);
    }
    // A name past 255 characters is dropped rather than cut, and so is one
    // holding a NUL, which would name another file.
    std::string longName = "-rw-r--r-- 1 u g 1 Jan 1 2001 " + std::string(300, 'n');
    // 300 characters, past the 255 limit, so the name comes back empty.
    EXPECT_STREQ(QL_FTPClient::ParseListLine(longName, t).name, "");
    // The length is given so the NUL stays in the string; a NUL after the day field, outside the
    // name, empties the name as well.
    EXPECT_STREQ(QL_FTPClient::ParseListLine(std::string("-rw-r--r-- 1 u g 1 Jan 1 2001 a\0b", 32), t).name,
                 "");
    EXPECT_STREQ(QL_FTPClient::ParseListLine(std::string("-rw-r--r-- 1 u g 1 Jan 1\0 2001 ab", 33), t).name,
                 "");
}

// Peak resident memory since the last reset, in KiB (-1 when unknown).
long PeakResidentKiB() {
    // VmHWM is the kernel's peak resident size; the result stays -1 when the file or that line is
    // missing.
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    std::fclose(status);
    return kib;
}

// A listing past the limit (8 MiB here) fails with 5 and keeps nothing; the
// memory it took stays a fraction of what the server sent, and the control
// connection goes on.
TEST(FtpScripted, HugeListingEndsAtTheLimit) {
    // The limit is set before the client is built and restored right after it, so this client gets
    // 8 MiB while any later client has the previous limit.
    const std::size_t previous = QL_FTPClient::SetListingLimit(std::size_t(8) << 20);
    ScriptedFtp ftp;
    QL_FTPClient::SetListingLimit(previous);
    std::size_t sentBytes = 0;
    ftp.script.handlers["LIST"] = [&](int fd, const std::string&) {
        SendAll(fd, "150 here it comes\r\n");
        int data = nettest::ConnectTo(ftp.script.dataPort);
        std::string chunk;
        // Chunks of 16,384 lines go out until 96 MiB have been sent or a send fails once the
        // client stops reading.
        for (int i = 0; sentBytes < (std::size_t(96) << 20); ++i) {
            chunk.clear();
            for (int j = 0; j < 16384; ++j)
                chunk += "-rw-r--r--   1 ftp ftp    4096 Mar 04  2021 file" +
                         std::to_string(i * 16384 + j) + "\r\n";
            if (!SendAll(data, chunk))
                break;
            sentBytes += chunk.size();
        }
        ::close(data);
        // Sent after the data connection closes; the NOOP later checks that this reply left the
        // control connection in step.
        SendAll(fd, "426 transfer cut\r\n");
    };
    ftp.Start();
    ASSERT_EQ(ftp.Login(), 0);
    // Writing 5 to clear_refs resets the peak resident size, so VmHWM from here on reflects this
    // listing.
    std::FILE* reset = std::fopen("/proc/self/clear_refs", "w");
    const bool canReset = reset && std::fputs("5", reset) >= 0;
    if (reset)
        std::fclose(reset);
    const long before = PeakResidentKiB();
    // 5, with nothing from the cut listing kept in the count.
    EXPECT_EQ(ftp.client.GetDirInfo(), 5);
    const long after = PeakResidentKiB();
    EXPECT_EQ(ftp.client.GetDirInfoCount(), 0);
    EXPECT_EQ(ftp.client.NoOp(), 0) << "the control connection is still in step";
    EXPECT_LT(sentBytes, std::size_t(96) << 20) << "the client stopped reading at the limit";
    // AddressSanitizer keeps freed memory in quarantine: the bound holds for
    // the program, not for that build.
#if defined(__SANITIZE_ADDRESS__)
    const bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    const bool sanitized = true;
#else
    const bool sanitized = false;
#endif
#else
    const bool sanitized = false;
#endif
    // Growth must stay under 48 MiB (48 * 1024 KiB) while the server offered up to 96 MiB; it is
    // checked only when the peak could be reset and read and no sanitizer quarantine inflates it.
    if (!sanitized && canReset && before > 0 && after > 0) {
        EXPECT_LT(after - before, 48L * 1024) << "KiB taken beyond the start";
    }
}

// MDTM gives the server's time in UTC; refusals and odd answers are told apart.
TEST(FtpScripted, ModificationTimeFromMdtm) {
    struct Case {
        const char* Reply;
        int Result;
        std::time_t Time;
    };
    // 20260315123456 is 15 March 2026 12:34:56 UTC: 20,527 days since 1970 times 86,400, plus
    // 45,296 seconds, gives 1773578096. A fraction after a dot is ignored. A time that is short,
    // dashed, out of range or followed by other characters gives 3, 550 gives 2, 500 and 502 give
    // 4, and when is -1 after each failure.
    const Case cases[] = {
        {"213 20260315123456\r\n", 0, 1773578096},
        {"213 20260315123456.789\r\n", 0, 1773578096},
        {"213 19700101000000\r\n", 0, 0},
        {"213 2026031512345\r\n", 3, -1},
        {"213 2026-03-15 12:34\r\n", 3, -1},
        {"213 20261315123456\r\n", 3, -1},
        {"213 20260315123456x\r\n", 3, -1},
        {"550 not a plain file\r\n", 2, -1},
        {"500 unknown command\r\n", 4, -1},
        {"502 not implemented\r\n", 4, -1},
    };
    ScriptedFtp ftp;
    std::size_t next = 0;
    ftp.script.handlers["MDTM"] = [&](int fd, const std::string&) {
        // Replies are handed out in case order, one per MDTM, matching the loop below.
        SendAll(fd, cases[next++ % std::size(cases)].Reply);
    };
    ftp.Start();
    ASSERT_EQ(ftp.Login(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Reply);
        std::time_t when = -1;
        EXPECT_EQ(ftp.client.GetModTime("file.txt", &when), c.Result);
        EXPECT_EQ(when, c.Time);
    }
    EXPECT_TRUE(ftp.script.Sent("MDTM file.txt"));
    // A name holding CR LF returns 2, and the DELE inside it never reaches the server.
    EXPECT_EQ(ftp.client.GetModTime("two\r\nDELE x", nullptr), 2);
    EXPECT_FALSE(ftp.script.Sent("DELE"));
}

}  // namespace
