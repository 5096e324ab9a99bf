#pragma once

#include <string>
#include <vector>

#include "netclient/wsclient.h"

// One line of a directory listing.
struct FTPDirEntry {
    char name[256] = {};
    long size = 0;
    int day = 0;
    int month = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int isDirectory = 0;
};

// A connection of the FTP client: the socket client plus accepting only the
// expected peer.
class QL_FTPConnection : public CUT_WSClient {
public:
    // Waits up to seconds for a connection from peer; connections from any other
    // address are closed while the wait goes on. 0 accepted, 1 none came.
    int AcceptFrom(const winsock::IN_ADDR& peer, int seconds);
    // The address this end of the connected socket is bound to.
    bool GetLocalAddress(winsock::IN_ADDR& local);
    // Ends a ReceiveToFile once this many bytes came (0: no limit).
    void SetBlockLimit(long bytes) { blockLimit_ = bytes; }
    int ReceiveFileStatus(long bytesSoFar) override;

private:
    long blockLimit_ = 0;
};

// FTP over an active (PORT) data connection. Operations return 0 or a small code.
class QL_FTPClient {
public:
    QL_FTPClient();
    ~QL_FTPClient();
    QL_FTPClient(const QL_FTPClient&) = delete;
    QL_FTPClient& operator=(const QL_FTPClient&) = delete;

    int Connect(const std::string& host, const std::string& user, const std::string& password,
                const std::string& account);
    int Connect(const std::string& host, const std::string& user, const std::string& password);
    int ConnectAnonymous(const std::string& host);
    int Close();
    // From another thread: ends what the client waits for on its
    // connections at once; every later operation fails.
    void Abort();

    int DeleteFile(const std::string& name);
    int RenameFile(const std::string& oldName, const std::string& newName);
    int ChDir(const std::string& directory);
    int MkDir(const std::string& directory);
    int RmDir(const std::string& directory);
    int GetCurDir(char* buffer, int size);
    int ChDirUp();
    int NoOp();
    int Help(const char* topic);

    int SetTransferType(int type);
    int SetTransferMode(int mode);
    int SetTransferStructure(int structure);
    int SetControlPort(int port);
    int SetDataPort(int port);
    void SetPassiveMode(int flag);
    // Receive and send time-outs of both connections, in milliseconds.
    void SetTimeOuts(int receiveMilliseconds, int sendMilliseconds);

    int ReceiveFileStart(const std::string& remote);
    int ReceiveFileBlock(const std::string& local, long* count);
    int ReceiveFileEnd();
    int SendFileStart(const std::string& remote);
    int SendFileBlock(const std::string& local, long* count);
    int SendFileEnd();
    int ReceiveFile(const std::string& remote, const std::string& local);
    int SendFile(const std::string& local, const std::string& remote);

    int GetDirInfo(const char* path = nullptr);
    int GetDirInfoCount() const { return dirEntryCount; }
    int GetDirEntry(int index, FTPDirEntry* entry) const;
    int GetDirEntryName(int index, char* buffer, int size) const;

    int GetResponseCode();
    int GetResponseCode(char* text, int size);
    int GetReplyLine(int index, char* buffer, int size) const;
    const char* GetReplyLineText(int index) const;

    // Parses one Unix listing line; now is the local time the "hh:mm" form refers to.
    static FTPDirEntry ParseListLine(const std::string& line, long long now);

private:
    int SendCommand(const std::string& command);
    int ReadReply(std::string* text);
    int OpenDataPort();
    int StartTransfer(const char* verb, const std::string& argument);
    int FinalReply();

    QL_FTPConnection controlConnection;
    QL_FTPConnection dataConnection;
    int transferType = 0;
    int transferMode = 0;
    int transferStructure = 0;
    int nextDataPort = 10000;
    int controlPort = 21;
    int passive = 0;
    std::vector<std::string> replyLines;
    std::vector<FTPDirEntry> dirEntries;
    int dirEntryCount = 0;
};
