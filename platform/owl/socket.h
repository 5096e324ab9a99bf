#pragma once

#include "platform/win32/types.h"
#include "platform/winsock/winsock.h"

#include <memory>
#include <string>

// The ObjectWindows socket classes as the socket-driven action windows use
// them: a stream socket whose events arrive as posted window messages, with
// Winsock's notice rules, its error numbers and its byte-order helpers.
namespace owl {

using winsock::SOCKET;

// Window messages of the socket classes.
constexpr win32::UINT MSG_SOCKET_NOTIFY = 0x52D;     // WM_USER + 301
constexpr win32::UINT MSG_HOST_INFO_NOTIFY = 0x52F;  // WM_USER + 303

// Socket events, in the low 16 bits of the notice's lParam (the Winsock
// error of the event is in the high 16 bits).
enum TSocketEvent : win32::WORD {
    FD_READ = 1,
    FD_WRITE = 2,
    FD_OOB = 4,
    FD_ACCEPT = 8,
    FD_CONNECT = 16,
    FD_CLOSE = 32,
};

constexpr int WINSOCK_NOERROR = 0;
constexpr int WINSOCK_ERROR = -1;

// Byte order (htons, ntohs, htonl, ntohl; those names are macros here) and the thread's last Winsock error.
struct TWinSockDll {
    static win32::WORD ToNetworkShort(win32::WORD value);
    static win32::WORD ToHostShort(win32::WORD value);
    static win32::DWORD ToNetworkLong(win32::DWORD value);
    static win32::DWORD ToHostLong(win32::DWORD value);
    static int WSAGetLastError() { return winsock::WSAGetLastError(); }
};

// An IPv4 address and port, both kept in network byte order.
class TINetSocketAddress {
public:
    TINetSocketAddress() = default;
    TINetSocketAddress(win32::WORD networkPort, win32::DWORD networkAddress);

    void SetFamily(int family) { Family = family; }
    int GetFamily() const { return Family; }
    void SetPort(win32::WORD networkPort) { Port = networkPort; }
    win32::WORD GetPort() const { return Port; }
    void SetNetworkAddress(win32::DWORD networkAddress) { Address = networkAddress; }
    // From dotted-decimal text; false (address unchanged) when it is not one.
    bool SetNetworkAddress(const std::string& dotted);
    win32::DWORD GetNetworkAddress() const { return Address; }

    // Whether the text is a dotted-decimal IPv4 address ("10.0.0.1").
    static bool IsAddressDottedDecimal(const std::string& text);
    // The dotted text in network byte order; INADDR_NONE when it is none.
    static win32::DWORD ConvertAddress(const std::string& dotted);

    winsock::SOCKADDR_IN ToSockAddr() const;

private:
    int Family = 2;
    win32::WORD Port = 0;
    win32::DWORD Address = 0;
};

// A non-blocking TCP socket whose events are posted to a window as
// MSG_SOCKET_NOTIFY (wParam the socket, lParam the event and its error):
// - FD_CONNECT once when a connect ends (with its error when it failed),
//   followed by FD_WRITE when it succeeded;
// - FD_WRITE again only after a Write that failed with WSAEWOULDBLOCK, once
//   the socket can take data;
// - FD_READ when data waits, and again only after the next Read;
// - FD_CLOSE once, when the peer ends the connection (0) or resets it
//   (WSAECONNRESET), and only after every byte that came before was read.
// Calls report failures as WINSOCK_ERROR with GetLastError (the Winsock
// number, also the thread's WSAGetLastError). Lives on the UI thread.
class TStreamSocket {
public:
    TStreamSocket();
    // Closes the socket; notices already posted stay queued.
    ~TStreamSocket();
    TStreamSocket(const TStreamSocket&) = delete;
    TStreamSocket& operator=(const TStreamSocket&) = delete;

    void SetNotificationWindow(win32::HWND window) { Window = window; }
    win32::HWND GetNotificationWindow() const { return Window; }
    void SetSocketStyle(int family = 2, int type = 1, int protocol = 6);

    int CreateSocket();
    // Read, write, connect and close notices to the notification window.
    int StartRegularNotification();
    // Starts a connect: with notices on it fails with WSAEWOULDBLOCK and ends
    // with FD_CONNECT (a refusal the system reports at once comes as that
    // notice too, as it would from a slower network).
    int Connect(const TINetSocketAddress& address);
    // Bytes read (0 once the peer has closed) or WINSOCK_ERROR.
    int Read(char* buffer, int size);
    // Bytes taken (possibly fewer than size) or WINSOCK_ERROR.
    int Write(const char* data, int size);
    int CloseSocket();

    bool IsOpen() const;
    SOCKET GetHandle() const;
    int GetLastError() const { return LastError; }

private:
    struct TNotifiers;
    int Fail(int error);
    void Post(win32::WORD event, int error);
    void OnReadable();
    void OnWritable();
    void ArmRead();

    win32::HWND Window = 0;
    int Family = 2;
    int Type = 1;
    int Protocol = 6;
    SOCKET Handle = winsock::INVALID_SOCKET;
    int LastError = 0;
    bool Notifying = false;
    bool Connecting = false;
    bool Connected = false;
    bool WantWrite = false;
    bool CloseNoticed = false;
    std::unique_ptr<TNotifiers> Notifiers;
};

// The port of a named service from the system's services database.
class TServiceManager {
public:
    // WINSOCK_NOERROR with the port in network byte order, or WINSOCK_ERROR
    // (LastError WSANO_DATA) when the service is unknown.
    int GetServicePort(const std::string& name, win32::WORD& networkPort,
                       const std::string& protocol = std::string());
    int GetLastError() const { return LastError; }

private:
    int LastError = 0;
};

}  // namespace owl
