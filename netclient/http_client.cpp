/*
 * Implements an HTTP/1.0 client on the socket client. SplitURL takes host, port and path from a
 * URL and resolves the host through SetServer; OpenAndSend connects and writes the request line, a
 * Host header and the added headers. GET, HEAD and CustomRequest then read header and body lines
 * into lists under a size cap and close. The step-wise GET reads with non-blocking recv into the
 * pending buffer, so a caller can poll; header look-ups, link scanning and saving work on the
 * stored lists.
 */
#include "netclient/http_client.h"

#include "netclient/local_file.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include <strings.h>

namespace {

// Wait for each body line in the whole forms.
constexpr int kReadTimeOutSeconds = 5;
// Header lines are read whole; what lies past this is dropped.
constexpr size_t kHeaderLineCap = 64 * 1024;

// What a read without waiting reports when nothing waits (the layer names a
// blocking socket's EAGAIN a time-out).
bool NothingWaited() {
    // Both codes mean nothing was waiting, which the step-wise reads answer with -1 instead of an
    // error.
    const int error = winsock::WSAGetLastError();
    return error == winsock::WSAEWOULDBLOCK || error == winsock::WSAETIMEDOUT;
}

bool IsHeaderBlank(char c) {
    return c == ' ' || c == '\t';
}

// A CR or LF in a URL or method would end the request line early and begin new header lines, so
// such input is refused.
bool HasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

QL_HttpClient::QL_HttpClient() = default;

QL_HttpClient::~QL_HttpClient() {
    CloseConnection();
}

int QL_HttpClient::SetPort(int newPort) {
    if (newPort < 0)
        return 1;
    port = newPort;
    return 0;
}

int QL_HttpClient::SetServer(const std::string& name) {
    // The same name keeps the address already resolved: no new look-up.
    if (name == serverName)
        return 0;
    if (name.size() > 255)
        return 1;
    std::snprintf(serverName, sizeof serverName, "%s", name.c_str());
    serverAddress[0] = '\0';
    int rc;
    if (IsIPAddress(name.c_str())) {
        // A literal address is used as it stands, only if it fits the 32-byte buffer.
        rc = name.size() >= sizeof serverAddress ? 1 : 0;
        if (rc == 0)
            std::snprintf(serverAddress, sizeof serverAddress, "%s", name.c_str());
    } else {
        rc = GetAddressFromName(name.c_str(), serverAddress, sizeof serverAddress);
        if (rc != 0)
            lookupError = winsock::WSAGetLastError();
    }
    if (rc == 0)
        lookupError = 0;
    // A failed look-up is tried again next time.
    if (rc != 0)
        serverName[0] = '\0';
    return rc;
}

int QL_HttpClient::SplitURL(std::string& url, std::string& path) {
    for (char& c : url)
        if (c == '\\')
            c = '/';
    path.clear();
    // Each split starts from the default port; a ":port" in the URL sets requestPort for this
    // request only.
    requestPort = port;
    hostField.clear();
    if (HasLineBreak(url))
        return 1;

    size_t scheme = url.find("://");
    size_t searchFrom = scheme == std::string::npos ? 0 : scheme + 3;
    char host[256];
    int result = 0;
    if (GetParameter(url.c_str(), "/?", scheme == std::string::npos ? 0 : 1, host, sizeof host) !=
        0)
        return 1;

    std::string name = host;
    size_t colon = name.rfind(':');
    // A colon counts as a port separator only when no '@' follows it; e.g. "host:8080" gives port
    // 8080, while "host:", "host:0" or "host:70000" fail with 1.
    if (colon != std::string::npos && name.find('@', colon) == std::string::npos) {
        std::string digits = name.substr(colon + 1);
        char* end = nullptr;
        long value = std::strtol(digits.c_str(), &end, 10);
        if (digits.empty() || *end || value < 1 || value > 65535)
            return 1;
        requestPort = int(value);
        name.resize(colon);
    }
    // User and password stay out of the header: it goes to the server as text
    // and into its logs.
    hostField = host;
    // With no '@', rfind gives npos and npos + 1 wraps to 0, so nothing is erased; "u:p@site:81"
    // leaves "site:81", port included.
    hostField.erase(0, hostField.rfind('@') + 1);
    if (name.empty())
        return 1;
    // A failed look-up sets bit 2, but the path is still split.
    if (SetServer(name) != 0)
        result |= 2;

    size_t at = url.find(host, searchFrom);
    if (at != std::string::npos) {
        size_t rest = at + std::strlen(host);
        if (rest < url.size())
            path = url.substr(rest + 1);
    }
    return result;
}

int QL_HttpClient::AddRequestHeader(const std::string& line) {
    std::string text = line;
    size_t n = text.size();
    bool ended = (n >= 1 && text[n - 1] == '\n') || (n >= 2 && text[n - 2] == '\r');
    if (!ended)
        text += "\r\n";
    requestHeaders.AddString(text);
    return 1;
}

int QL_HttpClient::ClearRequestHeaders() {
    requestHeaders.ClearList();
    return 1;
}

int QL_HttpClient::Clear() {
    headerLines.ClearList();
    bodyLines.ClearList();
    links.ClearList();
    // -1 marks the link tags as stale, so GetLinkCount scans again.
    linkCount = -1;
    return 0;
}

// Connects and sends the request: 0, 1 no connection, 4 a send failed.
int QL_HttpClient::OpenAndSend(const std::string& requestLine) {
    if (Connect(unsigned(requestPort), serverAddress) != 0) {
        // Without this the next request of the object could never connect.
        CloseConnection();
        return 1;
    }
    std::string request = requestLine;
    // Name-based servers need it; HTTP/1.0 servers accept it.
    request += "Host: " + hostField + "\r\n";
    for (int i = 0; i < requestHeaders.GetCount(); ++i)
        request += requestHeaders.GetString(i);
    // The empty line ends the header; no body is sent.
    request += "\r\n";
    // A short send counts as a failure too.
    if (Send(request) != int(request.size())) {
        CloseConnection();
        return 4;
    }
    return 0;
}

int QL_HttpClient::Request(const std::string& requestLine, bool withBody) {
    if (int rc = OpenAndSend(requestLine); rc != 0)
        return rc;
    long total = 0;
    std::string line;
    long n;
    // The whole header within one receive time-out: half a header is no reply.
    const Deadline deadline = DeadlineAfter();
    bool timedOut = false;
    for (;;) {
        // n counts the line with its end; a time-out is reported apart from n.
        n = ReceiveLongLineUntil(line, kHeaderLineCap, deadline, &timedOut);
        if (timedOut) {
            CloseConnection();
            return kTimedOut;
        }
        total += n;
        // total counts header and body bytes against one cap of kMaxReplyBytes.
        if (total > kMaxReplyBytes) {
            CloseConnection();
            return kReplyTooLarge;
        }
        // Under 3 bytes is the empty line ("\r\n" is 2, "\n" is 1) or a close or error; only n of
        // 1 or 2 goes on to the body.
        if (n < 3)
            break;
        CRLFStrip(line);
        headerLines.AddString(line);
    }
    if (!withBody) {
        // A reply to HEAD carries no body, so whatever was buffered is dropped.
        ClearReceiveBuffer();
    } else if (n == 1 || n == 2) {
        for (;;) {
            // The budget left plus one, so a line that passes the cap still pushes total over it
            // and is caught.
            size_t room = size_t(kMaxReplyBytes - total) + 1;
            n = ReceiveLongLine(line, room, kReadTimeOutSeconds);
            if (n < 1)
                break;
            total += n;
            if (total > kMaxReplyBytes) {
                CloseConnection();
                return kReplyTooLarge;
            }
            bodyLines.AddString(line);
        }
    }
    CloseConnection();
    return 0;
}

int QL_HttpClient::GET(const std::string& url) {
    Clear();
    std::string text = url, path;
    if (SplitURL(text, path) != 0)
        return 3;
    return Request("GET /" + path + " HTTP/1.0\r\n", true);
}

int QL_HttpClient::HEAD(const std::string& url) {
    Clear();
    std::string text = url, path;
    if (SplitURL(text, path) != 0)
        return 3;
    return Request("HEAD /" + path + " HTTP/1.0\r\n", false);
}

int QL_HttpClient::CustomRequest(const std::string& method, const std::string& url) {
    Clear();
    std::string text = url, path;
    if (HasLineBreak(method) || SplitURL(text, path) != 0)
        return 3;
    // Unlike GET and HEAD, this line gets no "/" before the path and no protocol version.
    return Request(method + " " + path + "\r\n", true);
}

const char* QL_HttpClient::FindHeader(const char* name) const {
    for (int i = 0; i < headerLines.GetCount(); ++i) {
        char token[64];
        // Names compare without regard to case, so "Content-length" also finds "Content-Length".
        if (GetParameter(headerLines.GetString(i), ": ", 0, token, sizeof token) == 0 &&
            strcasecmp(token, name) == 0)
            return headerLines.GetString(i);
    }
    return nullptr;
}

const char* QL_HttpClient::GetContentLengthHeader() const {
    return FindHeader("Content-length");
}

const char* QL_HttpClient::GetTransferEncodingHeader() const {
    return FindHeader("Transfer-Encoding");
}

const char* QL_HttpClient::GetLastModifiedHeader() const {
    return FindHeader("Last-modified");
}

int QL_HttpClient::SaveBodyToFile(const std::string& fileName) const {
    // Beside the file, which the whole body replaces: a failed save keeps it.
    TDownloadTarget file;
    if (!file.Open(fileName))
        return 1;
    for (int i = 0; i < bodyLines.GetCount(); ++i) {
        if (!file.Put(bodyLines.GetString(i), size_t(bodyLines.GetStringLength(i))))
            return 2;
    }
    return file.Commit(std::time_t(-1)) ? 0 : 2;
}

int QL_HttpClient::GetLinkCount() {
    if (linkCount != -1)
        return linkCount;
    // Each byte may match either table at its position, so mixed case such as "<A href" counts;
    // matched is kept across lines, so a tag split over two lines is found and tagged at its last
    // byte.
    static const char lower[] = "<a href";
    static const char upper[] = "<A HREF";
    linkCount = 0;
    links.ClearList();
    int matched = 0;
    for (int i = 0; i < bodyLines.GetCount(); ++i) {
        const char* line = bodyLines.GetString(i);
        int length = bodyLines.GetStringLength(i);
        for (int k = 0; k < length; ++k) {
            char c = line[k];
            if (c == lower[matched] || c == upper[matched]) {
                if (++matched == 7) {
                    links.AddTag(i, k);
                    ++linkCount;
                    matched = 0;
                }
            } else {
                matched = 0;
            }
        }
    }
    return linkCount;
}

int QL_HttpClient::GetLink(int index, char* buffer, int size) {
    // Builds the tags if no scan has been done since the last Clear.
    GetLinkCount();
    int line = 0, offset = 0;
    if (!links.GetTag(index, &line, &offset))
        return 1;
    const char* text = bodyLines.GetString(line);
    if (!text)
        return 1;
    return GetParameter(text + offset, "=>\"", 1, buffer, size) == 0 ? 0 : 2;
}

int QL_HttpClient::StartGET(const std::string& url) {
    // The URL is split before the old reply is cleared, so a bad URL leaves the previous results
    // in place.
    std::string text = url, path;
    if (SplitURL(text, path) != 0)
        return 3;
    Clear();
    pending.clear();
    pendingAt = 0;
    headerBytes = 0;
    lineOpen = false;
    peerClosed = false;
    headerDeadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(headerTimeOutMs);
    return OpenAndSend("GET /" + path + " HTTP/1.0\r\n");
}

int QL_HttpClient::ReadPending(std::size_t room) {
    if (peerClosed)
        return 0;
    // Once everything is handed over the buffer starts again from empty instead of growing.
    if (pendingAt == pending.size()) {
        pending.clear();
        pendingAt = 0;
    }
    const std::size_t had = pending.size();
    pending.resize(had + room);
    const int n = winsock::recv(connectedSocket, pending.data() + had, int(room), MSG_DONTWAIT);
    // Shrinks to the bytes actually read; on 0 or an error the buffer is as before.
    pending.resize(had + std::size_t(n > 0 ? n : 0));
    if (n > 0)
        return n;
    if (n == 0) {
        peerClosed = true;
        return 0;
    }
    return NothingWaited() ? -1 : -2;
}

int QL_HttpClient::TakeHeaderLine(std::size_t end) {
    const std::size_t length = end - pendingAt;
    std::string line = pending.substr(pendingAt, length);
    pendingAt = end;
    // Bytes that came with this line begin the next one.
    lineOpen = pendingAt < pending.size();
    if (lineOpen)
        lineStarted = std::chrono::steady_clock::now();
    headerBytes += length;
    // An empty line ends the header and is counted but not stored; its length tells the caller.
    if (length < 3)
        return int(length);
    // The bound allows two more bytes for the CRLF.
    if (length > kMaxHeaderLine + 2)
        return kHeaderLineTooLong;
    if (headerBytes > kMaxHeaderBytes)
        return kHeaderTooLarge;
    if (headerLines.GetCount() >= kMaxHeaderLines)
        return kHeaderTooManyLines;
    CRLFStrip(line);
    headerLines.AddString(std::move(line));
    return int(length);
}

int QL_HttpClient::ReceiveHeaderLine(int waitMs) {
    using namespace std::chrono;
    // A socket never connected answers the read with an error: -2 as well.
    if (connectedSocket == winsock::INVALID_SOCKET)
        return -2;
    bool waited = false;
    for (;;) {
        // A whole line already buffered is handed over before any read.
        const std::size_t crlf = pending.find("\r\n", pendingAt);
        if (crlf != std::string::npos)
            return TakeHeaderLine(crlf + 2);
        const std::size_t open = pending.size() - pendingAt;
        // One more byte than kMaxHeaderLine is allowed: a CR whose LF has not come yet.
        if (open > kMaxHeaderLine + 1)
            return kHeaderLineTooLong;
        if (headerBytes + open > kMaxHeaderBytes + 1)
            return kHeaderTooLarge;
        const auto now = steady_clock::now();
        if (now >= headerDeadline)
            return kHeaderTimedOut;
        // Room for one line of the largest size and its end, no more.
        const int n = ReadPending(kMaxHeaderLine + 2 - open);
        if (n > 0) {
            if (!lineOpen) {
                lineOpen = true;
                lineStarted = now;
            }
            continue;
        }
        if (n == 0 || n == -2) {
            // A line cut by the close is handed over as it came; then the
            // connection is gone.
            if (open >= 3)
                return TakeHeaderLine(pending.size());
            return -2;
        }
        // A header line that does not end within the receive time-out fails the reply.
        if (lineOpen && receiveTimeOut > 0 && now - lineStarted > milliseconds(receiveTimeOut))
            return kHeaderLineTimedOut;
        // At most one wait per call: a second pass with nothing new answers -1.
        if (waited || waitMs <= 0)
            return -1;
        // The wait never runs past the header deadline; 1500 ms becomes 1 s and 500000 µs.
        const long left = long(duration_cast<milliseconds>(headerDeadline - now).count());
        const long wait = std::min<long>(waitMs, left);
        WaitForReceive(wait / 1000, (wait % 1000) * 1000L);
        waited = true;
    }
}

int QL_HttpClient::ReceiveBodyBlock(char* buffer, int size, int waitMs) {
    if (connectedSocket == winsock::INVALID_SOCKET)
        return -2;
    if (size <= 0)
        return -1;
    // Body bytes that came in with the header are handed out before the socket is read.
    if (pendingAt < pending.size()) {
        const std::size_t n = std::min(std::size_t(size), pending.size() - pendingAt);
        std::memcpy(buffer, pending.data() + pendingAt, n);
        pendingAt += n;
        return int(n);
    }
    if (peerClosed)
        return 0;
    for (int turn = 0;; ++turn) {
        const int n = winsock::recv(connectedSocket, buffer, size, MSG_DONTWAIT);
        if (n > 0)
            return n;
        if (n == 0) {
            // The server has closed: the body is complete.
            peerClosed = true;
            return 0;
        }
        if (!NothingWaited())
            return -2;
        // As in ReceiveHeaderLine, one wait per call at most.
        if (turn > 0 || waitMs <= 0)
            return -1;
        WaitForReceive(waitMs / 1000, (waitMs % 1000) * 1000L);
    }
}

int QL_HttpClient::CloseGET() {
    pending.clear();
    pendingAt = 0;
    CloseConnection();
    return 0;
}

// E.g. "HTTP/1.1 200 OK" gives 200; "HTTP/1 200" and "HTTP/1.1 2000" give 0.
int ParseStatusCode(const char* line) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!line || std::strncmp(line, "HTTP/", 5) != 0)
        return 0;
    const char* p = line + 5;
    // The version's numbers are not read: any length of digits is no harm.
    if (!digit(*p))
        return 0;
    while (digit(*p))
        ++p;
    if (*p++ != '.' || !digit(*p))
        return 0;
    while (digit(*p))
        ++p;
    if (!IsHeaderBlank(*p))
        return 0;
    while (IsHeaderBlank(*p))
        ++p;
    if (!digit(p[0]) || !digit(p[1]) || !digit(p[2]) || digit(p[3]))
        return 0;
    return (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
}
