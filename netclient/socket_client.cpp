/*
 * Implements a string list, a list of integer pairs and a socket client built on a winsock-style
 * wrapper. The client holds at most one connected socket and one listening socket: Connect,
 * ConnectFrom and CreateDatagramSocket go through OpenSocket, which records the peer and applies
 * the stored time-outs, while WaitForConnect opens a listener whose accepted socket
 * AcceptConnection puts in place of the connected one. Both line readers share ReadLine, which
 * peeks and then consumes up to a CR LF against a deadline from DeadlineAfter. File transfers
 * reuse ioBuffer_ in fixed blocks and report progress to ReceiveFileStatus and SendFileStatus.
 * Most calls return 0 on success and small numeric codes on failure.
 */
#include "netclient/socket_client.h"

#include "netclient/local_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

using namespace winsock;

namespace {

// Blocks of file transfers; large pieces keep loopback transfers fast.
constexpr int kTransferBlock = 256 * 1024;

// The port is put in network order and cut to 16 bits (70000 becomes 4464); the address is only
// cast, so it must already be in network order, as inet_addr returns it.
SOCKADDR_IN MakeAddress(unsigned port, unsigned long address) {
    SOCKADDR_IN in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<uint16_t>(port));
    in.sin_addr.s_addr = static_cast<in_addr_t>(address);
    return in;
}

// The '\0' test matters because strchr also finds the terminator, so without it the end of the
// text would count as a separator and the token loops would run past it.
bool IsSeparator(char c, const char* separators) {
    return c != '\0' && std::strchr(separators, c) != nullptr;
}

// False with errno set when the file takes less than all.
bool WriteWhole(int fd, const char* data, size_t size) {
    // Retries on EINTR and moves past partial writes; a write of zero bytes is reported as ENOSPC
    // so that callers always see a nonzero errno.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

// A null text is stored as an empty string, so the list still gains one entry.
int CUTStringList::AddString(const char* text) {
    return AddString(std::string(text ? text : ""));
}

int CUTStringList::AddString(std::string text) {
    strings_.push_back(std::move(text));
    return 1;
}

int CUTStringList::ClearList() {
    strings_.clear();
    return 1;
}

// The pointer points into the stored string, so adding, deleting or clearing entries may
// invalidate it.
const char* CUTStringList::GetString(int index) const {
    if (index < 0 || index >= GetCount())
        return nullptr;
    return strings_[size_t(index)].c_str();
}

int CUTStringList::GetStringLength(int index) const {
    if (index < 0 || index >= GetCount())
        return -1;
    return int(strings_[size_t(index)].size());
}

// Entries after the deleted one move down by one index.
int CUTStringList::DeleteString(int index) {
    if (index < 0 || index >= GetCount())
        return 0;
    strings_.erase(strings_.begin() + index);
    return 1;
}

int CUTTagList::AddTag(int first, int second) {
    tags_.emplace_back(first, second);
    return 1;
}

int CUTTagList::ClearList() {
    tags_.clear();
    return 1;
}

// Either out pointer may be null to skip that value; an index out of range returns 0 and leaves
// both outputs untouched.
int CUTTagList::GetTag(int index, int* first, int* second) const {
    if (index < 0 || index >= GetCount())
        return 0;
    if (first)
        *first = tags_[size_t(index)].first;
    if (second)
        *second = tags_[size_t(index)].second;
    return 1;
}

// started remembers whether WSAStartup succeeded, so that the destructor and ResetWinsock call
// WSACleanup only after a successful start.
CUT_WSClient::CUT_WSClient() {
    started = WSAStartup(MAKEWORD(1, 1), &wsaData) == 0 ? 1 : 0;
}

CUT_WSClient::~CUT_WSClient() {
    CloseConnection();
    if (started)
        WSACleanup();
}

// These progress hooks return 1 here, which lets ReceiveToFile and SendFile go on; a 0 would stop
// them.
int CUT_WSClient::ReceiveFileStatus(long) {
    return 1;
}
int CUT_WSClient::SendFileStatus(long) {
    return 1;
}
void CUT_WSClient::OnAsyncSelect(int, int) {}
void CUT_WSClient::OnAsyncGetHostByAddr(int) {}
void CUT_WSClient::OnAsyncGetHostByName(int) {}

// Copies the stored millisecond time-outs into each new socket, so values given to
// SetReceiveTimeOut or SetSendTimeOut before a socket existed still take effect.
void CUT_WSClient::ApplyTimeOuts(SOCKET s) {
    DWORD receive = DWORD(receiveTimeOut), send = DWORD(sendTimeOut);
    winsock::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive);
    winsock::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send);
}

// Returns 0 when the socket is ready and 1 on time-out, poll failure or an invalid socket; the
// wait is clamped to the int range that WSAPoll takes.
int CUT_WSClient::WaitFor(SOCKET s, short events, long milliseconds) {
    if (s == INVALID_SOCKET)
        return 1;
    WSAPOLLFD p{s, events, 0};
    int n = WSAPoll(&p, 1, int(std::min<long>(milliseconds, 0x7FFFFFFF)));
    // A hang-up or error counts as ready: the following call reports it.
    return n > 0 ? 0 : 1;
}

// Returns 1 when a connected socket is already open, so a second Connect fails without touching
// it, and 2 when the socket cannot be created; the remote text is cut to fit address.
int CUT_WSClient::OpenSocket(unsigned remotePort, const char* remoteText, int af, int type) {
    if (connectedSocket != INVALID_SOCKET)
        return 1;
    port = int(remotePort);
    std::snprintf(address, sizeof address, "%s", remoteText ? remoteText : "");
    family = af;
    socketType = type;
    connectedSocket = winsock::socket(af, type, 0);
    if (connectedSocket == INVALID_SOCKET)
        return 2;
    ApplyTimeOuts(connectedSocket);
    return 0;
}

// A null or empty local text binds to INADDR_ANY.
bool CUT_WSClient::BindLocal(unsigned localPort, const char* localText) {
    unsigned long local = localText && *localText ? winsock::inet_addr(localText) : INADDR_ANY;
    localAddress = MakeAddress(localPort, local);
    return winsock::bind(connectedSocket, localAddress) == 0;
}

// Codes: 1 already open, 2 no socket, 3 connect failed; after a failed connect the socket stays
// open until CloseConnection.
int CUT_WSClient::Connect(unsigned remotePort, const char* remoteText) {
    if (int rc = OpenSocket(remotePort, remoteText, AF_INET, SOCK_STREAM); rc != 0)
        return rc;
    remoteAddress = MakeAddress(remotePort, winsock::inet_addr(address));
    if (winsock::connect(connectedSocket, remoteAddress) != 0)
        return 3;
    return 0;
}

// Same codes as Connect, except that 3 means the local bind failed and 4 means the connect failed.
int CUT_WSClient::ConnectFrom(unsigned remotePort, unsigned localPort, const char* localText,
                              const char* remoteText, int af, int type) {
    if (int rc = OpenSocket(remotePort, remoteText, af, type); rc != 0)
        return rc;
    if (!BindLocal(localPort, localText))
        return 3;
    remoteAddress = MakeAddress(remotePort, winsock::inet_addr(address));
    if (winsock::connect(connectedSocket, remoteAddress) != 0)
        return 4;
    return 0;
}

// No connect happens here: remoteAddress is only stored as the target of SendTo.
int CUT_WSClient::CreateDatagramSocket(unsigned localPort, unsigned remotePort,
                                       const char* localText, const char* remoteText) {
    if (int rc = OpenSocket(remotePort, remoteText, AF_INET, SOCK_DGRAM); rc != 0)
        return rc;
    if (!BindLocal(localPort, localText))
        return 3;
    remoteAddress = MakeAddress(remotePort, winsock::inet_addr(address));
    return 0;
}

// Only one listener at a time (1); 2 no socket, 3 bind failed, 4 listen failed. The listener uses
// the protocol member, and sin_family is set from af after MakeAddress wrote AF_INET.
int CUT_WSClient::WaitForConnect(unsigned localPort, int backlog, int af, unsigned long local) {
    if (listenSocket != INVALID_SOCKET)
        return 1;
    listenSocket = winsock::socket(af, SOCK_STREAM, protocol);
    if (listenSocket == INVALID_SOCKET)
        return 2;
    ApplyTimeOuts(listenSocket);
    // Ports of earlier data connections linger in TIME_WAIT; they may be reused.
    int one = 1;
    winsock::setsockopt(listenSocket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    localAddress = MakeAddress(localPort, local);
    localAddress.sin_family = sa_family_t(af);
    if (winsock::bind(listenSocket, localAddress) != 0)
        return 3;
    if (winsock::listen(listenSocket, backlog) != 0)
        return 4;
    return 0;
}

// Returns 0 when a connection is waiting to be accepted, 1 after the given seconds pass.
int CUT_WSClient::WaitForAccept(long seconds) {
    return WaitFor(listenSocket, POLLIN, seconds * 1000);
}

// Any connected socket is closed and replaced by the accepted one, whose peer becomes
// remoteAddress.
int CUT_WSClient::AcceptConnection() {
    if (listenSocket == INVALID_SOCKET)
        return 1;
    SOCKADDR_IN peer{};
    SOCKET s = winsock::accept(listenSocket, &peer);
    if (s == INVALID_SOCKET)
        return 1;
    if (connectedSocket != INVALID_SOCKET)
        winsock::closesocket(connectedSocket);
    connectedSocket = s;
    remoteAddress = peer;
    ApplyTimeOuts(connectedSocket);
    return 0;
}

// The result is a bit set: 1 shutdown and 2 close failed for the connected socket, 4 and 8 the
// same for the listener; for example 10 means both closes failed. Datagram sockets skip shutdown.
int CUT_WSClient::CloseConnection() {
    int result = 0;
    if (connectedSocket != INVALID_SOCKET) {
        if (socketType == SOCK_STREAM && winsock::shutdown(connectedSocket, SD_BOTH) != 0)
            result |= 1;
        if (winsock::closesocket(connectedSocket) != 0)
            result |= 2;
        connectedSocket = INVALID_SOCKET;
    }
    if (listenSocket != INVALID_SOCKET) {
        if (winsock::shutdown(listenSocket, SD_BOTH) != 0)
            result |= 4;
        if (winsock::closesocket(listenSocket) != 0)
            result |= 8;
        listenSocket = INVALID_SOCKET;
    }
    return result;
}

// The peek runs non-blocking so it cannot wait; only WSAENOTCONN counts as disconnected, so a peer
// that closed (0 bytes) or a would-block result both report connected. The socket is left in
// blocking mode afterwards.
bool CUT_WSClient::IsConnected() {
    SetBlockingMode(1);
    char c;
    int n = winsock::recv(connectedSocket, &c, 1, MSG_PEEK);
    int error = n < 0 ? WSAGetLastError() : 0;
    SetBlockingMode(0);
    return !(n < 0 && error == WSAENOTCONN);
}

// A negative length means strlen; each send is capped at 2^30 bytes so the int count cannot
// overflow, and partial sends are looped over. Any error returns -1 even after some bytes went
// out.
int CUT_WSClient::Send(const char* data, int length) {
    if (!data)
        return -1;
    size_t total = length < 0 ? std::strlen(data) : size_t(length);
    size_t sent = 0;
    while (sent < total) {
        int chunk = int(std::min<size_t>(total - sent, 0x40000000));
        int n = winsock::send(connectedSocket, data + sent, chunk, 0);
        if (n < 0)
            return -1;
        sent += size_t(n);
    }
    return int(sent);
}

// Sends the text in pieces, each followed by CR LF, and returns the text bytes sent without the CR
// LFs: 10 bytes with pieceSize 4 go as 4, 4 and 2, and 10 is returned.
int CUT_WSClient::SendAsLines(const char* text, int length, int pieceSize) {
    if (!text || pieceSize < 1)
        return 0;
    int total = length < 0 ? int(std::strlen(text)) : length;
    int sent = 0;
    while (sent < total) {
        int piece = std::min(pieceSize, total - sent);
        if (Send(text + sent, piece) != piece)
            break;
        sent += piece;
        if (Send("\r\n", 2) != 2)
            break;
    }
    return sent;
}

// length is both in and out: bytes to send, then bytes sent, or 0 on error.
int CUT_WSClient::SendTo(const char* data, int* length) {
    if (connectedSocket == INVALID_SOCKET)
        return 1;
    int n = winsock::sendto(connectedSocket, data, *length, 0, remoteAddress);
    if (n < 0) {
        *length = 0;
        return 2;
    }
    *length = n;
    return 0;
}

// With a positive time-out, a time-out returns 0, the same value as a closed connection; otherwise
// recv's result is returned as is.
int CUT_WSClient::Receive(char* buffer, int length, int timeOutSeconds) {
    if (timeOutSeconds > 0 && WaitForReceive(timeOutSeconds, 0) != 0)
        return 0;
    return winsock::recv(connectedSocket, buffer, length, 0);
}

// The poll always runs, so seconds of 0 returns 2 unless data is already waiting. The sender's
// address overwrites remoteAddress, so a later SendTo replies to it.
int CUT_WSClient::ReceiveFrom(char* buffer, int* length, long seconds) {
    if (connectedSocket == INVALID_SOCKET)
        return 1;
    if (WaitForReceive(seconds, 0) != 0)
        return 2;
    int n = winsock::recvfrom(connectedSocket, buffer, *length, 0, &remoteAddress);
    if (n < 0) {
        *length = 0;
        return 3;
    }
    *length = n;
    return 0;
}

// Microseconds are cut to whole milliseconds: 3 s and 500000 µs wait 3500 ms.
int CUT_WSClient::WaitForReceive(long seconds, long microseconds) {
    return WaitFor(connectedSocket, POLLIN, seconds * 1000 + microseconds / 1000);
}

int CUT_WSClient::WaitForSend(long seconds, long microseconds) {
    return WaitFor(connectedSocket, POLLOUT, seconds * 1000 + microseconds / 1000);
}

// A failing ioctl also reports no data.
bool CUT_WSClient::IsDataWaiting() {
    u_long count = 0;
    if (ioctlsocket(connectedSocket, FIONREAD_CMD, &count) != 0)
        return false;
    return count > 0;
}

// Discards only bytes already queued and always returns 0.
int CUT_WSClient::ClearReceiveBuffer() {
    char scratch[4096];
    while (IsDataWaiting())
        if (winsock::recv(connectedSocket, scratch, sizeof scratch, 0) < 1)
            break;
    return 0;
}

// The value is kept even when setsockopt fails for lack of a socket, and ApplyTimeOuts applies it
// later.
int CUT_WSClient::SetReceiveTimeOut(int milliseconds) {
    receiveTimeOut = milliseconds;
    DWORD value = DWORD(milliseconds);
    return winsock::setsockopt(connectedSocket, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
}

int CUT_WSClient::SetSendTimeOut(int milliseconds) {
    sendTimeOut = milliseconds;
    DWORD value = DWORD(milliseconds);
    return winsock::setsockopt(connectedSocket, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

namespace {

// Shared by both line readers: peeks, takes the bytes up to and including the
// first CR LF (also when the CR came in the previous read), and hands them to
// sink. Stops at a line end, when nothing more comes, when limit bytes were
// taken, or at the deadline: a peer that trickles cannot hold the reader
// longer than that. timedOut tells whether the deadline cut the line.
template <typename Sink>
long ReadLine(CUT_WSClient& client, SOCKET s, size_t limit, CUT_WSClient::Deadline deadline,
              bool* timedOut, Sink sink) {
    using namespace std::chrono;
    char chunk[4096];
    size_t taken = 0;
    bool lastWasCR = false;
    if (timedOut)
        *timedOut = false;
    while (taken < limit) {
        // The milliseconds left are split for WaitForReceive and joined again there: 2345 ms
        // become 2 s and 345000 µs.
        long left = long(duration_cast<milliseconds>(deadline - steady_clock::now()).count());
        if (left <= 0 || client.WaitForReceive(left / 1000, (left % 1000) * 1000) != 0) {
            // As a receive that timed out on its own would report it.
            WSASetLastError(WSAETIMEDOUT);
            if (timedOut)
                *timedOut = true;
            break;
        }
        int want = int(std::min<size_t>(sizeof chunk, limit - taken));
        // Peeking leaves the bytes after the line end in the socket for the next read.
        int n = winsock::recv(s, chunk, want, MSG_PEEK);
        if (n < 1)
            break;
        size_t take = size_t(n);
        bool end = false;
        // The previous block ended with CR, so an LF first in this block completes the line with
        // one byte.
        if (lastWasCR && chunk[0] == '\n') {
            take = 1;
            end = true;
        } else {
            // The search stops one short of the end, so a trailing CR is taken as plain data and
            // handled through lastWasCR on the next round.
            for (int i = 0; i + 1 < n; ++i) {
                if (chunk[i] == '\r' && chunk[i + 1] == '\n') {
                    take = size_t(i) + 2;
                    end = true;
                    break;
                }
            }
        }
        size_t got = 0;
        // Consumes exactly the bytes chosen from the peek; a failing recv leaves got short and
        // ends the read.
        while (got < take) {
            int r = winsock::recv(s, chunk + got, int(take - got), 0);
            if (r < 1)
                break;
            got += size_t(r);
        }
        sink(chunk, got);
        taken += got;
        if (got < take || end)
            break;
        // got is at least 1 here, since a shorter read broke out above.
        lastWasCR = chunk[got - 1] == '\r';
    }
    return long(taken);
}

}  // namespace

// Positive seconds win; otherwise receiveTimeOut is used, so 0 seconds with a receiveTimeOut of
// 5000 gives now plus five seconds.
CUT_WSClient::Deadline CUT_WSClient::DeadlineAfter(int timeOutSeconds) const {
    using namespace std::chrono;
    long long ms = timeOutSeconds > 0 ? timeOutSeconds * 1000LL : receiveTimeOut;
    // No time-out set: the reader waits as long as the socket does.
    if (ms <= 0)
        return Deadline::max();
    return steady_clock::now() + milliseconds(ms);
}

// One byte is kept for the terminator, so size below 2 returns 0. The count includes the CR LF,
// which CRLFStrip removes; a time-out leaves a partial line with WSAETIMEDOUT set.
int CUT_WSClient::ReceiveLine(char* buffer, int size, int timeOutSeconds) {
    if (!buffer || size - 1 < 1)
        return 0;
    size_t position = 0;
    long n = ReadLine(*this, connectedSocket, size_t(size - 1), DeadlineAfter(timeOutSeconds),
                      nullptr, [&](const char* data, size_t length) {
                          std::memcpy(buffer + position, data, length);
                          position += length;
                      });
    buffer[position] = '\0';
    return int(n);
}

long CUT_WSClient::ReceiveLongLine(std::string& text, size_t maxKeep, int timeOutSeconds) {
    return ReceiveLongLineUntil(text, maxKeep, DeadlineAfter(timeOutSeconds), nullptr);
}

// maxKeep only limits what is stored: the rest of a long line is still consumed, up to 16 MiB, and
// counted in the return value, so the next read starts after the line.
long CUT_WSClient::ReceiveLongLineUntil(std::string& text, size_t maxKeep, Deadline deadline,
                                        bool* timedOut) {
    text.clear();
    // Reading stops somewhere; a line this long is no protocol's line.
    constexpr size_t kMaxConsume = 16 * 1024 * 1024;
    return ReadLine(*this, connectedSocket, kMaxConsume, deadline, timedOut,
                    [&](const char* data, size_t length) {
                        size_t room = maxKeep > text.size() ? maxKeep - text.size() : 0;
                        text.append(data, std::min(room, length));
                    });
}

// Removes at most two characters: "ab\r\n" and "ab\n" both become "ab".
void CUT_WSClient::CRLFStrip(char* text) {
    if (!text)
        return;
    size_t length = std::strlen(text);
    if (length == 0)
        return;
    if (length >= 2 && (text[length - 2] == '\r' || text[length - 2] == '\n'))
        text[length - 2] = '\0';
    else if (text[length - 1] == '\r' || text[length - 1] == '\n')
        text[length - 1] = '\0';
}

void CUT_WSClient::CRLFStrip(std::string& text) {
    size_t length = text.size();
    if (length == 0)
        return;
    if (length >= 2 && (text[length - 2] == '\r' || text[length - 2] == '\n'))
        text.resize(length - 2);
    else if (text[length - 1] == '\r' || text[length - 1] == '\n')
        text.resize(length - 1);
}

// Only the final character is checked, so a line ending in CR alone counts as terminated.
bool CUT_WSClient::IsLineTerminated(const char* text) {
    if (!text || !*text)
        return false;
    char last = text[std::strlen(text) - 1];
    return last == '\r' || last == '\n';
}

// Codes: 1 mode not 1 or 2, 2 open failed with fileError_ set, 0 peer closed, 3 time-out, 4
// receive error, 5 write error with fileError_ set, 6 the progress hook returned 0.
int CUT_WSClient::ReceiveToFile(const char* fileName, int mode, long* count,
                                long timeOutMicroseconds) {
    if (count)
        *count = 0;
    fileError_ = 0;
    if (mode != 1 && mode != 2)
        return 1;
    int error = 0;
    std::string why;
    const files::TFd file(OpenForReceiving(fileName, mode == 2, error, why));
    if (!file) {
        fileError_ = error;
        return 2;
    }
    ioBuffer_.resize(kTransferBlock);
    long total = 0;
    for (;;) {
        if (timeOutMicroseconds > 0 && WaitForReceive(0, timeOutMicroseconds) != 0)
            return 3;
        int n = winsock::recv(connectedSocket, ioBuffer_.data(), kTransferBlock, 0);
        if (n == 0)
            return 0;
        if (n < 0)
            return 4;
        if (!WriteWhole(file.Get(), ioBuffer_.data(), size_t(n))) {
            // EIO stands in when errno is 0, so a failed write always leaves fileError_ nonzero.
            fileError_ = errno ? errno : EIO;
            return 5;
        }
        total += n;
        if (count)
            *count = total;
        if (ReceiveFileStatus(total) == 0)
            return 6;
    }
}

int CUT_WSClient::SendFile(const char* fileName, long* count) {
    if (count)
        *count = 0;
    fileError_ = 0;
    int error = 0;
    std::string why;
    const files::TFd fd(OpenForSending(fileName, error, why));
    if (!fd) {
        fileError_ = error;
        return 1;
    }
    return SendFile(fd.Get(), count);
}

// Returns 0 both at end of file and when SendFileStatus returns 0; only count tells them apart. 1
// means a read error, 2 a short send; fd is not closed here.
int CUT_WSClient::SendFile(int fd, long* count) {
    if (count)
        *count = 0;
    fileError_ = 0;
    ioBuffer_.resize(kTransferBlock);
    long total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, ioBuffer_.data(), kTransferBlock);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            fileError_ = errno;
            return 1;
        }
        if (n == 0)
            return 0;
        if (Send(ioBuffer_.data(), int(n)) != int(n))
            return 2;
        total += long(n);
        if (count)
            *count = total;
        if (SendFileStatus(total) == 0)
            return 0;
    }
}

// Text up to the last '@' is dropped, so "user@host" looks up "host"; the search starts at the
// second character, so "@host" is looked up whole. The lookup is bounded by sendTimeOut when set.
int CUT_WSClient::GetAddressFromName(const char* name, char* buffer, int size) {
    if (!name || !buffer || size < 1)
        return 2;
    const char* host = name;
    if (const char* at = std::strrchr(name + (*name ? 1 : 0), '@'))
        host = at + 1;
    std::vector<IN_ADDR> found;
    // A silent name server holds the connect no longer than the server would.
    const int bound = sendTimeOut > 0 ? sendTimeOut : winsock::DefaultLookUpTimeOutMs;
    if (winsock::gethostbyname(host, found, bound) != 0)
        return 2;
    std::string text = winsock::inet_ntoa(found.front());
    if (text.empty())
        return 2;
    if (int(text.size()) + 1 > size)
        return 1;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

// 2 for an unparsable address, bad buffer or failed lookup; 1 when the name does not fit.
int CUT_WSClient::GetNameFromAddress(const char* dotted, char* buffer, int size) {
    unsigned long value = winsock::inet_addr(dotted);
    if (value == INADDR_NONE_VALUE || !buffer || size < 1)
        return 2;
    IN_ADDR in{};
    in.s_addr = in_addr_t(value);
    std::string name;
    if (winsock::gethostbyaddr(in, name) != 0)
        return 2;
    if (int(name.size()) + 1 > size)
        return 1;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return 0;
}

bool CUT_WSClient::IsIPAddress(const char* text) {
    return winsock::inet_addr(text) != INADDR_NONE_VALUE;
}

// With fromSocket 0 the host name is resolved first; on failure, or with fromSocket set, the
// connected socket's local address is used.
int CUT_WSClient::GetHostAddress(char* buffer, int size, int fromSocket) {
    if (!buffer || size < 1)
        return 1;
    if (!fromSocket) {
        char name[256] = {};
        if (winsock::gethostname(name, sizeof name) == 0 &&
            GetAddressFromName(name, buffer, size) == 0)
            return 0;
    }
    SOCKADDR_IN local{};
    if (connectedSocket == INVALID_SOCKET || winsock::getsockname(connectedSocket, &local) != 0)
        return 1;
    std::snprintf(buffer, size_t(size), "%s", winsock::inet_ntoa(local.sin_addr).c_str());
    return 0;
}

// Runs of separators count as one, so empty fields are skipped: "a,,b" split on "," gives "b" at
// index 1. Returns 1 when the index is past the last token or the token does not fit.
int CUT_WSClient::GetParameter(const char* text, const char* separators, int index, char* buffer,
                               int size) {
    if (buffer && size > 0)
        buffer[0] = '\0';
    if (!text || !separators || !*separators || index < 0)
        return 1;
    const char* p = text;
    for (int token = 0;; ++token) {
        while (IsSeparator(*p, separators))
            ++p;
        if (!*p)
            return 1;
        const char* start = p;
        while (*p && !IsSeparator(*p, separators))
            ++p;
        if (token == index) {
            size_t length = size_t(p - start);
            if (!buffer || size < 1 || length + 1 > size_t(size))
                return 1;
            std::memcpy(buffer, start, length);
            buffer[length] = '\0';
            return 0;
        }
    }
}

// Tokens longer than 59 characters do not fit work and return 1.
int CUT_WSClient::GetParameter(const char* text, const char* separators, int index, long* value) {
    char work[60];
    if (GetParameter(text, separators, index, work, sizeof work) != 0)
        return 1;
    // strtol saturates where atol would overflow.
    if (value)
        *value = std::strtol(work, nullptr, 10);
    return 0;
}

int CUT_WSClient::GetParameterCount(const char* text, const char* separators) {
    if (!text || !separators || !*separators)
        return 0;
    int count = 0;
    const char* p = text;
    for (;;) {
        while (IsSeparator(*p, separators))
            ++p;
        if (!*p)
            return count;
        ++count;
        while (*p && !IsSeparator(*p, separators))
            ++p;
    }
}

// A nonzero argument makes the socket non-blocking.
int CUT_WSClient::SetBlockingMode(int nonBlocking) {
    u_long value = nonBlocking ? 1 : 0;
    return ioctlsocket(connectedSocket, FIONBIO_CMD, &value) == 0 ? 0 : 1;
}

int CUT_WSClient::GetSendBufferSize() {
    int value = 0, length = sizeof value;
    if (winsock::getsockopt(connectedSocket, SOL_SOCKET, SO_SNDBUF, &value, &length) != 0)
        return -1;
    return value;
}

int CUT_WSClient::GetReceiveBufferSize() {
    int value = 0, length = sizeof value;
    if (winsock::getsockopt(connectedSocket, SOL_SOCKET, SO_RCVBUF, &value, &length) != 0)
        return -1;
    return value;
}

int CUT_WSClient::SetSendBufferSize(int bytes) {
    return winsock::setsockopt(connectedSocket, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

int CUT_WSClient::SetReceiveBufferSize(int bytes) {
    return winsock::setsockopt(connectedSocket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

// Returns 0 when the new WSAStartup succeeds, 1 otherwise.
int CUT_WSClient::ResetWinsock() {
    if (started)
        WSACleanup();
    started = WSAStartup(MAKEWORD(1, 1), &wsaData) == 0 ? 1 : 0;
    return started ? 0 : 1;
}

// These asynchronous entry points do nothing and return 1.
int CUT_WSClient::CreateNotifyWindow(void*) {
    return 1;
}
int CUT_WSClient::AsyncSelect(long) {
    return 1;
}
int CUT_WSClient::AsyncGetHostByAddr(const char*) {
    return 1;
}
int CUT_WSClient::AsyncGetHostByName(const char*) {
    return 1;
}
