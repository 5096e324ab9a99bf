#pragma once

#include "netclient/socket_client.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One line of a directory listing. A year of 0 means the listed time is
// unknown (missing or out of range).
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

// The entries of one listing, kept small: a server may list millions of
// files. Entries and names live in blocks of a fixed size, so the listing
// never holds a grown array and its copy at once: the cost is the entry and
// its name, and not much more.
class QL_FTPListing {
public:
    void Clear();
    // Parses the line (line end stripped) into a new entry.
    void Add(const std::string& line, long long now);
    int Count() const { return count_; }
    // 1 when there is no such entry.
    int Get(int index, FTPDirEntry* entry) const;
    // The name alone, valid while the listing lives; empty when no such entry.
    std::string_view Name(int index) const;
    bool IsDirectory(int index) const;

    static constexpr std::size_t kEntriesPerBlock = 4096;
    static constexpr std::size_t kNameBlockBytes = 64 * 1024;

private:
    struct TEntry {
        std::int64_t size;
        std::uint32_t nameAt;  // block number times the block size, plus the offset
        std::uint8_t nameLength;
        std::uint8_t day, month, hour, minute;
        bool isDirectory;
        std::int16_t year;
    };
    std::vector<std::unique_ptr<TEntry[]>> entryBlocks_;
    std::vector<std::unique_ptr<char[]>> nameBlocks_;
    std::size_t nameUsed_ = kNameBlockBytes;  // in the last name block
    int count_ = 0;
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
    // Asked after each block SendFile sends; false ends the send there.
    void SetSendHook(std::function<bool(long bytesSoFar)> hook) { sendHook_ = std::move(hook); }
    int SendFileStatus(long bytesSoFar) override;
    // One read of what waits, after a wait of at most waitMs for something:
    // the bytes, 0 when the peer closed, -1 nothing came, -2 broken.
    int ReceiveSome(char* buffer, int size, int waitMs);

    // As ReceiveLongLineUntil, from a buffer that each receive fills with
    // all that waits: replies and listings cost a receive per block rather
    // than a wait, a peek and a receive per line. Only this reader may read
    // the connection; the buffer is dropped when a connection is accepted.
    long ReceiveBufferedLine(std::string& text, size_t maxKeep, Deadline deadline,
                             bool* timedOut);
    // Drops the buffer as well as what waits on the socket.
    int ClearReceiveBuffer();
    void DropBuffered();

private:
    long blockLimit_ = 0;
    std::function<bool(long)> sendHook_;
    std::vector<char> buffered_;  // sized once: a receive fills it up to bufferedEnd_
    std::size_t bufferedAt_ = 0;
    std::size_t bufferedEnd_ = 0;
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
    // A block of the data connection into the caller's buffer, as
    // ReceiveSome answers; waits at most waitMs while nothing has come.
    int ReceiveDataBlock(char* buffer, int size, int waitMs);
    int ReceiveFileEnd();
    int SendFileStart(const std::string& remote);
    // Sends the whole file; the hook (may be empty) is asked after each
    // block, and false ends the send short (the count tells how far it got).
    int SendFileBlock(const std::string& local, long* count,
                      std::function<bool(long bytesSoFar)> hook = {});
    // As SendFileBlock, from a file the caller opened.
    int SendFileBlock(int fd, long* count, std::function<bool(long bytesSoFar)> hook = {});
    int SendFileEnd();
    int ReceiveFile(const std::string& remote, const std::string& local);
    int SendFile(const std::string& local, const std::string& remote);

    // 0, or 1 no data port, 2 PORT refused, 3 no data connection, 4 LIST
    // refused or the listing timed out, 5 the listing is larger than the
    // listing limit (no entries are kept).
    int GetDirInfo(const char* path = nullptr);
    int GetDirInfoCount() const { return dirEntries.Count(); }
    int GetDirEntry(int index, FTPDirEntry* entry) const;
    int GetDirEntryName(int index, char* buffer, int size) const;
    // Hands the last listing over; the client keeps none.
    QL_FTPListing TakeDirListing();

    // The server's modification time of a file (MDTM, in UTC). 0 with the
    // time; 1 no reply; 2 refused for this file; 3 a reply that names no
    // time; 4 the server does not know the command.
    int GetModTime(const std::string& name, std::time_t* utc);

    // The errno of the local file when the last transfer block failed on
    // it (5 from ReceiveFileBlock), 0 when the connection failed.
    int GetLocalFileError() const { return localFileError; }

    // The most listing text GetDirInfo takes before it gives up, each line
    // counting at least 32 bytes.
    static constexpr std::size_t DefaultListingLimit = std::size_t(64) << 20;
    // Test seam: the limit of every client made afterwards; returns the old one.
    static std::size_t SetListingLimit(std::size_t bytes);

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
    winsock::IN_ADDR controlAddress{};
    bool controlAddressKnown = false;
    int transferType = 0;
    int transferMode = 0;
    int transferStructure = 0;
    int nextDataPort = 10000;
    int controlPort = 21;
    int passive = 0;
    std::vector<std::string> replyLines;
    QL_FTPListing dirEntries;
    std::size_t listingLimit;
    int localFileError = 0;
};
