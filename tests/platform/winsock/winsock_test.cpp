/*
 * Checks the winsock layer over POSIX sockets: the mapping of errno values to Windows error
 * numbers, startup version checks, refused connects and writes to a closed peer, receive time-outs
 * and non-blocking reads, and address parsing and host look-ups. The look-up test also swaps in
 * its own resolver through SetHostResolver and passes null at its end, so later look-ups go back
 * to the system resolver. Each test makes its own loopback sockets, and Listener gives a listening
 * socket without a fixed port.
 */
#include "platform/winsock/winsock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include <arpa/inet.h>
#include <unistd.h>

namespace {

using namespace winsock;

// Port 0 leaves the choice to bind. The port is stored in network byte order, so 8080 is stored as
// htons(8080).
SOCKADDR_IN Loopback(int port) {
    SOCKADDR_IN in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(uint16_t(port));
    in.sin_addr.s_addr = winsock::inet_addr("127.0.0.1");
    return in;
}

// A listening socket on a port of the system's choice.
struct Listener {
    // Made in the member initializer, so the socket exists before the constructor body binds it.
    SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    Listener() {
        EXPECT_EQ(winsock::bind(s, Loopback(0)), 0);
        EXPECT_EQ(winsock::listen(s, 4), 0);
        SOCKADDR_IN in{};
        // Reads back the port the system chose when binding to port 0.
        winsock::getsockname(s, &in);
        port = ntohs(in.sin_port);
    }
    ~Listener() { closesocket(s); }
};

// Two errno values may share one Windows number: EPIPE and ECONNRESET both give WSAECONNRESET, and
// 0 stays 0.
TEST(Winsock, ErrnoMapsToWindowsNumbers) {
    struct Case {
        int err;
        int wsa;
    } cases[] = {
        {0, 0},
        {EWOULDBLOCK, WSAEWOULDBLOCK},
        {ECONNRESET, WSAECONNRESET},
        {EPIPE, WSAECONNRESET},
        {ETIMEDOUT, WSAETIMEDOUT},
        {ECONNREFUSED, WSAECONNREFUSED},
        {ENOTCONN, WSAENOTCONN},
        {EADDRINUSE, WSAEADDRINUSE},
        {ENOTSOCK, WSAENOTSOCK},
        {EHOSTUNREACH, WSAEHOSTUNREACH},
        {EINTR, WSAEINTR},
        {EMFILE, WSAEMFILE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorFromErrno(c.err), c.wsa) << c.err;
}

TEST(Winsock, StartupVersions) {
    WSADATA data;
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
    // A request for version 1.0 is refused, while 1.1 is accepted and echoed in wVersion.
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 0), &data), WSAVERNOTSUPPORTED);
    EXPECT_EQ(WSACleanup(), 0);
}

TEST(Winsock, RefusedConnectAndClosedPeer) {
    int port;
    {
        // The listener closes at the end of this block, so nothing listens on its port any more
        // and the connect below is refused.
        Listener gone;
        port = gone.port;
    }
    SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(winsock::connect(s, Loopback(port)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    closesocket(s);

    Listener listener;
    s = winsock::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(winsock::connect(s, Loopback(listener.port)), 0);
    SOCKET peer = winsock::accept(listener.s, nullptr);
    ASSERT_NE(peer, INVALID_SOCKET);
    closesocket(peer);
    // Writing to a closed peer fails with an error, never with SIGPIPE.
    char block[65536] = {};
    int rc = 0;
    // The first sends can still land in the socket buffers before the peer's reset arrives. Up to
    // 100 sends of 64 KiB give it time to show, and the loop stops at the first failure.
    for (int i = 0; i < 100 && rc != SOCKET_ERROR; ++i)
        rc = winsock::send(s, block, sizeof block, 0);
    EXPECT_EQ(rc, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    closesocket(s);
}

TEST(Winsock, ReceiveTimeOutAndNonBlockingReads) {
    Listener listener;
    SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(winsock::connect(s, Loopback(listener.port)), 0);
    SOCKET peer = winsock::accept(listener.s, nullptr);

    // The check below asks only for at least 100 ms of the 150 ms time-out.
    DWORD ms = 150;
    ASSERT_EQ(winsock::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &ms, sizeof ms), 0);
    char c;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(winsock::recv(s, &c, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));

    u_long on = 1;
    // Once non-blocking, a read with nothing waiting fails at once with WSAEWOULDBLOCK instead of
    // waiting out the time-out.
    ASSERT_EQ(ioctlsocket(s, FIONBIO_CMD, &on), 0);
    EXPECT_EQ(winsock::recv(s, &c, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    WSAPOLLFD p{s, POLLIN, 0};
    // A zero wait reports nothing readable. After the peer sends 3 bytes, the 5 s wait reports one
    // ready socket.
    EXPECT_EQ(WSAPoll(&p, 1, 0), 0);
    ASSERT_EQ(winsock::send(peer, "abc", 3, 0), 3);
    EXPECT_EQ(WSAPoll(&p, 1, 5000), 1);
    u_long waiting = 0;
    EXPECT_EQ(ioctlsocket(s, FIONREAD_CMD, &waiting), 0);
    EXPECT_EQ(waiting, 3u);
    // An unknown command number fails instead of being ignored.
    EXPECT_EQ(ioctlsocket(s, 12345, &waiting), SOCKET_ERROR);
    closesocket(peer);
    closesocket(s);
}

TEST(Winsock, AddressesAndLookUps) {
    EXPECT_EQ(winsock::inet_addr("1.2.3.4"), htonl(0x01020304));
    EXPECT_EQ(winsock::inet_addr("not an address"), INADDR_NONE_VALUE);
    EXPECT_EQ(winsock::inet_addr(nullptr), INADDR_NONE_VALUE);
    IN_ADDR a{};
    a.s_addr = htonl(0x7F000001);
    EXPECT_EQ(winsock::inet_ntoa(a), "127.0.0.1");

    std::vector<IN_ADDR> found;
    EXPECT_EQ(winsock::gethostbyname("localhost", found), 0);
    ASSERT_FALSE(found.empty());
    // Only the 127. prefix is checked, because localhost may resolve to any loopback address.
    EXPECT_EQ(winsock::inet_ntoa(found[0]).rfind("127.", 0), 0u);

    // "empty.test" succeeds with no addresses, which gethostbyname reports as WSANO_DATA. Any name
    // but "seam.test" gives WSAHOST_NOT_FOUND.
    SetHostResolver([](const std::string& name, std::vector<IN_ADDR>& out) {
        if (name == "empty.test")
            return 0;
        if (name != "seam.test")
            return int(WSAHOST_NOT_FOUND);
        IN_ADDR x{};
        x.s_addr = winsock::inet_addr("10.0.0.9");
        out.push_back(x);
        return 0;
    });
    EXPECT_EQ(winsock::gethostbyname("seam.test", found), 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(winsock::inet_ntoa(found[0]), "10.0.0.9");
    // Even localhost fails now, which shows the system resolver is bypassed.
    EXPECT_EQ(winsock::gethostbyname("localhost", found), WSAHOST_NOT_FOUND);
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
    EXPECT_EQ(winsock::gethostbyname("empty.test", found), WSANO_DATA);
    SetHostResolver(nullptr);
}

}  // namespace
