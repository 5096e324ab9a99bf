/*
 * Provides a Winsock-style socket API on top of POSIX sockets. Each call forwards to the system
 * call, retrying on EINTR where it loops, and turns errno into a WSA code kept per thread for
 * WSAGetLastError. Sockets made by socket and accept are kept in a set, so ShutDownAllSockets can
 * shut all of them down and then cancel pending name look-ups. gethostbyname uses a replaceable
 * resolver, or else runs getaddrinfo on a detached thread: the caller waits at most timeoutMs, can
 * be cancelled, and may hand the waiting to a hook set by WSASetBlockingHook, which is woken when
 * a look-up ends or is cancelled.
 */
#include "platform/winsock/winsock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

namespace winsock {

namespace {

// Set by every failing call, and by gethostbyname on success as well (to 0); other successful
// calls leave it unchanged.
thread_local int lastError = 0;

std::mutex resolverLock;
// Empty means the system resolver is used. gethostbyname copies it out under resolverLock and
// calls the copy unlocked, so SetHostResolver may replace it while an earlier copy is still
// running.
HostResolver& Resolver() {
    static HostResolver resolver;
    return resolver;
}

// The sockets open now; a socket is closed under the lock, so its number is
// never another file's while ShutDownAllSockets runs.
std::mutex openLock;
// Filled by socket and accept and emptied by closesocket, always under openLock.
std::unordered_set<SOCKET>& OpenSockets() {
    static std::unordered_set<SOCKET> open;
    return open;
}

void Opened(SOCKET s) {
    std::lock_guard lock(openLock);
    OpenSockets().insert(s);
}

// Returns SOCKET_ERROR so callers can write `return Fail(errno)`. socket and accept ignore that
// value and return INVALID_SOCKET instead.
int Fail(int err) {
    lastError = ErrorFromErrno(err);
    return SOCKET_ERROR;
}

// A descriptor whose flags cannot be read counts as non-blocking, so FailIo then falls back to the
// plain errno mapping.
bool IsBlocking(SOCKET s) {
    int flags = ::fcntl(s, F_GETFL);
    return flags >= 0 && !(flags & O_NONBLOCK);
}

// A blocking socket that gives EAGAIN has run out of its SO_RCVTIMEO/SO_SNDTIMEO.
int FailIo(SOCKET s, int err) {
    // Example: a blocking socket with SO_RCVTIMEO of 500 ms and no data gives EAGAIN, reported as
    // WSAETIMEDOUT. The same EAGAIN on a non-blocking socket becomes WSAEWOULDBLOCK.
    if ((err == EAGAIN || err == EWOULDBLOCK) && IsBlocking(s)) {
        lastError = WSAETIMEDOUT;
        return SOCKET_ERROR;
    }
    return Fail(err);
}

// IPv4 only. Appends to out without clearing it and returns 0 or a WSA code. The SOCK_STREAM hint
// keeps getaddrinfo from listing each address once per socket type.
int SystemResolve(const std::string& name, std::vector<IN_ADDR>& out) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
    // Any error not named here, EAI_NONAME included, becomes WSAHOST_NOT_FOUND.
    if (rc != 0) {
        switch (rc) {
            case EAI_AGAIN:
                return WSATRY_AGAIN;
            case EAI_FAIL:
                return WSANO_RECOVERY;
#ifdef EAI_NODATA
            case EAI_NODATA:
                return WSANO_DATA;
#endif
            default:
                return WSAHOST_NOT_FOUND;
        }
    }
    // Each address is checked against everything already in out, including entries that were there
    // before the call, so an address listed twice is kept once.
    for (addrinfo* a = list; a; a = a->ai_next) {
        auto* in = reinterpret_cast<sockaddr_in*>(a->ai_addr);
        bool seen = false;
        for (const IN_ADDR& known : out)
            seen = seen || known.s_addr == in->sin_addr.s_addr;
        if (!seen)
            out.push_back(in->sin_addr);
    }
    ::freeaddrinfo(list);
    // A name that resolves with no IPv4 address counts as no data.
    return out.empty() ? WSANO_DATA : 0;
}

// One look-up of the system's resolver: its thread may outlive the wait.
struct TLookUp {
    // Guards Done, Cancelled, Result and Found. The caller and the resolving thread share the
    // record through shared_ptr, so it lives until the later of the two lets go.
    std::mutex Lock;
    std::condition_variable Changed;
    bool Done = false;
    bool Cancelled = false;
    int Result = 0;
    std::vector<IN_ADDR> Found;
    // Lets WSACancelBlockingCall pick only the look-ups of the calling thread.
    std::thread::id Waiter;
};

// Guards both the waiting list and the blocking hook.
std::mutex lookUpsLock;
std::vector<std::shared_ptr<TLookUp>>& WaitingLookUps() {
    static std::vector<std::shared_ptr<TLookUp>> waiting;
    return waiting;
}
// Callers copy the hook out under lookUpsLock and call the copy unlocked.
TBlockingHook& BlockingHook() {
    static TBlockingHook hook;
    return hook;
}

TBlockingHook CurrentHook() {
    std::lock_guard lock(lookUpsLock);
    return BlockingHook();
}

// The flag is set under the look-up's own lock so the wait predicate sees it. The notify comes
// after the lock is released.
void Cancel(TLookUp& lookUp) {
    {
        std::lock_guard lock(lookUp.Lock);
        lookUp.Cancelled = true;
    }
    lookUp.Changed.notify_all();
}

// Cancels the waiting look-ups that `which` picks, then wakes the hook.
template <class Which>
void CancelLookUps(Which which) {
    // Picks under lookUpsLock but cancels after releasing it, so this path never holds lookUpsLock
    // and a look-up's lock at the same time.
    std::vector<std::shared_ptr<TLookUp>> picked;
    TBlockingHook hook;
    {
        std::lock_guard lock(lookUpsLock);
        for (const auto& lookUp : WaitingLookUps())
            if (which(*lookUp))
                picked.push_back(lookUp);
        hook = BlockingHook();
    }
    for (const auto& lookUp : picked)
        Cancel(*lookUp);
    // Wake runs only when something was cancelled, letting the hook's Wait check `finished` again.
    if (!picked.empty() && hook.Wake)
        hook.Wake();
}

// Returns the resolver's code if the look-up is done in time, WSAEINTR if it is cancelled first,
// and WSATRY_AGAIN at the deadline. Example: with timeoutMs 2000 and a getaddrinfo that takes 5 s,
// the caller gets WSATRY_AGAIN after about 2 s. The thread then finishes into the record it alone
// still holds.
int BoundedResolve(const std::string& name, std::vector<IN_ADDR>& out, int timeoutMs) {
    auto lookUp = std::make_shared<TLookUp>();
    lookUp->Waiter = std::this_thread::get_id();
    const TBlockingHook hook = CurrentHook();
    // Waiting before it starts, so a cancel from now on reaches it.
    {
        std::lock_guard lock(lookUpsLock);
        WaitingLookUps().push_back(lookUp);
    }
    // The entry is always present here, since only forget removes it.
    const auto forget = [&lookUp] {
        std::lock_guard guard(lookUpsLock);
        auto& waiting = WaitingLookUps();
        waiting.erase(std::find(waiting.begin(), waiting.end(), lookUp));
    };
    try {
        // Captures the shared_ptr, a copy of name and the hook's Wake, so nothing it uses lives on
        // the caller's stack after a time-out.
        std::thread([lookUp, name, wake = hook.Wake] {
            std::vector<IN_ADDR> found;
            const int rc = SystemResolve(name, found);
            {
                std::lock_guard lock(lookUp->Lock);
                lookUp->Result = rc;
                lookUp->Found = std::move(found);
                lookUp->Done = true;
            }
            lookUp->Changed.notify_all();
            if (wake)
                wake();
        }).detach();
    } catch (const std::system_error&) {
        // Thread creation failed: the entry is removed and the call reports WSAENOBUFS.
        forget();
        return WSAENOBUFS;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    // Handed to the hook. It checks the deadline itself, so a hook that loops on it stops on time.
    const auto finished = [&] {
        std::lock_guard lock(lookUp->Lock);
        return lookUp->Done || lookUp->Cancelled || std::chrono::steady_clock::now() >= deadline;
    };
    bool waited = false;
    // The hook waits only when Applies and Wait are both set and Applies() is true. A true result
    // means it did the waiting; otherwise the condition variable below does.
    if (hook.Applies && hook.Wait && hook.Applies())
        waited = hook.Wait(finished, std::max(timeoutMs, 0));
    std::unique_lock lock(lookUp->Lock);
    // The predicate absorbs spurious wake-ups. A negative timeoutMs was clamped to 0, so this
    // returns at once unless the look-up is already done or cancelled.
    if (!waited)
        lookUp->Changed.wait_until(lock, deadline,
                                   [&] { return lookUp->Done || lookUp->Cancelled; });
    const bool done = lookUp->Done;
    const bool cancelled = lookUp->Cancelled;
    const int result = lookUp->Result;
    // Copied under the lock; the thread no longer writes to the record once Done is set.
    if (done)
        out = lookUp->Found;
    lock.unlock();
    forget();
    if (done)
        return result;
    // Done takes precedence over Cancelled, so a look-up that finished as a cancel arrived still
    // returns its result.
    return cancelled ? WSAEINTR : WSATRY_AGAIN;
}

}  // namespace

// Takes effect while the calling thread waits, for example from within the blocking hook's Wait
// running on that thread.
void WSACancelBlockingCall() {
    const std::thread::id self = std::this_thread::get_id();
    CancelLookUps([self](const TLookUp& lookUp) { return lookUp.Waiter == self; });
}

void CancelAllBlockingCalls() {
    CancelLookUps([](const TLookUp&) { return true; });
}

// Look-ups already waiting keep the hook they copied at their start.
void WSASetBlockingHook(TBlockingHook hook) {
    std::lock_guard lock(lookUpsLock);
    BlockingHook() = std::move(hook);
}

// Unlisted errno values become WSAEINVAL. EPIPE is folded into WSAECONNRESET and EBADF into
// WSAENOTSOCK.
int ErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return 0;
        case EINTR:
            return WSAEINTR;
        case EBADF:
            return WSAENOTSOCK;
        case EACCES:
        case EPERM:
            return WSAEACCES;
        case EFAULT:
            return WSAEFAULT;
        case EINVAL:
            return WSAEINVAL;
        case EMFILE:
        case ENFILE:
            return WSAEMFILE;
        case EAGAIN:
            return WSAEWOULDBLOCK;
        case EINPROGRESS:
            return WSAEINPROGRESS;
        case EALREADY:
            return WSAEALREADY;
        case ENOTSOCK:
            return WSAENOTSOCK;
        case EDESTADDRREQ:
            return WSAEDESTADDRREQ;
        case EMSGSIZE:
            return WSAEMSGSIZE;
        case EPROTOTYPE:
            return WSAEPROTOTYPE;
        case ENOPROTOOPT:
            return WSAENOPROTOOPT;
        case EPROTONOSUPPORT:
            return WSAEPROTONOSUPPORT;
        case ESOCKTNOSUPPORT:
            return WSAESOCKTNOSUPPORT;
        case EOPNOTSUPP:
            return WSAEOPNOTSUPP;
        case EPFNOSUPPORT:
            return WSAEPFNOSUPPORT;
        case EAFNOSUPPORT:
            return WSAEAFNOSUPPORT;
        case EADDRINUSE:
            return WSAEADDRINUSE;
        case EADDRNOTAVAIL:
            return WSAEADDRNOTAVAIL;
        case ENETDOWN:
            return WSAENETDOWN;
        case ENETUNREACH:
            return WSAENETUNREACH;
        case ENETRESET:
            return WSAENETRESET;
        case ECONNABORTED:
            return WSAECONNABORTED;
        case ECONNRESET:
        case EPIPE:
            return WSAECONNRESET;
        case ENOBUFS:
        case ENOMEM:
            return WSAENOBUFS;
        case EISCONN:
            return WSAEISCONN;
        case ENOTCONN:
            return WSAENOTCONN;
        case ESHUTDOWN:
            return WSAESHUTDOWN;
        case ETOOMANYREFS:
            return WSAETOOMANYREFS;
        case ETIMEDOUT:
            return WSAETIMEDOUT;
        case ECONNREFUSED:
            return WSAECONNREFUSED;
        case ELOOP:
            return WSAELOOP;
        case ENAMETOOLONG:
            return WSAENAMETOOLONG;
        case EHOSTDOWN:
            return WSAEHOSTDOWN;
        case EHOSTUNREACH:
            return WSAEHOSTUNREACH;
        case ENOTEMPTY:
            return WSAENOTEMPTY;
        case EUSERS:
            return WSAEUSERS;
        case EDQUOT:
            return WSAEDQUOT;
        case ESTALE:
            return WSAESTALE;
        case EREMOTE:
            return WSAEREMOTE;
        default:
            return WSAEINVAL;
    }
}

int WSAStartup(WORD versionRequested, WSADATA* data) {
    // Versions below 1.1 were never offered.
    int major = versionRequested & 0xFF, minor = versionRequested >> 8;
    if (major < 1 || (major == 1 && minor < 1))
        return WSAVERNOTSUPPORTED;
    if (data) {
        *data = WSADATA{};
        data->wVersion = MAKEWORD(1, 1);
        data->wHighVersion = MAKEWORD(1, 1);
        std::strcpy(data->szDescription, "POSIX sockets");
        std::strcpy(data->szSystemStatus, "Running");
    }
    return 0;
}

// Holds nothing to release; open sockets stay open.
int WSACleanup() {
    return 0;
}
int WSAGetLastError() {
    return lastError;
}
void WSASetLastError(int error) {
    lastError = error;
}

SOCKET socket(int af, int type, int protocol) {
    // SOCK_CLOEXEC keeps sockets from being inherited by programs started with exec.
    SOCKET s = ::socket(af, type | SOCK_CLOEXEC, protocol);
    if (s < 0) {
        Fail(errno);
        return INVALID_SOCKET;
    }
    Opened(s);
    return s;
}

int closesocket(SOCKET s) {
    std::lock_guard lock(openLock);
    // The entry is removed even when close fails.
    OpenSockets().erase(s);
    return ::close(s) == 0 ? 0 : Fail(errno);
}

// shutdown leaves the descriptors open and in the set; only closesocket releases them. Every
// waiting look-up is cancelled afterwards, whichever thread waits on it.
void ShutDownAllSockets() {
    {
        std::lock_guard lock(openLock);
        for (SOCKET s : OpenSockets())
            ::shutdown(s, SHUT_RDWR);
    }
    CancelAllBlockingCalls();
}

int shutdown(SOCKET s, int how) {
    // Any value other than SD_RECEIVE or SD_SEND shuts down both directions.
    int mode = how == SD_RECEIVE ? SHUT_RD : how == SD_SEND ? SHUT_WR : SHUT_RDWR;
    return ::shutdown(s, mode) == 0 ? 0 : Fail(errno);
}

int bind(SOCKET s, const SOCKADDR_IN& address) {
    return ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
               ? 0
               : Fail(errno);
}

int listen(SOCKET s, int backlog) {
    return ::listen(s, backlog) == 0 ? 0 : Fail(errno);
}

// Retries on EINTR. EAGAIN on a blocking listener becomes WSAETIMEDOUT through FailIo. peer is
// written only on success.
SOCKET accept(SOCKET s, SOCKADDR_IN* peer) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    int fd;
    do {
        fd = ::accept4(s, reinterpret_cast<sockaddr*>(&address), &size, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        FailIo(s, errno);
        return INVALID_SOCKET;
    }
    Opened(fd);
    if (peer)
        *peer = address;
    return fd;
}

int connect(SOCKET s, const SOCKADDR_IN& address) {
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return 0;
    if (errno == EINPROGRESS && IsBlocking(s)) {
        // Linux bounds a blocking connect by SO_SNDTIMEO.
        lastError = WSAETIMEDOUT;
        return SOCKET_ERROR;
    }
    // Any failure other than a timeout or an interruption is reported directly.
    if (errno != EINTR)
        return Fail(errno);
    // An interrupted connect goes on in the background: wait for its outcome.
    pollfd p{s, POLLOUT, 0};
    while (::poll(&p, 1, -1) < 0)
        if (errno != EINTR)
            return Fail(errno);
    // After poll reports the socket writable, SO_ERROR holds the connect's outcome.
    int err = 0;
    socklen_t size = sizeof err;
    ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &size);
    return err == 0 ? 0 : Fail(err);
}

int send(SOCKET s, const char* data, int length, int flags) {
    ssize_t n;
    do {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE, reported as WSAECONNRESET,
        // instead of raising SIGPIPE. The count returned may be less than length.
        n = ::send(s, data, size_t(length), flags | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? FailIo(s, errno) : int(n);
}

int recv(SOCKET s, char* buffer, int length, int flags) {
    ssize_t n;
    do {
        n = ::recv(s, buffer, size_t(length), flags);
    } while (n < 0 && errno == EINTR);
    // 0 means the peer closed the connection in order.
    return n < 0 ? FailIo(s, errno) : int(n);
}

int sendto(SOCKET s, const char* data, int length, int flags, const SOCKADDR_IN& to) {
    ssize_t n;
    do {
        n = ::sendto(s, data, size_t(length), flags | MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? FailIo(s, errno) : int(n);
}

int recvfrom(SOCKET s, char* buffer, int length, int flags, SOCKADDR_IN* from) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ssize_t n;
    do {
        n = ::recvfrom(s, buffer, size_t(length), flags, reinterpret_cast<sockaddr*>(&address),
                       &size);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return FailIo(s, errno);
    if (from)
        *from = address;
    return int(n);
}

int WSAPoll(WSAPOLLFD* fds, unsigned count, int timeoutMs) {
    // Copied in and out because WSAPOLLFD and pollfd are distinct types. A retry after EINTR
    // starts the full timeout again.
    std::vector<pollfd> list(count);
    for (unsigned i = 0; i < count; ++i)
        list[i] = pollfd{fds[i].fd, fds[i].events, 0};
    int n;
    do {
        n = ::poll(list.data(), count, timeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return Fail(errno);
    for (unsigned i = 0; i < count; ++i)
        fds[i].revents = list[i].revents;
    return n;
}

int ioctlsocket(SOCKET s, long command, u_long* argument) {
    // A nonzero argument makes the socket non-blocking and zero makes it blocking; commands other
    // than these two fail with WSAEINVAL.
    if (command == FIONBIO_CMD) {
        int flags = ::fcntl(s, F_GETFL);
        if (flags < 0)
            return Fail(errno);
        flags = *argument ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
        return ::fcntl(s, F_SETFL, flags) == 0 ? 0 : Fail(errno);
    }
    if (command == FIONREAD_CMD) {
        int count = 0;
        if (::ioctl(s, FIONREAD, &count) != 0)
            return Fail(errno);
        *argument = u_long(count);
        return 0;
    }
    return Fail(EINVAL);
}

int setsockopt(SOCKET s, int level, int name, const void* value, int length) {
    // Takes a DWORD of milliseconds and converts it to a timeval. Example: 1500 becomes {1 s,
    // 500000 µs}; 0 means no timeout.
    if (level == SOL_SOCKET && (name == SO_RCVTIMEO || name == SO_SNDTIMEO)) {
        if (length < int(sizeof(DWORD)))
            return Fail(EFAULT);
        DWORD ms;
        std::memcpy(&ms, value, sizeof ms);
        timeval tv{time_t(ms / 1000), suseconds_t((ms % 1000) * 1000)};
        return ::setsockopt(s, level, name, &tv, sizeof tv) == 0 ? 0 : Fail(errno);
    }
    return ::setsockopt(s, level, name, value, socklen_t(length)) == 0 ? 0 : Fail(errno);
}

int getsockopt(SOCKET s, int level, int name, void* value, int* length) {
    // length is both input and output: the buffer size in, the bytes written out.
    socklen_t size = socklen_t(*length);
    if (::getsockopt(s, level, name, value, &size) != 0)
        return Fail(errno);
    *length = int(size);
    return 0;
}

int getsockname(SOCKET s, SOCKADDR_IN* address) {
    socklen_t size = sizeof *address;
    return ::getsockname(s, reinterpret_cast<sockaddr*>(address), &size) == 0 ? 0 : Fail(errno);
}

int getpeername(SOCKET s, SOCKADDR_IN* address) {
    socklen_t size = sizeof *address;
    return ::getpeername(s, reinterpret_cast<sockaddr*>(address), &size) == 0 ? 0 : Fail(errno);
}

int gethostname(char* name, int size) {
    return ::gethostname(name, size_t(size)) == 0 ? 0 : Fail(errno);
}

unsigned long inet_addr(const char* text) {
    // A null text yields the same value as text that does not parse.
    if (!text)
        return INADDR_NONE_VALUE;
    in_addr_t value = ::inet_addr(text);
    return value == INADDR_NONE ? INADDR_NONE_VALUE : value;
}

std::string inet_ntoa(IN_ADDR address) {
    // The zeroed buffer leaves the result empty if inet_ntop fails.
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

void SetHostResolver(HostResolver resolver) {
    std::lock_guard lock(resolverLock);
    Resolver() = std::move(resolver);
}

// Clears out first. A result of 0 with no addresses becomes WSANO_DATA, and lastError is set to
// the final code, including 0.
int gethostbyname(const std::string& name, std::vector<IN_ADDR>& out, int timeoutMs) {
    out.clear();
    HostResolver resolver;
    {
        std::lock_guard lock(resolverLock);
        resolver = Resolver();
    }
    int rc = resolver ? resolver(name, out) : BoundedResolve(name, out, timeoutMs);
    if (rc == 0 && out.empty())
        rc = WSANO_DATA;
    lastError = rc;
    return rc;
}

int gethostbyaddr(IN_ADDR address, std::string& name) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr = address;
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD makes an address with no name fail instead of giving back its numeric form. On
    // any failure name is left as it was.
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&in), sizeof in, host, sizeof host, nullptr, 0,
                      NI_NAMEREQD) != 0) {
        lastError = WSAHOST_NOT_FOUND;
        return WSAHOST_NOT_FOUND;
    }
    name = host;
    return 0;
}

}  // namespace winsock
