#pragma once

#include "platform/win32/types.h"
#include "platform/winsock/winsock.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

// A list of texts in the order they were added. Texts may hold NUL bytes.
class CUTStringList {
public:
    int AddString(const char* text);
    int AddString(std::string text);
    int ClearList();
    int GetCount() const { return int(strings_.size()); }
    // The stored text, or null when there is no such index.
    const char* GetString(int index) const;
    // Length of the stored text in bytes (NUL bytes included), -1 for no such index.
    int GetStringLength(int index) const;
    int DeleteString(int index);

private:
    std::vector<std::string> strings_;
};

// A list of integer pairs in the order they were added.
class CUTTagList {
public:
    int AddTag(int first, int second);
    int ClearList();
    int GetCount() const { return int(tags_.size()); }
    int GetTag(int index, int* first, int* second) const;

private:
    std::vector<std::pair<int, int>> tags_;
};

// Blocking TCP connection: one connected socket and one listening socket.
// Operations return 0 or a small code, data operations byte counts.
class CUT_WSClient {
public:
    CUT_WSClient();
    virtual ~CUT_WSClient();
    CUT_WSClient(const CUT_WSClient&) = delete;
    CUT_WSClient& operator=(const CUT_WSClient&) = delete;

    // Called after each block of ReceiveToFile / SendFile; 0 stops the transfer.
    virtual int ReceiveFileStatus(long bytesSoFar);
    virtual int SendFileStatus(long bytesSoFar);
    virtual void OnAsyncSelect(int event, int error);
    virtual void OnAsyncGetHostByAddr(int error);
    virtual void OnAsyncGetHostByName(int error);

    int Connect(unsigned port, const char* address);
    int ConnectFrom(unsigned remotePort, unsigned localPort, const char* localAddress,
                    const char* remoteAddress, int family = AF_INET, int type = SOCK_STREAM);
    int CreateDatagramSocket(unsigned localPort, unsigned remotePort, const char* localAddress,
                             const char* remoteAddress);
    int WaitForConnect(unsigned port, int backlog = 1, int family = AF_INET,
                       unsigned long localAddress = INADDR_ANY);
    int WaitForAccept(long seconds);
    int AcceptConnection();
    int CloseConnection();
    bool IsConnected();

    // A negative length sends the text length of data; a length of 0 sends nothing.
    // Loops until every byte is sent; returns the bytes sent or -1.
    int Send(const char* data, int length);
    int Send(const char* text) { return Send(text, -1); }
    int Send(const std::string& text) { return Send(text.data(), int(text.size())); }
    int SendAsLines(const char* text, int length, int pieceSize);
    int SendTo(const char* data, int* length);
    int Receive(char* buffer, int length, int timeOutSeconds = 0);
    int ReceiveFrom(char* buffer, int* length, long seconds);
    int WaitForReceive(long seconds, long microseconds);
    int WaitForSend(long seconds, long microseconds);
    bool IsDataWaiting();
    int ClearReceiveBuffer();
    int SetReceiveTimeOut(int milliseconds);
    int SetSendTimeOut(int milliseconds);
    int GetReceiveTimeOut() const { return receiveTimeOut; }
    int GetSendTimeOut() const { return sendTimeOut; }

    using Deadline = std::chrono::steady_clock::time_point;
    // Now plus the time-out (the receive time-out when 0): the most a whole
    // line, reply or listing may take, however slowly the peer sends it.
    Deadline DeadlineAfter(int timeOutSeconds = 0) const;

    // The line readers wait for the whole line at most the time-out (the
    // receive time-out when 0).
    int ReceiveLine(char* buffer, int size, int timeOutSeconds = 0);
    // One whole line into text (line end kept), reading past maxKeep and dropping
    // the excess. Returns the bytes taken from the socket (0 when none came).
    long ReceiveLongLine(std::string& text, size_t maxKeep, int timeOutSeconds = 0);
    // The same up to a deadline; timedOut (may be null) tells whether the
    // deadline ended the read before a line end came.
    long ReceiveLongLineUntil(std::string& text, size_t maxKeep, Deadline deadline,
                              bool* timedOut);
    static void CRLFStrip(char* text);
    static void CRLFStrip(std::string& text);
    static bool IsLineTerminated(const char* text);

    int ReceiveToFile(const char* fileName, int mode, long* count, long timeOutMicroseconds);
    int SendFile(const char* fileName, long* count);
    // As SendFile, from a file the caller opened (and closes).
    int SendFile(int fd, long* count);
    // The errno of the file when the last ReceiveToFile or SendFile failed
    // on its file rather than the socket, else 0.
    int GetFileError() const { return fileError_; }

    int GetAddressFromName(const char* name, char* buffer, int size);
    int GetNameFromAddress(const char* address, char* buffer, int size);
    static bool IsIPAddress(const char* text);
    int GetHostAddress(char* buffer, int size, int fromSocket);

    static int GetParameter(const char* text, const char* separators, int index, char* buffer,
                            int size);
    static int GetParameter(const char* text, const char* separators, int index, long* value);
    static int GetParameterCount(const char* text, const char* separators);

    int SetBlockingMode(int nonBlocking);
    int GetSendBufferSize();
    int GetReceiveBufferSize();
    int SetSendBufferSize(int bytes);
    int SetReceiveBufferSize(int bytes);
    int ResetWinsock();

    // The notification window of the original design has no counterpart here:
    // asynchronous selects and look-ups report failure.
    int CreateNotifyWindow(void* instance);
    int AsyncSelect(long events);
    int AsyncGetHostByAddr(const char* address);
    int AsyncGetHostByName(const char* name);

    int GetPort() const { return port; }
    winsock::SOCKET GetSocket() const { return connectedSocket; }
    const winsock::SOCKADDR_IN& GetRemoteAddress() const { return remoteAddress; }

protected:
    int port = 0;
    char address[30] = {};
    int protocol = 0;
    int family = AF_INET;
    int socketType = SOCK_STREAM;
    winsock::WSADATA wsaData;
    winsock::SOCKET connectedSocket = winsock::INVALID_SOCKET;
    winsock::SOCKADDR_IN remoteAddress{};
    winsock::SOCKET listenSocket = winsock::INVALID_SOCKET;
    winsock::SOCKADDR_IN localAddress{};
    int started = 0;
    win32::HWND notifyWindow = 0;
    int sendTimeOut = 30000;
    int receiveTimeOut = 30000;
    char hostBuffer[1024] = {};

private:
    void ApplyTimeOuts(winsock::SOCKET s);
    // The start of every connect: 1 when a socket is open already, 2 when
    // none can be made, else 0 with the new socket in connectedSocket.
    int OpenSocket(unsigned remotePort, const char* remoteText, int af, int type);
    bool BindLocal(unsigned localPort, const char* localText);
    int WaitFor(winsock::SOCKET s, short events, long milliseconds);
    std::vector<char> ioBuffer_;
    int fileError_ = 0;
};
