#pragma once

#include <string>

#include "netclient/wsclient.h"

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
    int SaveBodyToFile(const std::string& fileName) const;

    int GetLinkCount();
    int GetLink(int index, char* buffer, int size);

    // The step-wise reads answer -1 when nothing has come; a caller that
    // loops on -1 gives waitMs, and the read then sleeps in poll for at most
    // that long until something comes (the window timers give 0).
    int StartGET(const std::string& url);
    int ReceiveHeaderLine(int waitMs = 0);
    int ReceiveBodyBlock(char* buffer, int size, int waitMs = 0);
    int CloseGET();

private:
    int Request(const std::string& requestLine, bool withBody);
    int OpenAndSend(const std::string& requestLine);
    const char* FindHeader(const char* name) const;
    // Readable with nothing to read: the server closed its side.
    bool PeerHasClosed();
    // Whether bytes wait, after at most waitMs of waiting for them.
    bool DataWithin(int waitMs);

    char serverAddress[32] = {};
    char serverName[256] = {};
    int port = 80;
    int requestPort = 80;
    std::string hostField;
    CUTStringList requestHeaders;
    CUTStringList headerLines;
    CUTStringList bodyLines;
    int linkCount = -1;
    CUTTagList links;
};
