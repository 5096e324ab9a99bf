/*
 * Drives a TStreamSocket against a loopback peer that the test steps by hand, and records each
 * socket notice in a hidden window to check which notices come and when. Connect gives connect
 * then write, a read notice comes again only after a read, close comes once, and write comes back
 * only after a write would block. The fixture's SetUp creates the window and points the socket at
 * it before ConnectTo creates the socket, starts notification and begins a non-blocking connect.
 * Further tests cover dotted-decimal parsing and THostInfoManager look-ups answered through a
 * substituted resolver.
 */
#include "platform/owl/socket.h"

#include "platform/owl/hostinfo.h"
#include "platform/owl/window.h"
#include "tests/support/ui_pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace owl;
using win32::HIWORD;
using win32::LOWORD;

// A window that keeps every socket and look-up notice it gets.
class TNoticeWindow : public TWindow {
public:
    // Event comes from the low word of the notice's lParam and Error from its high word.
    struct TNotice {
        int Event;
        int Error;
    };

    TNoticeWindow() : TWindow(nullptr, "notices") {
        Attr.Style &= ~win32::WS_VISIBLE;
        OnMessage(MSG_SOCKET_NOTIFY, [this](win32::WPARAM, win32::LPARAM l) {
            Notices.push_back({LOWORD(l), HIWORD(l)});
            return win32::LRESULT(1);
        });
        OnMessage(MSG_HOST_INFO_NOTIFY, [this](win32::WPARAM, win32::LPARAM l) {
            // Only the error word is kept, so a successful look-up shows as 0.
            LookUps.push_back(HIWORD(l));
            return win32::LRESULT(1);
        });
    }

    // Each notice becomes a space-terminated word with any error in parentheses, so a connect and
    // a clean write give "connect write ". An unknown event shows as "?".
    std::string Events() const {
        std::string out;
        for (const TNotice& n : Notices) {
            out += n.Event == FD_READ      ? "read"
                   : n.Event == FD_WRITE   ? "write"
                   : n.Event == FD_CONNECT ? "connect"
                   : n.Event == FD_CLOSE   ? "close"
                                           : "?";
            if (n.Error)
                out += "(" + std::to_string(n.Error) + ")";
            out += " ";
        }
        return out;
    }

    std::vector<TNotice> Notices;
    std::vector<int> LookUps;
};

// A listening loopback socket the test drives by hand, so each step of the
// peer happens exactly when the test says.
class TPeer {
public:
    // sin_port stays zero, so the system picks a free port, and getsockname reads it back into
    // Port.
    TPeer() {
        Listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(Listener, reinterpret_cast<sockaddr*>(&in), sizeof in);
        ::listen(Listener, 4);
        socklen_t size = sizeof in;
        ::getsockname(Listener, reinterpret_cast<sockaddr*>(&in), &size);
        Port = ntohs(in.sin_port);
    }
    ~TPeer() {
        if (Fd >= 0)
            ::close(Fd);
        ::close(Listener);
    }
    // Blocks until a client connects, so ConnectTo must have run first.
    void Accept() { Fd = ::accept(Listener, nullptr, nullptr); }
    void Send(const std::string& bytes) {
        ASSERT_EQ(::send(Fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    }
    void Close() {
        ::close(Fd);
        // Marking Fd closed keeps the destructor from closing it a second time.
        Fd = -1;
    }
    // Ends the connection with a reset instead of the orderly close.
    void Reset() {
        // Lingering on with a zero timeout makes the close send a reset rather than an orderly
        // end.
        linger hard{1, 0};
        ::setsockopt(Fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        Close();
    }
    std::string Drain() {
        std::string got;
        char buffer[65536];
        ssize_t n;
        // MSG_DONTWAIT takes only what is already buffered and stops at the first zero or failed
        // receive instead of waiting.
        while ((n = ::recv(Fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            got.append(buffer, size_t(n));
        return got;
    }

    int Listener = -1;
    int Fd = -1;
    int Port = 0;
};

TINetSocketAddress Loopback(int port) {
    TINetSocketAddress address;
    address.SetFamily(2);
    // The port goes in network order, as SetPort expects.
    address.SetPort(TWinSockDll::ToNetworkShort(win32::WORD(port)));
    EXPECT_TRUE(address.SetNetworkAddress("127.0.0.1"));
    return address;
}

// Lets every pending notice arrive: a few rounds of the event loop, bounded.
void Settle() {
    // The condition is never met, so each round runs for its whole bound before the next one
    // starts.
    for (int i = 0; i < 5; ++i)
        testenv::PumpUntil([] { return false; }, 5);
}

class SocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Window.Create());
        // This needs the handle that Create made in the line above.
        Socket.SetNotificationWindow(Window.GetHandle());
        Socket.SetSocketStyle(2, 1, 6);
    }

    void ConnectTo(int port) {
        ASSERT_EQ(Socket.CreateSocket(), WINSOCK_NOERROR);
        ASSERT_EQ(Socket.StartRegularNotification(), WINSOCK_NOERROR);
        // A non-blocking connect cannot finish at once. It reports an error with would-block, and
        // its outcome arrives later as a notice.
        ASSERT_EQ(Socket.Connect(Loopback(port)), WINSOCK_ERROR);
        EXPECT_EQ(Socket.GetLastError(), winsock::WSAEWOULDBLOCK);
        EXPECT_EQ(TWinSockDll::WSAGetLastError(), winsock::WSAEWOULDBLOCK);
    }

    // Returns false if PumpUntil's bound runs out before that many notices have come.
    bool WaitFor(size_t notices) {
        return testenv::PumpUntil([&] { return Window.Notices.size() >= notices; });
    }

    std::string ReadAll() {
        std::string got;
        char buffer[256];
        int n;
        // Stops at the first Read that gives 0 (end) or an error such as would-block.
        while ((n = Socket.Read(buffer, sizeof buffer)) > 0)
            got.append(buffer, size_t(n));
        return got;
    }

    TNoticeWindow Window;
    TStreamSocket Socket;
    TPeer Peer;
};

TEST_F(SocketTest, ConnectGivesConnectThenWriteAndNothingMore) {
    ConnectTo(Peer.Port);
    // The connect completes in the listen backlog, so connect and write both arrive before Accept.
    // Settle then shows that nothing more follows.
    ASSERT_TRUE(WaitFor(2));
    Peer.Accept();
    Settle();
    EXPECT_EQ(Window.Events(), "connect write ");
}

TEST_F(SocketTest, RefusedConnectIsOneConnectNoticeWithTheWinsockError) {
    const int port = Peer.Port;
    ::close(Peer.Listener);
    // A new socket that never listens takes the old one's place so the destructor still closes a
    // descriptor, and the port now refuses.
    Peer.Listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ConnectTo(port);
    ASSERT_TRUE(WaitFor(1));
    Settle();
    // The error carried in the high word shows in parentheses.
    EXPECT_EQ(Window.Events(), "connect(10061) ");
}

TEST_F(SocketTest, ReadNoticeComesAgainOnlyAfterARead) {
    ConnectTo(Peer.Port);
    ASSERT_TRUE(WaitFor(2));
    Peer.Accept();
    Peer.Send("abc");
    ASSERT_TRUE(WaitFor(3));
    Settle();
    EXPECT_EQ(Window.Events(), "connect write read ");

    char byte;
    ASSERT_EQ(Socket.Read(&byte, 1), 1);
    EXPECT_EQ(byte, 'a');
    // Two bytes are still waiting after the one-byte read, so the read re-arms and a fourth notice
    // comes.
    ASSERT_TRUE(WaitFor(4));  // "bc" still waits
    char rest[8];
    ASSERT_EQ(Socket.Read(rest, sizeof rest), 2);
    EXPECT_EQ(std::string(rest, 2), "bc");
    Settle();
    EXPECT_EQ(Window.Events(), "connect write read read ");

    // Nothing waits: a read fails with would-block and the notice stays armed.
    EXPECT_EQ(Socket.Read(rest, sizeof rest), WINSOCK_ERROR);
    EXPECT_EQ(Socket.GetLastError(), winsock::WSAEWOULDBLOCK);
    // The failed read left the notice armed, so new data gives a fifth read notice.
    Peer.Send("d");
    ASSERT_TRUE(WaitFor(5));
    EXPECT_EQ(Window.Events(), "connect write read read read ");
}

TEST_F(SocketTest, DataBeforeAnOrderlyCloseIsReadFirstAndCloseComesOnce) {
    ConnectTo(Peer.Port);
    ASSERT_TRUE(WaitFor(2));
    Peer.Accept();
    Peer.Send("last words");
    Peer.Close();
    ASSERT_TRUE(WaitFor(3));
    Settle();
    EXPECT_EQ(Window.Events(), "connect write read ");
    EXPECT_EQ(ReadAll(), "last words");
    // Once all data is read the close notice follows. The next Read gives 0, which marks the
    // orderly end.
    ASSERT_TRUE(WaitFor(4));
    char buffer[8];
    EXPECT_EQ(Socket.Read(buffer, sizeof buffer), 0);
    Settle();
    EXPECT_EQ(Window.Events(), "connect write read close ");
}

TEST_F(SocketTest, DataBeforeAResetIsDeliveredThenCloseCarriesTheReset) {
    ConnectTo(Peer.Port);
    ASSERT_TRUE(WaitFor(2));
    Peer.Accept();
    Peer.Send("xyz");
    ASSERT_TRUE(WaitFor(3));
    // The reset comes after the read notice, so the queued bytes are still read before the close
    // that carries the reset's error.
    Peer.Reset();
    Settle();
    char buffer[8];
    ASSERT_EQ(Socket.Read(buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "xyz");
    ASSERT_TRUE(WaitFor(4));
    Settle();
    EXPECT_EQ(Window.Events(), "connect write read close(10054) ");
}

TEST_F(SocketTest, WriteNoticeComesBackOnlyAfterAWriteThatWouldBlock) {
    ConnectTo(Peer.Port);
    ASSERT_TRUE(WaitFor(2));
    Peer.Accept();
    const std::string block(65536, 'q');
    // A write that succeeds in full brings no new write notice.
    ASSERT_EQ(Socket.Write("hello", 5), 5);
    Settle();
    EXPECT_EQ(Window.Events(), "connect write ");

    size_t sent = 5;
    int n;
    // Fills the send path until a write would block, and sent counts every byte accepted on the
    // way.
    while ((n = Socket.Write(block.data(), int(block.size()))) > 0)
        sent += size_t(n);
    ASSERT_EQ(Socket.GetLastError(), winsock::WSAEWOULDBLOCK);
    Settle();
    EXPECT_EQ(Window.Events(), "connect write ");

    size_t drained = 0;
    // Draining the peer frees room for the blocked writer, and only then does a single new write
    // notice come.
    ASSERT_TRUE(testenv::PumpUntil([&] {
        drained += Peer.Drain().size();
        return Window.Notices.size() >= 3;
    }));
    EXPECT_EQ(Window.Events(), "connect write write ");
    drained += Peer.Drain().size();
    // The peer can never have received more than the socket accepted.
    EXPECT_LE(drained, sent);
}

TEST_F(SocketTest, ClosedSocketRefusesWorkWithNotASocket) {
    char buffer[4];
    // The socket was never created, so every call gives not-a-socket, while CloseSocket on it
    // still reports no error.
    EXPECT_EQ(Socket.Read(buffer, 4), WINSOCK_ERROR);
    EXPECT_EQ(Socket.GetLastError(), winsock::WSAENOTSOCK);
    EXPECT_EQ(Socket.Write("x", 1), WINSOCK_ERROR);
    EXPECT_EQ(Socket.StartRegularNotification(), WINSOCK_ERROR);
    EXPECT_EQ(Socket.CloseSocket(), WINSOCK_NOERROR);
}

TEST(SocketAddressTest, DottedDecimalTellsAddressesFromNames) {
    // Only four parts, each 0 to 255, with nothing else around them pass, so three parts, 256 or a
    // trailing space all fail.
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},      {"10.1.2.3", true},   {"255.255.255.255", true},
        {"time.example.org", false}, {"1.2.3", false},  {"256.1.1.1", false},
        {"", false},              {"1.2.3.4 ", false},
    };
    for (auto [text, dotted] : cases)
        EXPECT_EQ(TINetSocketAddress::IsAddressDottedDecimal(text), dotted) << text;
    EXPECT_EQ(TINetSocketAddress::ConvertAddress("1.2.3.4"), TWinSockDll::ToNetworkLong(0x01020304));
    // 37 is 0x0025, which swaps to 0x2500, so this expects a little-endian host.
    EXPECT_EQ(TWinSockDll::ToNetworkShort(37), win32::WORD(37 << 8));
}

class HostInfoTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Window.Create()); }
    void TearDown() override { winsock::SetHostResolver(nullptr); }

    TNoticeWindow Window;
    THostInfoManager Manager;
};

TEST_F(HostInfoTest, AnswerArrivesAsAMessageAndFillsTheEntry) {
    // Whatever non-zero code the resolver returns comes back as the notice's error word.
    winsock::SetHostResolver([](const std::string& name, std::vector<winsock::IN_ADDR>& out) {
        if (name != "time.test")
            return int(winsock::WSAHOST_NOT_FOUND);
        out.push_back(winsock::IN_ADDR{TWinSockDll::ToNetworkLong(0x7F000002)});
        out.push_back(winsock::IN_ADDR{TWinSockDll::ToNetworkLong(0x7F000003)});
        return 0;
    });
    ASSERT_EQ(Manager.GetHostInfoAsync(Window.GetHandle(), "time.test"), WINSOCK_NOERROR);
    ASSERT_TRUE(testenv::PumpUntil([&] { return !Window.LookUps.empty(); }));
    EXPECT_EQ(Window.LookUps, std::vector<int>{0});
    // The entry's address is the first one the resolver gave.
    EXPECT_EQ(Manager.GetHostEntry().GetINetAddress(), TWinSockDll::ToNetworkLong(0x7F000002));

    ASSERT_EQ(Manager.GetHostInfoAsync(Window.GetHandle(), "nowhere.test"), WINSOCK_NOERROR);
    ASSERT_TRUE(testenv::PumpUntil([&] { return Window.LookUps.size() == 2; }));
    EXPECT_EQ(Window.LookUps[1], winsock::WSAHOST_NOT_FOUND);
    // A failed look-up leaves the entry with no addresses.
    EXPECT_TRUE(Manager.GetHostEntry().Addresses.empty());
}

TEST_F(HostInfoTest, CancelledLookUpNeverAnswers) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared by pointer so the resolver can still read it if it runs on after the test
    // ends.
    winsock::SetHostResolver([release](const std::string&, std::vector<winsock::IN_ADDR>& out) {
        while (!*release)
            std::this_thread::yield();
        out.push_back(winsock::IN_ADDR{TWinSockDll::ToNetworkLong(0x7F000001)});
        return 0;
    });
    ASSERT_EQ(Manager.GetHostInfoAsync(Window.GetHandle(), "slow.test"), WINSOCK_NOERROR);
    EXPECT_TRUE(Manager.IsRunning());
    // A second look-up while one runs is refused.
    EXPECT_EQ(Manager.GetHostInfoAsync(Window.GetHandle(), "other.test"), WINSOCK_ERROR);
    // The cancel comes before the resolver is released, so its answer must never be posted within
    // the 200 bound.
    Manager.CancelHostInfoAsync();
    *release = true;
    EXPECT_FALSE(testenv::PumpUntil([&] { return !Window.LookUps.empty(); }, 200));
}

TEST_F(HostInfoTest, EmptyNameOrNoWindowCannotStart) {
    EXPECT_EQ(Manager.GetHostInfoAsync(Window.GetHandle(), ""), WINSOCK_ERROR);
    EXPECT_EQ(Manager.GetLastError(), winsock::WSAEINVAL);
    // A zero window handle is refused as well.
    EXPECT_EQ(Manager.GetHostInfoAsync(0, "a.test"), WINSOCK_ERROR);
}

}  // namespace
