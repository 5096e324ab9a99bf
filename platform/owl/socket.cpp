/*
 * Berkeley sockets behind a WinSock-style interface, with error codes mapped to WSA values through
 * Fail. A TStreamSocket is expected to go through SetSocketStyle, CreateSocket, optionally
 * StartRegularNotification, and then Connect. Once notification starts, the socket is non-blocking
 * and two Qt socket notifiers watch it; each is switched on only while an event is awaited. Events
 * reach Window as MSG_SOCKET_NOTIFY carrying an FD_ code and an error. The Connecting, Connected,
 * WantWrite and CloseNoticed flags are shared between the calls and the notifier handlers, and
 * they decide which notice is posted next.
 */
#include "platform/owl/socket.h"

#include "platform/win32/window.h"

#include <QSocketNotifier>

#include <cerrno>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace owl {

// Byte-order helpers; addresses and ports given to TINetSocketAddress are in network order.
win32::WORD TWinSockDll::ToNetworkShort(win32::WORD value) {
    return ::htons(value);
}
win32::WORD TWinSockDll::ToHostShort(win32::WORD value) {
    return ::ntohs(value);
}
win32::DWORD TWinSockDll::ToNetworkLong(win32::DWORD value) {
    return ::htonl(value);
}
win32::DWORD TWinSockDll::ToHostLong(win32::DWORD value) {
    return ::ntohl(value);
}

// Both values are stored in network order, exactly as given.
TINetSocketAddress::TINetSocketAddress(win32::WORD networkPort, win32::DWORD networkAddress)
    : Port(networkPort), Address(networkAddress) {}

bool TINetSocketAddress::SetNetworkAddress(const std::string& dotted) {
    // Validity is checked first because ConvertAddress returns INADDR_NONE for bad text, which is
    // the same value as the valid 255.255.255.255.
    if (!IsAddressDottedDecimal(dotted))
        return false;
    Address = ConvertAddress(dotted);
    return true;
}

bool TINetSocketAddress::IsAddressDottedDecimal(const std::string& text) {
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

win32::DWORD TINetSocketAddress::ConvertAddress(const std::string& dotted) {
    in_addr address{};
    return ::inet_pton(AF_INET, dotted.c_str(), &address) == 1 ? address.s_addr : INADDR_NONE;
}

winsock::SOCKADDR_IN TINetSocketAddress::ToSockAddr() const {
    sockaddr_in in{};
    // Port and Address are copied untouched, since they already hold network byte order.
    in.sin_family = sa_family_t(Family);
    in.sin_port = Port;
    in.sin_addr.s_addr = Address;
    return in;
}

struct TStreamSocket::TNotifiers {
    std::unique_ptr<QSocketNotifier> Read;
    std::unique_ptr<QSocketNotifier> Write;
};

TStreamSocket::TStreamSocket() = default;

TStreamSocket::~TStreamSocket() {
    CloseSocket();
}

void TStreamSocket::SetSocketStyle(int family, int type, int protocol) {
    Family = family;
    Type = type;
    Protocol = protocol;
}

bool TStreamSocket::IsOpen() const {
    return Handle != winsock::INVALID_SOCKET;
}

SOCKET TStreamSocket::GetHandle() const {
    return Handle;
}

// The error is stored in LastError and in the thread's last error, and WINSOCK_ERROR is returned
// so callers can write return Fail(...).
int TStreamSocket::Fail(int error) {
    LastError = error;
    winsock::WSASetLastError(error);
    return WINSOCK_ERROR;
}

int TStreamSocket::CreateSocket() {
    // Creating again closes the current socket first; the flags are reset only once the new socket
    // exists.
    if (IsOpen())
        CloseSocket();
    Handle = winsock::socket(Family, Type, Protocol);
    if (Handle == winsock::INVALID_SOCKET)
        return Fail(winsock::WSAGetLastError());
    Connecting = Connected = WantWrite = CloseNoticed = Notifying = false;
    return WINSOCK_NOERROR;
}

int TStreamSocket::StartRegularNotification() {
    if (!IsOpen())
        return Fail(winsock::WSAENOTSOCK);
    if (!Window)
        return Fail(winsock::WSAEINVAL);
    winsock::u_long on = 1;
    // From here on the socket is non-blocking, so connect, recv and send return at once.
    if (winsock::ioctlsocket(Handle, winsock::FIONBIO_CMD, &on) != 0)
        return Fail(winsock::WSAGetLastError());
    if (!Notifiers) {
        Notifiers = std::make_unique<TNotifiers>();
        // Both notifiers start disabled and are switched on only while an event is awaited. They
        // are made once per open socket, since CloseSocket drops them.
        Notifiers->Read = std::make_unique<QSocketNotifier>(Handle, QSocketNotifier::Read);
        Notifiers->Write = std::make_unique<QSocketNotifier>(Handle, QSocketNotifier::Write);
        Notifiers->Read->setEnabled(false);
        Notifiers->Write->setEnabled(false);
        QObject::connect(Notifiers->Read.get(), &QSocketNotifier::activated,
                         [this] { OnReadable(); });
        QObject::connect(Notifiers->Write.get(), &QSocketNotifier::activated,
                         [this] { OnWritable(); });
    }
    Notifying = true;
    // A socket that connected before notification started gets its read notice armed at once.
    if (Connected)
        ArmRead();
    return WINSOCK_NOERROR;
}

int TStreamSocket::Connect(const TINetSocketAddress& address) {
    if (!IsOpen())
        return Fail(winsock::WSAENOTSOCK);
    const sockaddr_in in = address.ToSockAddr();
    int rc;
    do {
        rc = ::connect(Handle, reinterpret_cast<const sockaddr*>(&in), sizeof in);
    } while (rc != 0 && errno == EINTR);
    const int err = rc == 0 ? 0 : errno;
    // Without notification the result is returned directly, with EINPROGRESS reported as
    // WSAEWOULDBLOCK.
    if (!Notifying) {
        if (rc == 0) {
            Connected = true;
            return WINSOCK_NOERROR;
        }
        return Fail(err == EINPROGRESS ? winsock::WSAEWOULDBLOCK : winsock::ErrorFromErrno(err));
    }
    switch (err) {
        case 0:
        case EINPROGRESS:
            // The outcome comes from the write notifier, whichever it is.
            Connecting = true;
            Notifiers->Write->setEnabled(true);
            break;
        // Failures known at once are still delivered as an FD_CONNECT notice, so the window sees
        // every connect outcome the same way; any other error fails the call itself.
        case ECONNREFUSED:
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ETIMEDOUT:
            Post(FD_CONNECT, winsock::ErrorFromErrno(err));
            break;
        default:
            return Fail(winsock::ErrorFromErrno(err));
    }
    // With notification, every handled case returns WSAEWOULDBLOCK, even an immediate success; the
    // caller waits for FD_CONNECT.
    return Fail(winsock::WSAEWOULDBLOCK);
}

int TStreamSocket::Read(char* buffer, int size) {
    if (!IsOpen())
        return Fail(winsock::WSAENOTSOCK);
    const int n = winsock::recv(Handle, buffer, size, 0);
    // The error is captured before ArmRead, so nothing run in between can change it.
    const int error = n < 0 ? winsock::WSAGetLastError() : 0;
    // Every read asks for the next notice, as long as the peer is there.
    ArmRead();
    return n < 0 ? Fail(error) : n;
}

int TStreamSocket::Write(const char* data, int size) {
    if (!IsOpen())
        return Fail(winsock::WSAENOTSOCK);
    const int n = winsock::send(Handle, data, size, 0);
    if (n >= 0)
        return n;
    const int error = winsock::WSAGetLastError();
    // When the send buffer is full and notification is active, WantWrite is set so that OnWritable
    // posts one FD_WRITE once there is room again.
    if (error == winsock::WSAEWOULDBLOCK && Notifying && Connected) {
        WantWrite = true;
        Notifiers->Write->setEnabled(true);
    }
    return Fail(error);
}

int TStreamSocket::CloseSocket() {
    // The notifiers are destroyed before the descriptor is closed, so none of them is left
    // watching a closed descriptor number.
    Notifiers.reset();
    Notifying = Connecting = Connected = WantWrite = false;
    if (!IsOpen())
        return WINSOCK_NOERROR;
    const int rc = winsock::closesocket(Handle);
    Handle = winsock::INVALID_SOCKET;
    return rc == 0 ? WINSOCK_NOERROR : Fail(winsock::WSAGetLastError());
}

void TStreamSocket::Post(win32::WORD event, int error) {
    // The low word of lParam carries the FD_ event and the high word the error, cut to 16 bits.
    win32::PostMessage(Window, MSG_SOCKET_NOTIFY, win32::WPARAM(Handle),
                       win32::MAKELPARAM(event, win32::WORD(error)));
}

void TStreamSocket::ArmRead() {
    // Read notices stay off until the socket is connected, and stop for good once the close has
    // been posted.
    if (Notifiers && Notifying && Connected && !CloseNoticed)
        Notifiers->Read->setEnabled(true);
}

void TStreamSocket::OnReadable() {
    // The notifier is disabled first because it keeps firing while data waits, and FD_READ should
    // be posted only once per Read.
    Notifiers->Read->setEnabled(false);
    char probe;
    ssize_t n;
    do {
        // Peeking one byte without consuming it tells data from end of stream: more than 0 means
        // data, 0 an orderly close, and an error a reset.
        n = ::recv(Handle, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        Post(FD_READ, 0);  // re-armed by the next Read
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // Nothing was there after all, so the notice is armed again.
        Notifiers->Read->setEnabled(true);
        return;
    }
    // The system hands out queued data before a reset, so nothing unread is
    // left when the close is noticed.
    CloseNoticed = true;
    Post(FD_CLOSE, n == 0 ? 0 : winsock::ErrorFromErrno(errno));
}

void TStreamSocket::OnWritable() {
    Notifiers->Write->setEnabled(false);
    // A pending connect is finished by reading SO_ERROR; a nonzero value means it failed and is
    // posted as FD_CONNECT with that error.
    if (Connecting) {
        Connecting = false;
        int err = 0;
        socklen_t size = sizeof err;
        ::getsockopt(Handle, SOL_SOCKET, SO_ERROR, &err, &size);
        if (err != 0) {
            Post(FD_CONNECT, winsock::ErrorFromErrno(err));
            return;
        }
        Connected = true;
        Post(FD_CONNECT, 0);
        // A new connection can be written to at once, so FD_WRITE follows FD_CONNECT and reading
        // is armed.
        Post(FD_WRITE, 0);
        ArmRead();
        return;
    }
    // Otherwise a write notice is wanted only after a blocked Write, and it posts FD_WRITE once.
    if (WantWrite) {
        WantWrite = false;
        Post(FD_WRITE, 0);
    }
}

int TServiceManager::GetServicePort(const std::string& name, win32::WORD& networkPort,
                                    const std::string& protocol) {
    // getservbyname_r fills entry, keeping its strings in buffer, and leaves found null when no
    // such service exists; an empty protocol matches any.
    servent entry{};
    servent* found = nullptr;
    char buffer[1024];
    ::getservbyname_r(name.c_str(), protocol.empty() ? nullptr : protocol.c_str(), &entry,
                      buffer, sizeof buffer, &found);
    if (!found) {
        LastError = winsock::WSANO_DATA;
        winsock::WSASetLastError(LastError);
        return WINSOCK_ERROR;
    }
    // s_port already holds network byte order, so it is stored without conversion.
    networkPort = win32::WORD(found->s_port);
    LastError = 0;
    return WINSOCK_NOERROR;
}

}  // namespace owl
