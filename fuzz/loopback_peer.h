// A server's side of one loopback connection for the network fuzz targets:
// it sends the fuzz input as the server's bytes, reads and drops whatever the
// client sends, and gives up after a bound, so a client that never connects
// or never closes cannot hold a fuzzing run past its time-out.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fuzzpeer {

using Clock = std::chrono::steady_clock;

// Well under the -timeout that scripts/fuzz gives every input.
constexpr std::chrono::milliseconds DefaultBound{8000};

// A listener on 127.0.0.1 at a port of the kernel's choice, for the whole run.
inline int Listener(int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 || listen(fd, 8) != 0)
        std::abort();
    socklen_t size = sizeof in;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&in), &size) != 0)
        std::abort();
    port = ntohs(in.sin_port);
    return fd;
}

// Milliseconds left before the deadline, 0 once it has passed.
inline int Left(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Waits for one client on the listener, sends it `bytes`, ends its side of
// the connection and reads until the client closes. Everything within
// `bound`; false when no client came in time.
inline bool ServeOnce(int listener, std::string_view bytes,
                      std::chrono::milliseconds bound = DefaultBound) {
    const Clock::time_point deadline = Clock::now() + bound;
    pollfd waiting{listener, POLLIN, 0};
    if (poll(&waiting, 1, Left(deadline)) != 1)
        return false;
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return false;
    // Reading while sending: a client that writes a lot before it reads
    // must not stall both sides.
    std::size_t sent = 0;
    bool ended = false;
    char sink[4096];
    while (Left(deadline) > 0) {
        if (!ended && sent == bytes.size()) {
            shutdown(fd, SHUT_WR);
            ended = true;
        }
        pollfd link{fd, short(POLLIN | (ended ? 0 : POLLOUT)), 0};
        if (poll(&link, 1, Left(deadline)) <= 0)
            break;
        if (link.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = recv(fd, sink, sizeof sink, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                break;  // the client closed (or reset) its side
        }
        if (!ended && (link.revents & POLLOUT)) {
            const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n > 0)
                sent += std::size_t(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                ended = true;  // nobody reads any more; wait for the close
        }
    }
    close(fd);
    return true;
}

}  // namespace fuzzpeer
