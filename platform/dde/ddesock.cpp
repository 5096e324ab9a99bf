/*
 * Manages a per-user folder of Unix domain sockets and the socket calls made over it. Folder finds
 * or creates a private folder, the name helpers build instance and service socket names, and List
 * and SweepDeadProcesses read and tidy the folder. ListenAt binds under a temporary "t" name and
 * renames it into place only after listen succeeds, which is what lets ConnectTo treat a refused
 * connection as a leftover and unlink it. Accept admits only peers with the same user id, and
 * SendAll and ReadSome move bytes over the non-blocking descriptors, with SendAll bounded by a
 * deadline taken from NowMs.
 */
#include "platform/dde/ddesock.h"

#include "platform/win32/runtime_folder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace dde::sock {

namespace {

// Rejects an empty path and any path with no room for the terminating zero, so a path of exactly
// sizeof sun_path bytes fails and the zeroed address always stays terminated.
bool FillAddress(const std::string& path, sockaddr_un& addr) {
    if (path.empty() || path.size() >= sizeof(addr.sun_path))
        return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    return true;
}

// Accepts the folder only if, after a mkdir whose failure is ignored because the folder may
// already exist, lstat shows a real folder rather than a link, owned by this user, with no group
// or other permission bits.
bool PrivateFolder(const std::string& dir) {
    // The longest socket name, "s" + 16 hex digits + two dotted numbers, must
    // still fit a socket address.
    if (dir.size() + 1 + 40 >= sizeof(sockaddr_un::sun_path))
        return false;
    mkdir(dir.c_str(), 0700);
    struct stat st;
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & 077) == 0;
}

// The pid in a socket name: the number after the first letter, or after the
// first dot for a service's socket.
pid_t PidOf(const std::string& name) {
    // Instance and temporary names ("i", "t") hold the pid right after the first letter, while for
    // "s<hash>.<pid>.<n>" the scan starts past the first dot; for "s0123456789abcdef.42.3" the dot
    // is at index 17, so start is 18 and the pid is 42.
    std::size_t start = 1;
    if (name[0] == 's') {
        start = name.find('.');
        if (start == std::string::npos)
            return 0;
        ++start;
    }
    char* end = nullptr;
    long pid = std::strtol(name.c_str() + start, &end, 10);
    // A pid counts only if digits were read, a dot follows them and the value is positive, so
    // "i42" without an instance or "i.3" yields 0, which the sweep skips.
    return end != name.c_str() + start && *end == '.' && pid > 0 ? pid_t(pid) : 0;
}

}  // namespace

// Monotonic milliseconds, so deadlines built from it are unaffected by changes to the wall clock;
// only differences between its values mean anything.
long long NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

std::string Folder() {
    const std::string base = win32::UserRuntimeFolder();
    if (base.empty())
        return {};
    std::string dir = base + "/quillan-dde";
    return PrivateFolder(dir) ? dir : std::string();
}

// Matches the "i" case of PidOf: pid 42 and instance 3 give "i42.3".
std::string InstanceFileName(pid_t pid, std::uint32_t instance) {
    return "i" + std::to_string(pid) + "." + std::to_string(instance);
}

std::string ServicePrefix(std::string_view service) {
    // FNV-1a of the name in lower case: names can be long and hold any byte,
    // and socket paths are short. The connect itself checks the full name.
    std::uint64_t hash = 1469598103934665603ULL;
    for (char c : service) {
        unsigned char u = static_cast<unsigned char>(c);
        // Only ASCII letters are folded, so names that differ in the case of other bytes hash
        // apart.
        if (u >= 'A' && u <= 'Z')
            u = u - 'A' + 'a';
        hash = (hash ^ u) * 1099511628211ULL;
    }
    char text[24];
    // The prefix is "s", the hash as 16 zero-padded hex digits and a dot, 18 characters that fit
    // the 24-byte buffer with its terminator; the dot is where PidOf starts reading the pid.
    std::snprintf(text, sizeof text, "s%016llx.", static_cast<unsigned long long>(hash));
    return text;
}

std::string ServiceFileName(std::string_view service, pid_t pid, std::uint32_t instance) {
    return ServicePrefix(service) + std::to_string(pid) + "." + std::to_string(instance);
}

// A folder that cannot be opened gives an empty list, the same as no matches.
std::vector<std::string> List(const std::string& folder, std::string_view prefix) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return names;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        // The empty prefix matches every entry, and the two dot entries are dropped.
        if (name.substr(0, prefix.size()) == prefix && name != "." && name != "..")
            names.emplace_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// kill with signal 0 only probes the process; ESRCH means it no longer exists, so its socket is
// removed, while EPERM or an unparsed pid of 0 leaves the entry in place.
void SweepDeadProcesses(const std::string& folder) {
    for (const std::string& name : List(folder, "")) {
        if (name[0] != 'i' && name[0] != 's' && name[0] != 't')
            continue;
        pid_t pid = PidOf(name);
        if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH)
            unlink((folder + "/" + name).c_str());
    }
}

int ListenAt(const std::string& folder, const std::string& name) {
    // The counter keeps the temporary names of one process distinct across calls and threads, and
    // the pid keeps processes apart.
    static std::atomic<unsigned> counter{0};
    std::string path = folder + "/" + name;
    std::string temporary =
        folder + "/t" + std::to_string(getpid()) + "." + std::to_string(++counter);
    sockaddr_un addr;
    // Both paths are checked for length; addr ends up holding the temporary one, which is the
    // address that gets bound.
    if (!FillAddress(path, addr) || !FillAddress(temporary, addr))
        return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // Clears a leftover file with the same temporary name, since bind fails while a file exists
    // there.
    unlink(temporary.c_str());
    // rename atomically replaces any socket file already at path, so a connecting peer finds
    // either the old file or the new listening socket, never a bound socket that is not yet
    // listening.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0 ||
        rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        close(fd);
        return -1;
    }
    return fd;
}

int ConnectTo(const std::string& path, ConnectResult& result) {
    // Starts as Unavailable, so every early return other than success or a refusal reports that
    // result.
    result = ConnectResult::Unavailable;
    sockaddr_un addr;
    if (!FillAddress(path, addr))
        return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        result = ConnectResult::Connected;
        return fd;
    }
    // Any failure other than ECONNREFUSED, such as a missing file or a full backlog (EAGAIN on a
    // non-blocking socket), leaves the file alone and reports Unavailable.
    int error = errno;
    close(fd);
    if (error == ECONNREFUSED) {
        // Sockets are renamed into place only once they listen.
        unlink(path.c_str());
        result = ConnectResult::Stale;
    }
    return -1;
}

int Accept(int listenFd) {
    // accept4 makes the descriptor close-on-exec and non-blocking in one call; an accept failure,
    // EAGAIN included, and a foreign peer both give -1.
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return -1;
    // The folder is private, but a peer of another user is refused anyway.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, std::string_view data, long long deadline) {
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // signal, which ends the loop with false.
        ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        // A zero-byte send falls through to waiting just like EAGAIN. Each wait is capped at one
        // second and the remaining time is recomputed: with 2500 ms left it polls for 1000 ms,
        // then again with the time still left, and returns false once the deadline has passed.
        long long left = deadline - NowMs();
        if (left <= 0)
            return false;
        pollfd pfd{fd, POLLOUT, 0};
        if (poll(&pfd, 1, int(std::min(left, 1000LL))) < 0 && errno != EINTR)
            return false;
    }
    return true;
}

ReadResult ReadSome(int fd, std::string& into) {
    // One recv per call into a 64 KiB stack buffer; a zero return (orderly shutdown) and any error
    // other than EINTR or EAGAIN both count as Closed.
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            into.append(buffer, std::size_t(n));
            return ReadResult::Data;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return ReadResult::WouldBlock;
        return ReadResult::Closed;
    }
}

}  // namespace dde::sock
