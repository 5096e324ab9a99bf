#pragma once

#include "tests/netclient/test_servers.h"

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>

#include <poll.h>
#include <sys/socket.h>

// The host's side of a Telnet conversation in a scripted peer.
namespace telnettest {

inline std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s += char(v);
    return s;
}
inline const std::string GoAhead = Bytes({255, 249});

// What the client typed, without its go-aheads.
inline std::string Typed(std::string raw) {
    for (std::size_t at; (at = raw.find(GoAhead)) != std::string::npos;)
        raw.erase(at, 2);
    return raw;
}

// The host's end of the connection: everything the client sent is kept.
struct TPeer {
    explicit TPeer(int socket) : Fd(socket) {}

    void Send(const std::string& bytes) { nettest::SendAll(Fd, bytes); }
    // Reads until what the client typed since `Mark` (go-aheads aside)
    // holds `needle`, or 5 s pass; returns it and moves the mark.
    std::string WaitFor(const std::string& needle, int timeoutMs = 5000) {
        ReadWhile([&] { return Typed(Raw.substr(Mark)).find(needle) == std::string::npos; }, timeoutMs);
        std::string typed = Typed(Raw.substr(Mark));
        Mark = Raw.size();
        return typed;
    }
    // Sends a piece and waits until the client has read it (a go-ahead
    // answers every read), so that the next piece is a read of its own.
    // The go-ahead the client sends once connected.
    void AwaitConnect() {
        ReadWhile([&] { return Raw.find(GoAhead) == std::string::npos; });
    }
    void Piece(const std::string& bytes) {
        const std::size_t before = Raw.size();
        Send(bytes);
        ReadWhile([&] { return Raw.find(GoAhead, before) == std::string::npos; });
    }
    void ReadWhile(const std::function<bool()>& more, int timeoutMs = 5000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (more() && std::chrono::steady_clock::now() < deadline) {
            pollfd p{Fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = ::recv(Fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            Raw.append(buffer, std::size_t(n));
        }
    }
    bool Got(const std::string& bytes) const { return Raw.find(bytes) != std::string::npos; }

    int Fd;
    std::string Raw;
    std::size_t Mark = 0;
};

inline void Reset(int fd) {
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

}  // namespace telnettest
