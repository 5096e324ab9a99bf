#include "platform/owl/appinstance.h"

#include "platform/owl/thread.h"
#include "platform/win32/runtime_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace owl {

namespace {

// A copy that would run a request unconfirmed knows another magic number and
// refuses this one, so it never runs a request its asker counts as failed.
constexpr std::uint32_t Magic = 0x51494E32;  // "QIN2"
constexpr int IoTimeoutMs = 5000;
// A burst of copies may fill the listen queue: they wait their turn this long.
constexpr int ConnectNapMs = 10;

long long NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Waits until fd is ready for the events, the deadline passes or wakeFd (when
// not -1) becomes readable; true only when fd is ready.
bool WaitFor(int fd, short events, long long deadline, int wakeFd) {
    for (;;) {
        long long left = deadline - NowMs();
        if (left <= 0)
            return false;
        pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        int r = poll(fds, wakeFd >= 0 ? 2 : 1, int(left > 1000000 ? 1000000 : left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || (wakeFd >= 0 && fds[1].revents != 0))
            return false;
        return fds[0].revents != 0;
    }
}

// Reads or writes exactly n bytes before the deadline (or until wakeFd, when
// not -1, becomes readable).
bool Transfer(int fd, void* data, std::size_t n, bool writing, long long deadline,
              int wakeFd = -1) {
    auto* p = static_cast<char*>(data);
    while (n > 0) {
        if (!WaitFor(fd, short(writing ? POLLOUT : POLLIN), deadline, wakeFd))
            return false;
        ssize_t k = writing ? send(fd, p, n, MSG_NOSIGNAL) : recv(fd, p, n, 0);
        if (k < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (k <= 0)
            return false;
        p += k;
        n -= std::size_t(k);
    }
    return true;
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
    if (path.empty() || path.size() >= sizeof(addr.sun_path))
        return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    return true;
}

// Connects to the socket; -1 with errno when nothing listens there.
int ConnectTo(const std::string& path) {
    sockaddr_un addr;
    if (!FillAddress(path, addr))
        return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

struct Request {
    std::uint32_t MagicNo;
    std::uint32_t Msg;
    std::uint64_t WParam;
    std::int64_t LParam;
    std::uint32_t TextLen;
};

// Connects before the deadline, waiting while the running copy's listen
// queue is full; -1 when nothing listens.
int ConnectBefore(const std::string& path, long long deadline) {
    for (;;) {
        int fd = ConnectTo(path);
        if (fd >= 0 || errno != EAGAIN || NowMs() >= deadline)
            return fd;
        poll(nullptr, 0, ConnectNapMs);
    }
}

}  // namespace

std::string EncodeInstanceRequest(const TInstanceRequest& request) {
    const std::string text = request.Text.substr(0, MaxInstanceText);
    Request header{Magic, std::uint32_t(request.Msg), std::uint64_t(request.WParam),
                   std::int64_t(request.LParam), std::uint32_t(text.size())};
    std::string wire(reinterpret_cast<const char*>(&header), sizeof header);
    return wire + text;
}

bool ReadInstanceRequest(const std::function<bool(void* data, std::size_t size)>& read,
                         TInstanceRequest& request) {
    Request header{};
    if (!read(&header, sizeof header) || header.MagicNo != Magic ||
        header.TextLen > MaxInstanceText)
        return false;
    std::string text(header.TextLen, '\0');
    if (!text.empty() && !read(text.data(), text.size()))
        return false;
    request.Msg = UINT(header.Msg);
    request.WParam = WPARAM(header.WParam);
    request.LParam = LPARAM(header.LParam);
    request.Text = std::move(text);
    return true;
}

std::string InstanceSocketPath(const std::string& className, std::string* error) {
    const std::string folder = win32::UserRuntimeFolder(error);
    return folder.empty() ? std::string() : folder + "/" + className;
}

TSendResult SendToRunningCopy(const std::string& className, UINT msg, WPARAM wParam, LPARAM lParam,
                              const std::string& text, LRESULT* result, int waitMs,
                              std::string* why) {
    const long long deadline = NowMs() + waitMs;
    int fd =
        ConnectBefore(InstanceSocketPath(className), std::min(deadline, NowMs() + IoTimeoutMs));
    if (fd < 0) {
        if (errno != EAGAIN)
            return TSendResult::NoRunningCopy;
        if (why)
            *why = "the running copy takes no more requests (its queue stayed full)";
        return TSendResult::Failed;
    }
    std::string wire = EncodeInstanceRequest({msg, wParam, lParam, text});
    char acknowledgement = 0;
    const bool acknowledged = Transfer(fd, wire.data(), wire.size(), true, deadline) &&
                              Transfer(fd, &acknowledgement, 1, false, deadline);
    if (!acknowledged || acknowledgement != InstanceAcknowledgement) {
        const bool late = NowMs() >= deadline;
        close(fd);
        // Closing unconfirmed withdraws the request: the running copy drops it
        // whenever it comes to read it.
        if (acknowledged) {
            if (why)
                *why = "the running copy answered with something other than an acknowledgement";
            return TSendResult::Failed;
        }
        if (late) {
            const int seconds = (waitMs + 999) / 1000;
            if (why)
                *why = "the running copy did not answer within " + std::to_string(seconds) +
                       (seconds == 1 ? " second" : " seconds") + "; the request was withdrawn";
            return TSendResult::Withdrawn;
        }
        if (why)
            *why = "the running copy closed the connection without an answer";
        return TSendResult::Failed;
    }
    // Once this byte is in, the request is the running copy's: one that gave
    // up waiting for it has shut its reading side first, so the send fails.
    ssize_t sent;
    do
        sent = send(fd, &InstanceConfirmation, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    if (sent != 1) {
        close(fd);
        if (why)
            *why = "the running copy gave up waiting for this copy's confirmation";
        return TSendResult::Failed;
    }
    std::int64_t answer = 0;
    if (Transfer(fd, &answer, sizeof answer, false, deadline) && result)
        *result = LRESULT(answer);
    close(fd);
    return TSendResult::Delivered;
}

TInstanceServer::~TInstanceServer() {
    Close();
}

bool TInstanceServer::Listen(const std::string& className, THandler handler,
                             TDroppedHandler dropped) {
    if (ListenFd >= 0)
        return false;
    SocketPath = InstanceSocketPath(className);
    sockaddr_un addr;
    if (!FillAddress(SocketPath, addr))
        return false;

    // A live copy answers the connect; a socket file nobody answers is stale.
    int probe = ConnectTo(SocketPath);
    if (probe >= 0) {
        close(probe);
        return false;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        struct stat st;
        if (errno != EADDRINUSE || lstat(SocketPath.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
            close(fd);
            return false;
        }
        unlink(SocketPath.c_str());
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            return false;
        }
    }
    chmod(SocketPath.c_str(), 0600);
    if (listen(fd, SOMAXCONN) != 0 || pipe2(WakePipe, O_CLOEXEC) != 0) {
        close(fd);
        unlink(SocketPath.c_str());
        return false;
    }
    ListenFd = fd;
    Handler = std::move(handler);
    Dropped = std::move(dropped);
    Stopping = false;
    Worker = std::thread([this] { Serve(); });
    return true;
}

void TInstanceServer::Close() {
    if (ListenFd < 0)
        return;
    Stopping = true;
    char c = 0;
    (void)!write(WakePipe[1], &c, 1);
    if (Worker.joinable())
        Worker.join();
    close(ListenFd);
    ListenFd = -1;
    close(WakePipe[0]);
    close(WakePipe[1]);
    WakePipe[0] = WakePipe[1] = -1;
    unlink(SocketPath.c_str());
}

void TInstanceServer::Serve() {
    SetCurrentThreadName("ql-instance");
    while (!Stopping) {
        pollfd fds[2] = {{ListenFd, POLLIN, 0}, {WakePipe[0], POLLIN, 0}};
        int r = poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || (fds[1].revents & POLLIN))
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        int fd = accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ServeOne(fd);
        close(fd);
    }
}

void TInstanceServer::ServeOne(int fd) {
    // Only this user's processes may talk to the running copy.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid())
        return;
    long long deadline = NowMs() + IoTimeoutMs;
    TInstanceRequest req;
    if (!ReadInstanceRequest(
            [&](void* data, std::size_t n) {
                return Transfer(fd, data, n, false, deadline, WakePipe[0]);
            },
            req))
        return;
    if (Stopping)
        return;
    // This copy may come to the request long after it was sent (stopped,
    // busy): it is handled only if its asker still waits and confirms.
    char acknowledgement = InstanceAcknowledgement;
    const bool confirmed =
        Transfer(fd, &acknowledgement, 1, true, NowMs() + IoTimeoutMs, WakePipe[0]) &&
        AwaitConfirmation(fd);
    if (Stopping)
        return;
    if (!confirmed) {
        if (Dropped)
            Dropped(req.Msg, req.WParam, req.LParam, req.Text);
        return;
    }
    std::int64_t answer =
        Handler ? std::int64_t(Handler(req.Msg, req.WParam, req.LParam, req.Text)) : 0;
    Transfer(fd, &answer, sizeof answer, true, NowMs() + IoTimeoutMs, WakePipe[0]);
}

bool TInstanceServer::AwaitConfirmation(int fd) {
    WaitFor(fd, POLLIN, NowMs() + HandOverConfirmWaitMs, WakePipe[0]);
    // Shutting the reading side first makes a later confirmation fail on the
    // asker's side: a confirmation is either read here or never sent.
    shutdown(fd, SHUT_RD);
    char confirmation = 0;
    ssize_t got;
    do
        got = recv(fd, &confirmation, 1, MSG_DONTWAIT);
    while (got < 0 && errno == EINTR);
    return got == 1 && confirmation == InstanceConfirmation;
}

}  // namespace owl
