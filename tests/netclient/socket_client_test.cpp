/*
 * Runs CUT_WSClient against in-process ScriptedServer peers: each test gives the server a callback
 * that runs on the accepted socket, connects the client to the server's loopback port, then checks
 * return codes, bytes received and files written. The tests cover line reading across split reads,
 * CRLF stripping and token splitting, file transfers and their status callbacks, the length rules
 * of sends, connection states and receive time-outs, name lookup through a replaceable resolver,
 * and the string and tag lists. Data written on a server thread is read only after that thread is
 * joined.
 */
#include "netclient/socket_client.h"

#include "tests/netclient/test_servers.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using nettest::ScriptedServer;
using nettest::SendAll;

// A client connected to a scripted server that sends bytes with pauses between
// the pieces, then closes (or waits until released).
struct Feed {
    // Members are destroyed in reverse order, so the client is closed before the server object
    // goes away.
    std::unique_ptr<ScriptedServer> server;
    CUT_WSClient client;
    explicit Feed(std::vector<std::string> pieces, std::shared_future<void> hold = {}) {
        server = std::make_unique<ScriptedServer>(
            [pieces, hold](int fd, int) {
                for (const std::string& p : pieces) {
                    SendAll(fd, p);
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                // A default-constructed shared_future is not valid, so without a hold the server
                // closes right after its last piece.
                if (hold.valid())
                    hold.wait();
            },
            1);
        EXPECT_EQ(client.Connect(server->Port(), "127.0.0.1"), 0);
    }
};

TEST(WSClient, ReceiveLineTakesOneLineAtATime) {
    Feed feed({"first\r\nsecond\r\n"});
    char line[64];
    // With room for only the terminator, nothing is read and the data stays in place: the next
    // call still returns the whole first line.
    EXPECT_EQ(feed.client.ReceiveLine(line, 1), 0);
    // The returned count includes the CRLF: "first\r\n" is 7 bytes.
    EXPECT_EQ(feed.client.ReceiveLine(line, sizeof line, 5), 7);
    EXPECT_STREQ(line, "first\r\n");
    EXPECT_TRUE(feed.client.IsDataWaiting());
    EXPECT_EQ(feed.client.ReceiveLine(line, sizeof line, 5), 8);
    EXPECT_STREQ(line, "second\r\n");
}

TEST(WSClient, ReceiveLineJoinsACrLfSplitAcrossReads) {
    Feed feed({"one\r", "\ntwo\r\n"});
    char line[64];
    // The "\r" and the "\n" arrive in different reads but still form a single 5-byte line.
    EXPECT_EQ(feed.client.ReceiveLine(line, sizeof line, 5), 5);
    EXPECT_STREQ(line, "one\r\n");
    EXPECT_EQ(feed.client.ReceiveLine(line, sizeof line, 5), 5);
    EXPECT_STREQ(line, "two\r\n");
}

TEST(WSClient, ReceiveLineCutsAtTheBufferAndTheRestFollows) {
    Feed feed({"abcdefghij\r\n"});
    char line[5];
    // A 5-byte buffer holds 4 characters plus the terminator. The rest of the line stays unread.
    EXPECT_EQ(feed.client.ReceiveLine(line, sizeof line, 5), 4);
    EXPECT_STREQ(line, "abcd");
    std::string rest;
    // The 8 bytes counted are "efghij\r\n".
    EXPECT_EQ(feed.client.ReceiveLongLine(rest, 3, 5), 8);
    EXPECT_EQ(rest, "efg");                                       // read whole, kept up to its cap
    // The server closed after its only piece, so the next read gets 0.
    EXPECT_EQ(feed.client.ReceiveLine(line, sizeof line, 5), 0);  // closed
}

TEST(WSClient, CRLFStrip) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"text\r\n", "text"}, {"text\n", "text"}, {"text\r", "text"}, {"text", "text"},
                 {"\r", ""},           {"\n", ""},         {"", ""},           {"a\n\r", "a"},
                 {"\r\n", ""}};
    for (const Case& c : cases) {
        char buffer[16];
        std::strcpy(buffer, c.in);
        CUT_WSClient::CRLFStrip(buffer);
        EXPECT_STREQ(buffer, c.out) << c.in;
        std::string text = c.in;
        CUT_WSClient::CRLFStrip(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
    // A null pointer must be accepted without a crash.
    CUT_WSClient::CRLFStrip(static_cast<char*>(nullptr));
}

TEST(WSClient, GetParameterSplitsTokens) {
    // Runs of separators and the leading space produce no empty tokens: index 0 is the permissions
    // field and there are 9 tokens.
    const char* line = " drwxr-xr-x   2 user    group   4096 Mar  3  1997 name";
    struct Case {
        int index;
        int result;
        const char* token;
    } cases[] = {{0, 0, "drwxr-xr-x"}, {4, 0, "4096"}, {8, 0, "name"}, {9, 1, ""}, {-1, 1, ""}};
    for (const Case& c : cases) {
        // "stale" shows that the buffer is overwritten even when the call fails: an index out of
        // range returns 1 and leaves it empty.
        char buffer[32] = "stale";
        EXPECT_EQ(CUT_WSClient::GetParameter(line, " ", c.index, buffer, sizeof buffer), c.result);
        EXPECT_STREQ(buffer, c.token) << c.index;
    }
    char small[4] = "x";
    // "4096" needs 5 bytes including the terminator, so a 4-byte buffer fails with 1.
    EXPECT_EQ(CUT_WSClient::GetParameter(line, " ", 4, small, sizeof small), 1);
    EXPECT_EQ(CUT_WSClient::GetParameter(line, "", 0, small, sizeof small), 1);
    long value = 0;
    EXPECT_EQ(CUT_WSClient::GetParameter(line, " ", 4, &value), 0);
    EXPECT_EQ(value, 4096);
    EXPECT_EQ(CUT_WSClient::GetParameterCount(line, " "), 9);
    // Each character in the separator string splits on its own, so "a=b>c" gives a, b and c.
    EXPECT_EQ(CUT_WSClient::GetParameterCount("a=b>c", "=>\""), 3);
}

TEST(WSClient, ReceiveToFileModesAndResults) {
    std::string path = testenv::TempPath("out");
    CUT_WSClient idle;
    long count = 7;
    // With no connection, the call returns 1, sets count from 7 to 0 and creates no file.
    EXPECT_EQ(idle.ReceiveToFile(path.c_str(), 3, &count, 0), 1);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(idle.ReceiveToFile("/nonexistent-dir/x", 1, &count, 0), 2);

    nettest::WriteFile(path, "old:");
    {
        Feed feed({"new data"});
        // Mode 2 appends to the existing file: 8 bytes of "new data" follow "old:", and the call
        // returns 0 when the peer closes.
        EXPECT_EQ(feed.client.ReceiveToFile(path.c_str(), 2, &count, 0), 0);
        EXPECT_EQ(count, 8);
        EXPECT_EQ(nettest::ReadFile(path), "old:new data");
    }
    // A peer that stalls after its first piece, and holds the connection: the
    // transfer keeps what came and ends by its 1 ms time-out, not by a close.
    std::promise<void> release;
    Feed stalled({"part"}, release.get_future().share());
    // Confirms that "part" has arrived before the short transfer starts, so a result of 3 comes
    // from the stall and not from a slow start.
    ASSERT_EQ(stalled.client.WaitForReceive(30, 0), 0);  // the piece is there (a hang guard)
    // Mode 1 overwrites the file, replacing "old:new data" with the 4 bytes received.
    EXPECT_EQ(stalled.client.ReceiveToFile(path.c_str(), 1, &count, 1000), 3);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(nettest::ReadFile(path), "part");
    // Releasing the promise ends the server's wait before stalled goes out of scope.
    release.set_value();
}

class StoppingClient : public CUT_WSClient {
public:
    // Returning 0 from a status callback stops the transfer. The test below expects ReceiveToFile
    // to return 6 with some bytes already counted.
    int ReceiveFileStatus(long) override { return 0; }
    int SendFileStatus(long) override { return 0; }
};

TEST(WSClient, StatusCallbackStopsTransfers) {
    ScriptedServer server([](int fd, int) { SendAll(fd, std::string(1000, 'x')); }, 1);
    StoppingClient client;
    ASSERT_EQ(client.Connect(server.Port(), "127.0.0.1"), 0);
    long count = 0;
    std::string path = testenv::TempPath("stopped");
    EXPECT_EQ(client.ReceiveToFile(path.c_str(), 1, &count, 0), 6);
    EXPECT_GT(count, 0);
}

TEST(WSClient, SendFileSendsEveryByte) {
    std::string path = testenv::TempPath("big");
    // The odd size, 8 MiB + 3, makes the last chunk a partial one.
    nettest::MakeFile(path, 8 * 1024 * 1024 + 3, 9);
    std::string received;
    // A slow reader: every send has to wait for room.
    ScriptedServer server(
        [&](int fd, int) {
            char buffer[65536];
            ssize_t n;
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
                received.append(buffer, size_t(n));
                // For the first MiB the reader sleeps after every recv, so the socket buffer fills
                // and sends have to wait for room.
                if (received.size() < 1024 * 1024)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        },
        1);
    CUT_WSClient client;
    ASSERT_EQ(client.Connect(server.Port(), "127.0.0.1"), 0);
    long count = 0;
    EXPECT_EQ(client.SendFile(path.c_str(), &count), 0);
    EXPECT_EQ(count, 8 * 1024 * 1024 + 3);
    EXPECT_EQ(client.SendFile("/nonexistent", &count), 1);
    // Closing the connection makes the server's recv return 0, which ends its loop. received is
    // compared only after Join.
    client.CloseConnection();
    server.Join();
    EXPECT_EQ(nettest::HashBytes(received), nettest::HashFile(path));
}

TEST(WSClient, SendLengthRules) {
    std::string received;
    ScriptedServer server(
        [&](int fd, int) {
            char buffer[256];
            ssize_t n;
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                received.append(buffer, size_t(n));
        },
        1);
    CUT_WSClient client;
    ASSERT_EQ(client.Connect(server.Port(), "127.0.0.1"), 0);
    // A length of -1 means the length of the C string, here 4.
    EXPECT_EQ(client.Send("text", -1), 4);
    EXPECT_EQ(client.Send("nothing", 0), 0);
    EXPECT_EQ(client.Send(std::string("a\0b", 3)), 3);
    // SendAsLines sends chunks of at most 2 characters, each followed by CRLF ("ab\r\n", "cd\r\n",
    // "e\r\n"), but it returns the 5 payload bytes. The total on the wire is 4 + 3 + 11 = 18.
    EXPECT_EQ(client.SendAsLines("abcde", -1, 2), 5);
    client.CloseConnection();
    server.Join();
    EXPECT_EQ(received, std::string("texta\0bab\r\ncd\r\ne\r\n", 18));
}

TEST(WSClient, ConnectionStates) {
    CUT_WSClient client;
    EXPECT_TRUE(client.IsConnected());  // no socket at all counts as connected
    // Nothing listens on the free port, so the connection is refused with 3.
    EXPECT_EQ(client.Connect(nettest::FreePort(), "127.0.0.1"), 3);
    EXPECT_EQ(client.Connect(1, "127.0.0.1"), 1);  // the failed socket stays
    EXPECT_EQ(client.CloseConnection(), 1);        // shutting down an unconnected socket fails
    {
        ScriptedServer server([](int, int) {}, 1);
        ASSERT_EQ(client.Connect(server.Port(), "127.0.0.1"), 0);
        server.Join();
        EXPECT_TRUE(client.IsConnected());  // the peer has closed
        char c;
        // After the peer has closed, Receive returns 0.
        EXPECT_EQ(client.Receive(&c, 1, 5), 0);
        client.CloseConnection();
    }
    // Listening, accepting, and the listening socket's close code.
    ASSERT_EQ(client.WaitForConnect(0, 1, AF_INET, winsock::inet_addr("127.0.0.1")), 0);
    // Listening again while already listening returns 1, and waiting for an accept with nobody
    // connecting also returns 1.
    EXPECT_EQ(client.WaitForConnect(0), 1);
    EXPECT_EQ(client.WaitForAccept(0), 1);
    // Linux lets a listening socket be shut down, so no failure bit is set here.
    EXPECT_EQ(client.CloseConnection() & ~4, 0);
    // After the close, the same client can listen again.
    EXPECT_EQ(client.WaitForConnect(0, 1, AF_INET, winsock::inet_addr("127.0.0.1")), 0);
}

TEST(WSClient, TimeOutsApplyToAcceptedSockets) {
    CUT_WSClient listener;
    // The time-out is set on the listener. The checks below show that the accepted socket keeps
    // it.
    listener.SetReceiveTimeOut(200);
    int port = nettest::FreePort();
    ASSERT_EQ(listener.WaitForConnect(port, 1, AF_INET, winsock::inet_addr("127.0.0.1")), 0);
    int peer = nettest::ConnectTo(port);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(listener.WaitForAccept(5), 0);
    ASSERT_EQ(listener.AcceptConnection(), 0);
    char c;
    auto start = std::chrono::steady_clock::now();
    // A time-out gives -1 and sets the last error to WSAETIMEDOUT.
    EXPECT_EQ(listener.Receive(&c, 1), -1);
    EXPECT_EQ(winsock::WSAGetLastError(), winsock::WSAETIMEDOUT);
    // A hang guard, fifty times the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ::close(peer);
}

TEST(WSClient, SilentPeerEndsAReceiveAfterTheTimeOut) {
    std::promise<void> release;
    auto hold = release.get_future().share();
    ScriptedServer server([hold](int, int) { hold.wait(); }, 1);
    CUT_WSClient client;
    client.SetReceiveTimeOut(200);
    ASSERT_EQ(client.Connect(server.Port(), "127.0.0.1"), 0);
    char line[16];
    auto start = std::chrono::steady_clock::now();
    // A line read that times out returns 0 with WSAETIMEDOUT as the last error.
    EXPECT_EQ(client.ReceiveLine(line, sizeof line), 0);
    EXPECT_EQ(winsock::WSAGetLastError(), winsock::WSAETIMEDOUT);
    // A hang guard, fifty times the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    release.set_value();
}

TEST(WSClient, NamesAndAddresses) {
    // The hook replaces every name lookup, and only "host.quillan.test" resolves.
    winsock::SetHostResolver([](const std::string& name, std::vector<winsock::IN_ADDR>& out) {
        if (name != "host.quillan.test")
            return int(winsock::WSAHOST_NOT_FOUND);
        winsock::IN_ADDR a{};
        a.s_addr = winsock::inet_addr("10.1.2.3");
        out.push_back(a);
        return 0;
    });
    CUT_WSClient client;
    char buffer[32];
    EXPECT_EQ(client.GetAddressFromName("host.quillan.test", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "10.1.2.3");
    // This succeeds only if the "user@" part is removed before the lookup, because the resolver
    // accepts the bare name alone.
    EXPECT_EQ(client.GetAddressFromName("user@host.quillan.test", buffer, sizeof buffer), 0);
    EXPECT_EQ(client.GetAddressFromName("other.test", buffer, sizeof buffer), 2);
    EXPECT_EQ(client.GetAddressFromName("host.quillan.test", buffer, 8), 1);
    // Clearing the hook returns later tests to the normal resolver.
    winsock::SetHostResolver(nullptr);

    EXPECT_TRUE(CUT_WSClient::IsIPAddress("127.0.0.1"));
    // The all-ones address is reported as not being an IP address.
    EXPECT_FALSE(CUT_WSClient::IsIPAddress("255.255.255.255"));
    EXPECT_FALSE(CUT_WSClient::IsIPAddress("host.name"));

    ScriptedServer server([](int, int) {}, 1);
    ASSERT_EQ(client.Connect(server.Port(), "127.0.0.1"), 0);
    EXPECT_EQ(client.GetHostAddress(buffer, sizeof buffer, 1), 0);
    EXPECT_STREQ(buffer, "127.0.0.1");
    client.CloseConnection();
    // Once the connection is closed, the local address can no longer be read, and the call returns
    // 1.
    EXPECT_EQ(client.GetHostAddress(buffer, sizeof buffer, 1), 1);
}

TEST(StringLists, AppendIndexAndDelete) {
    CUTStringList strings;
    EXPECT_EQ(strings.AddString("a"), 1);
    // The string keeps its embedded null, so its stored length is 3.
    strings.AddString(std::string("b\0c", 3));
    strings.AddString("d");
    EXPECT_EQ(strings.GetCount(), 3);
    EXPECT_STREQ(strings.GetString(0), "a");
    EXPECT_EQ(strings.GetStringLength(1), 3);
    EXPECT_EQ(strings.GetString(3), nullptr);
    EXPECT_EQ(strings.GetString(-1), nullptr);
    // Deleting moves later entries down, so "d" takes index 1. An index out of range returns 0.
    EXPECT_EQ(strings.DeleteString(1), 1);
    EXPECT_EQ(strings.DeleteString(5), 0);
    EXPECT_STREQ(strings.GetString(1), "d");
    EXPECT_EQ(strings.ClearList(), 1);
    EXPECT_EQ(strings.GetCount(), 0);

    CUTTagList tags;
    EXPECT_EQ(tags.AddTag(1, 2), 1);
    tags.AddTag(3, 4);
    int first = 0, second = 0;
    // GetTag fills both integers for the entry at that index and returns 0 when there is no such
    // entry.
    EXPECT_EQ(tags.GetTag(1, &first, &second), 1);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 4);
    EXPECT_EQ(tags.GetTag(2, &first, &second), 0);
    EXPECT_EQ(tags.ClearList(), 1);
    EXPECT_EQ(tags.GetCount(), 0);
}

}  // namespace
