#pragma once

#include "platform/win32/types.h"

#include <functional>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

// Winsock 1.1 as the socket client calls it, on POSIX sockets. Failures set a
// per-thread last error with the Windows numbers (WSAGetLastError).
namespace winsock {

using win32::DWORD;
using win32::WORD;

using SOCKET = int;
using SOCKADDR_IN = sockaddr_in;
using IN_ADDR = in_addr;
using u_long = unsigned long;

constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;
constexpr unsigned long INADDR_NONE_VALUE = 0xFFFFFFFFul;

constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

constexpr long FIONBIO_CMD = 0x8004667E;
constexpr long FIONREAD_CMD = 0x4004667F;

enum : int {
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEDESTADDRREQ = 10039,
    WSAEMSGSIZE = 10040,
    WSAEPROTOTYPE = 10041,
    WSAENOPROTOOPT = 10042,
    WSAEPROTONOSUPPORT = 10043,
    WSAESOCKTNOSUPPORT = 10044,
    WSAEOPNOTSUPP = 10045,
    WSAEPFNOSUPPORT = 10046,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAENETRESET = 10052,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETOOMANYREFS = 10059,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAELOOP = 10062,
    WSAENAMETOOLONG = 10063,
    WSAEHOSTDOWN = 10064,
    WSAEHOSTUNREACH = 10065,
    WSAENOTEMPTY = 10066,
    WSAEPROCLIM = 10067,
    WSAEUSERS = 10068,
    WSAEDQUOT = 10069,
    WSAESTALE = 10070,
    WSAEREMOTE = 10071,
    WSASYSNOTREADY = 10091,
    WSAVERNOTSUPPORTED = 10092,
    WSANOTINITIALISED = 10093,
    WSAEDISCON = 10101,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,
};

struct WSADATA {
    WORD wVersion = 0;
    WORD wHighVersion = 0;
    char szDescription[257] = {};
    char szSystemStatus[129] = {};
};

// poll's shape under the name Winsock later gave it.
struct WSAPOLLFD {
    SOCKET fd;
    short events;
    short revents;
};

constexpr WORD MAKEWORD(int low, int high) {
    return WORD((low & 0xFF) | ((high & 0xFF) << 8));
}

// The one place where errno becomes a Winsock error number.
int ErrorFromErrno(int err);

int WSAStartup(WORD versionRequested, WSADATA* data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

SOCKET socket(int af, int type, int protocol);
int closesocket(SOCKET s);
// Shuts down every socket that is open, so that any call blocked on one
// returns at once: the program's close reaches a wait on a silent peer even
// while the thread that waits cannot look at its messages.
void ShutDownAllSockets();
int shutdown(SOCKET s, int how);
int bind(SOCKET s, const SOCKADDR_IN& address);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, SOCKADDR_IN* peer);
int connect(SOCKET s, const SOCKADDR_IN& address);
// send never raises SIGPIPE; a closed peer gives SOCKET_ERROR (WSAECONNRESET).
int send(SOCKET s, const char* data, int length, int flags);
int recv(SOCKET s, char* buffer, int length, int flags);
int sendto(SOCKET s, const char* data, int length, int flags, const SOCKADDR_IN& to);
int recvfrom(SOCKET s, char* buffer, int length, int flags, SOCKADDR_IN* from);
// timeoutMs < 0 waits without limit; returns the number of ready entries, 0 on time-out.
int WSAPoll(WSAPOLLFD* fds, unsigned count, int timeoutMs);
int ioctlsocket(SOCKET s, long command, u_long* argument);
// SO_RCVTIMEO and SO_SNDTIMEO take a DWORD of milliseconds, as on the original platform.
int setsockopt(SOCKET s, int level, int name, const void* value, int length);
int getsockopt(SOCKET s, int level, int name, void* value, int* length);
int getsockname(SOCKET s, SOCKADDR_IN* address);
int getpeername(SOCKET s, SOCKADDR_IN* address);
int gethostname(char* name, int size);

// Dotted IPv4 text to network order; INADDR_NONE_VALUE when it is not one.
unsigned long inet_addr(const char* text);
std::string inet_ntoa(IN_ADDR address);

// Host look-up: addresses of a name in network order, or a WSA error
// (WSAHOST_NOT_FOUND, ...). Tests replace the resolver; an empty function
// puts the system's resolver back.
using HostResolver = std::function<int(const std::string& name, std::vector<IN_ADDR>& out)>;
void SetHostResolver(HostResolver resolver);
// The system's resolver runs on a thread of its own, so a name server that
// never answers holds the caller for at most timeoutMs (then WSATRY_AGAIN),
// and WSACancelBlockingCall or the close (ShutDownAllSockets) ends the wait
// at once (WSAEINTR).
constexpr int DefaultLookUpTimeOutMs = 30000;
int gethostbyname(const std::string& name, std::vector<IN_ADDR>& out,
                  int timeoutMs = DefaultLookUpTimeOutMs);
// Ends the look-ups the calling thread waits in (the Stop command, handled
// while the blocking hook dispatches messages).
void WSACancelBlockingCall();
// Ends every look-up that waits, on any thread.
void CancelAllBlockingCalls();

// A thread with a message loop hands its look-up waits to the hook, so its
// messages (the Stop command among them) go on being handled meanwhile, as
// Winsock's blocking hook did.
struct TBlockingHook {
    // Whether the calling thread's waits go to the hook.
    std::function<bool()> Applies;
    // Handles messages until finished() holds or waitMs have passed; false
    // when it cannot handle messages now (the caller then just waits).
    std::function<bool(const std::function<bool()>& finished, int waitMs)> Wait;
    // Called from any thread when finished() may have come true.
    std::function<void()> Wake;
};
// An empty hook: every wait just waits.
void WSASetBlockingHook(TBlockingHook hook);
int gethostbyaddr(IN_ADDR address, std::string& name);

}  // namespace winsock
