#pragma once

#include "netclient/socket_client.h"

#include <cstddef>
#include <string>

// HTTP/1.0, one request per connection: a whole GET into line lists, or a
// step-wise GET that hands the body over in raw blocks.
class QL_HttpClient : public CUT_WSClient {
public:
    // Result of the whole forms when the reply grows past kMaxReplyBytes.
    static constexpr int kReplyTooLarge = 5;
    // Result of the whole forms when the header does not come whole within
    // the receive time-out.
    static constexpr int kTimedOut = 6;
    static constexpr long kMaxReplyBytes = 16L * 1024 * 1024;

    // Bounds of a step-wise GET's header: a server cannot make the client keep
    // more than this, nor take longer than the header time-out (from StartGET
    // to the blank line) however it sends.
    static constexpr int kMaxHeaderLines = 100;
    static constexpr std::size_t kMaxHeaderLine = 16 * 1024;
    static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
    static constexpr int kDefaultHeaderTimeOutMs = 60000;
    // ReceiveHeaderLine's answers beyond those bounds: more than
    // kMaxHeaderBytes in all, more than kMaxHeaderLines, one line longer
    // than kMaxHeaderLine.
    static constexpr int kHeaderTooLarge = -3;
    static constexpr int kHeaderTimedOut = -4;
    // One header line did not end within the receive time-out.
    static constexpr int kHeaderLineTimedOut = -5;
    static constexpr int kHeaderTooManyLines = -6;
    static constexpr int kHeaderLineTooLong = -7;

    QL_HttpClient();
    ~QL_HttpClient() override;

    // Backslashes in url become slashes (in the caller's text). 0, or the sum of
    // 1 (no host) and 2 (SetServer failed).
    int SplitURL(std::string& url, std::string& path);
    int SetServer(const std::string& name);
    int SetPort(int newPort);

    int GET(const std::string& url);
    int HEAD(const std::string& url);
    int CustomRequest(const std::string& method, const std::string& url);
    int AddRequestHeader(const std::string& line);
    int ClearRequestHeaders();
    int Clear();

    int GetHeaderCount() const { return headerLines.GetCount(); }
    const char* GetHeader(int index) const { return headerLines.GetString(index); }
    int GetBodyLineCount() const { return bodyLines.GetCount(); }
    const char* GetBodyLine(int index) const { return bodyLines.GetString(index); }
    int GetBodyLineLength(int index) const { return bodyLines.GetStringLength(index); }
    const char* GetContentLengthHeader() const;
    const char* GetLastModifiedHeader() const;
    const char* GetTransferEncodingHeader() const;
    int SaveBodyToFile(const std::string& fileName) const;

    int GetLinkCount();
    int GetLink(int index, char* buffer, int size);

    // The step-wise reads answer -1 when nothing has come; a caller that
    // loops on -1 gives waitMs, and the read then sleeps in poll for at most
    // that long until something comes (the window timers give 0).
    // Each read takes what waits without blocking (one system call); a
    // header line still on its way is kept and finished by later calls.
    int StartGET(const std::string& url);
    int ReceiveHeaderLine(int waitMs = 0);
    int ReceiveBodyBlock(char* buffer, int size, int waitMs = 0);
    int CloseGET();
    // The header time-out of the next StartGET.
    void SetHeaderTimeOut(int milliseconds) { headerTimeOutMs = milliseconds; }
    // The Winsock number of the last failed host look-up (0 after a good one).
    int GetLookupError() const { return lookupError; }
    // Bytes taken from the socket that are not handed over yet.
    bool HasPendingData() const { return pendingAt < pending.size(); }

private:
    int Request(const std::string& requestLine, bool withBody);
    int OpenAndSend(const std::string& requestLine);
    const char* FindHeader(const char* name) const;
    // One non-blocking read of at most `room` bytes into `pending`: the bytes
    // read, 0 when the peer has closed, -1 when nothing waits, -2 on an error.
    int ReadPending(std::size_t room);
    // A whole header line from `pending`, kept within the bounds.
    int TakeHeaderLine(std::size_t end);

    char serverAddress[32] = {};
    char serverName[256] = {};
    int port = 80;
    int requestPort = 80;
    std::string hostField;
    int lookupError = 0;
    int headerTimeOutMs = kDefaultHeaderTimeOutMs;
    // Step-wise GET: what was read and not handed over, from pendingAt.
    std::string pending;
    std::size_t pendingAt = 0;
    std::size_t headerBytes = 0;
    Deadline headerDeadline{};
    // When the header line now in `pending` began to arrive.
    Deadline lineStarted{};
    bool lineOpen = false;
    bool peerClosed = false;
    CUTStringList requestHeaders;
    CUTStringList headerLines;
    CUTStringList bodyLines;
    int linkCount = -1;
    CUTTagList links;
};

// The code of an "HTTP/major.minor code text" status line: three digits
// after the version and blanks; 0 when the line is no status line.
int ParseStatusCode(const char* line);
