/*
 * Binds a UDP socket on a loopback address of this process's own and bind-mounts a resolv.conf
 * naming it over /etc/resolv.conf in a private mount namespace, keeping in Why whichever step
 * failed. Queries are never answered: Receive drains and counts them under the lock, and
 * WaitForQuery polls until the count passes a mark from Mark.
 */
#include "tests/support/silent_name_server.h"

#include "tests/support/test_env.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testenv {

SilentNameServer::SilentNameServer() {
    // The resolver takes no port: an address of loopback of this process's own.
    const unsigned pid = unsigned(getpid());
    char address[32];
    // The low 16 bits of the pid pick the address: pid 70000 (0x11170) gives 127.17.112.53.
    std::snprintf(address, sizeof address, "127.%u.%u.53", (pid >> 8) & 0xFF, pid & 0xFF);
    Socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(53);
    inet_pton(AF_INET, address, &in.sin_addr);
    if (Socket < 0 || bind(Socket, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0) {
        Why = std::string("cannot listen on ") + address + ":53: " + std::strerror(errno);
        return;
    }
    const std::string conf = TempPath("resolv.conf");
    // With ResolverWaitS at 120 this writes timeout:30 attempts:4.
    std::ofstream(conf) << "nameserver " << address << "\noptions timeout:" << ResolverWaitS / 4
                        << " attempts:4\n";
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
        Why = std::string("cannot replace /etc/resolv.conf: ") + std::strerror(errno);
        return;
    }
    Mounted = true;
}

long SilentNameServer::Receive() const {
    std::lock_guard<std::mutex> guard(Lock);
    char datagram[512];
    // Nonblocking, so it returns once the queue is empty; a datagram larger than the buffer is cut
    // but still counted.
    while (Socket >= 0 && recv(Socket, datagram, sizeof datagram, MSG_DONTWAIT) >= 0)
        ++Received;
    return Received;
}

long SilentNameServer::Mark() const {
    return Receive();
}

bool SilentNameServer::WaitForQuery(long mark, int timeoutMs) const {
    if (Socket < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (Receive() > mark)
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // Another waiter may take what woke this one; the count tells.
        pollfd p{Socket, POLLIN, 0};
        poll(&p, 1, int(left.count()));
    }
}

SilentNameServer::~SilentNameServer() {
    if (Mounted)
        umount2("/etc/resolv.conf", MNT_DETACH);
    if (Socket >= 0)
        close(Socket);
}

}  // namespace testenv
