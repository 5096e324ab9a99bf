/*
 * An FTP client that sends commands on a control connection and moves files and listings over a
 * separate data connection. Replies and listing lines both come through ReceiveBufferedLine, which
 * keeps unread bytes in the connection between calls, so those bytes are dropped whenever the
 * socket they came from is cleared or replaced. A transfer opens with StartTransfer, either
 * passive (PASV, then a connect to the control peer) or active (PORT, listen, then AcceptFrom that
 * peer). It moves data with the block or whole-file calls and ends with FinalReply, which reads
 * the server's closing reply. Listings go line by line through ParseListLine into QL_FTPListing,
 * which packs entries and names into fixed-size blocks.
 */
#include "netclient/ftp_client.h"

#include "netclient/local_file.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <strings.h>

using namespace winsock;

namespace {

constexpr size_t kReplyLineCap = 1024;  // longer reply lines are read whole, kept cut
constexpr size_t kListLineCap = 4096;   // listing lines likewise
constexpr size_t kListLineWeight = 32;  // the least a listing line counts against the limit
constexpr int kMaxReplyLines = 10000;   // a multi-line reply ends here
// How long AcceptFrom waits in active mode for the server to connect.
constexpr int kDataWaitSeconds = 5;
// How many successive ports OpenDataPort tries before it gives up with 1.
constexpr int kPortAttempts = 128;
constexpr long kMaxBlockBytes = 16L * 1024 * 1024;  // most one ReceiveFileBlock takes
constexpr const char* kAnonymousPassword = "quillan@localhost.localdomain";

bool IsPositive(int code) {
    return code >= 200 && code <= 299;
}
bool IsPositiveOrIntermediate(int code) {
    return code >= 200 && code <= 399;
}
bool IsPreliminaryOrPositive(int code) {
    return code >= 100 && code <= 299;
}

// A CR, LF or NUL in an argument would start a command of its own.
bool IsSafeArgument(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// Keeps data ports within 10000 to 32000 as they advance. Any value from 0 to 32000 passes
// unchanged; 32001 or a negative value restarts at 10000.
int WrapDataPort(int port) {
    return port > 32000 || port < 0 ? 10000 : port;
}

// Saturates instead of overflowing; the callers bound the value.
long ToLong(const char* text) {
    return std::strtol(text, nullptr, 10);
}

// ParseListLine treats a year outside these bounds as an unknown time.
constexpr long kFirstListedYear = 1900;
constexpr long kLastListedYear = 9999;

// Each new client's constructor reads this once, so SetListingLimit only affects clients made
// after the call.
std::atomic<std::size_t> listingLimitForNewClients{QL_FTPClient::DefaultListingLimit};

}  // namespace

void QL_FTPListing::Clear() {
    // Hands the memory of a large listing back, not only the entries.
    std::vector<std::unique_ptr<TEntry[]>>().swap(entryBlocks_);
    std::vector<std::unique_ptr<char[]>>().swap(nameBlocks_);
    // Setting nameUsed_ to a full block makes the next Add open a fresh name block.
    nameUsed_ = kNameBlockBytes;
    count_ = 0;
}

void QL_FTPListing::Add(const std::string& line, long long now) {
    const FTPDirEntry parsed = QL_FTPClient::ParseListLine(line, now);
    // Names are kept below 256 bytes (FTPDirEntry's field), so one fits a
    // block.
    const std::size_t length = std::min<std::size_t>(std::strlen(parsed.name), 255);
    // Every name starts inside its block, the empty one too.
    if (nameBlocks_.empty() || kNameBlockBytes - nameUsed_ <= length) {
        // No name spans two blocks, so Get and Name can locate it from nameAt alone.
        nameBlocks_.push_back(std::make_unique_for_overwrite<char[]>(kNameBlockBytes));
        nameUsed_ = 0;
    }
    std::memcpy(nameBlocks_.back().get() + nameUsed_, parsed.name, length);
    // A new entry block starts every kEntriesPerBlock entries. Entry count_ goes at slot count_ %
    // kEntriesPerBlock of the last block.
    if (std::size_t(count_) % kEntriesPerBlock == 0)
        entryBlocks_.push_back(std::make_unique_for_overwrite<TEntry[]>(kEntriesPerBlock));
    TEntry& entry = entryBlocks_.back()[std::size_t(count_) % kEntriesPerBlock];
    entry.size = parsed.size;
    // nameAt counts bytes from the first name block. Offset 10 in the third block gives 2 *
    // kNameBlockBytes + 10, which Get splits back with / and %.
    entry.nameAt = std::uint32_t((nameBlocks_.size() - 1) * kNameBlockBytes + nameUsed_);
    // length is at most 255, so it fits the 8-bit field.
    entry.nameLength = std::uint8_t(length);
    nameUsed_ += length;
    // ParseListLine keeps year, day, month, hour and minute within ranges these narrower fields
    // can hold.
    entry.year = std::int16_t(parsed.year);
    entry.day = std::uint8_t(parsed.day);
    entry.month = std::uint8_t(parsed.month);
    entry.hour = std::uint8_t(parsed.hour);
    entry.minute = std::uint8_t(parsed.minute);
    entry.isDirectory = parsed.isDirectory != 0;
    ++count_;
}

// Returns 1 for an index out of range. With a null entry it returns 0 and only checks the index.
int QL_FTPListing::Get(int index, FTPDirEntry* entry) const {
    if (index < 0 || index >= Count())
        return 1;
    if (!entry)
        return 0;
    const TEntry& e = entryBlocks_[std::size_t(index) / kEntriesPerBlock]
                                  [std::size_t(index) % kEntriesPerBlock];
    *entry = FTPDirEntry{};
    std::memcpy(entry->name,
                nameBlocks_[e.nameAt / kNameBlockBytes].get() + e.nameAt % kNameBlockBytes,
                e.nameLength);
    entry->size = long(e.size);
    entry->day = e.day;
    entry->month = e.month;
    entry->year = e.year;
    entry->hour = e.hour;
    entry->minute = e.minute;
    entry->isDirectory = e.isDirectory ? 1 : 0;
    return 0;
}

std::string_view QL_FTPListing::Name(int index) const {
    if (index < 0 || index >= Count())
        return {};
    const TEntry& e = entryBlocks_[std::size_t(index) / kEntriesPerBlock]
                                  [std::size_t(index) % kEntriesPerBlock];
    // The view is not NUL-terminated and points into the name blocks, so it lasts only until
    // Clear.
    return {nameBlocks_[e.nameAt / kNameBlockBytes].get() + e.nameAt % kNameBlockBytes,
            e.nameLength};
}

bool QL_FTPListing::IsDirectory(int index) const {
    if (index < 0 || index >= Count())
        return false;
    return entryBlocks_[std::size_t(index) / kEntriesPerBlock]
                       [std::size_t(index) % kEntriesPerBlock]
                           .isDirectory;
}

QL_FTPListing QL_FTPClient::TakeDirListing() {
    QL_FTPListing taken = std::move(dirEntries);
    // The moved-from listing is cleared so it stays empty and ready for the next GetDirInfo.
    dirEntries.Clear();
    return taken;
}

std::size_t QL_FTPClient::SetListingLimit(std::size_t bytes) {
    // Returns the limit that was in force before.
    return listingLimitForNewClients.exchange(bytes);
}

int QL_FTPConnection::AcceptFrom(const IN_ADDR& peer, int seconds) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so connections from other hosts do not lengthen the wait.
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return 1;
        WSAPOLLFD p{listenSocket, POLLIN, 0};
        // A poll failure and a time out both end the wait with 1.
        if (WSAPoll(&p, 1, int(left.count())) < 1)
            return 1;
        SOCKADDR_IN from{};
        const SOCKET accepted = winsock::accept(listenSocket, &from);
        if (accepted == INVALID_SOCKET)
            continue;
        if (from.sin_addr.s_addr != peer.s_addr) {
            // Someone else: drop the connection and keep waiting for the server.
            closesocket(accepted);
            continue;
        }
        if (connectedSocket != INVALID_SOCKET)
            closesocket(connectedSocket);
        // One connection is taken per listening socket: it goes at once.
        closesocket(listenSocket);
        listenSocket = INVALID_SOCKET;
        // The time-outs set on the listening socket carry over to this one.
        connectedSocket = accepted;
        remoteAddress = from;
        DropBuffered();
        return 0;
    }
}

// Consumes one CRLF-ended line but keeps at most maxKeep bytes of it in text. It returns the bytes
// consumed, line end included. On a time out, a close or the kMaxConsume stop it returns a partial
// count, which is 0 only when nothing was taken. Bytes after the line stay in buffered_ for the
// next call.
long QL_FTPConnection::ReceiveBufferedLine(std::string& text, size_t maxKeep, Deadline deadline,
                                           bool* timedOut) {
    using namespace std::chrono;
    // Reading stops somewhere; a line this long is no protocol's line.
    constexpr size_t kMaxConsume = 16 * 1024 * 1024;
    constexpr size_t kReceiveBlock = 64 * 1024;
    text.clear();
    if (timedOut)
        *timedOut = false;
    size_t taken = 0;
    bool lastWasCR = false;  // the last byte taken, when a read ended after it
    for (;;) {
        if (bufferedAt_ < bufferedEnd_) {
            const char* begin = buffered_.data() + bufferedAt_;
            const size_t available = bufferedEnd_ - bufferedAt_;
            size_t take = available;
            bool end = false;
            // A CR that ended the previous buffer, followed by an LF at the start of this one, is
            // a line end split across two receives. For example, "abc\r" and then "\ndef" gives
            // take 1.
            if (lastWasCR && begin[0] == '\n') {
                take = 1;
                end = true;
            } else if (const void* found = ::memmem(begin, available, "\r\n", 2)) {
                take = size_t(static_cast<const char*>(found) - begin) + 2;
                end = true;
            }
            // Once kMaxConsume is reached the call returns without a line end, reporting what it
            // consumed.
            if (take > kMaxConsume - taken) {
                take = kMaxConsume - taken;
                end = false;
            }
            const size_t room = maxKeep > text.size() ? maxKeep - text.size() : 0;
            text.append(begin, std::min(room, take));
            taken += take;
            bufferedAt_ += take;
            // take is at least 1 here, because taken stays below kMaxConsume between rounds.
            lastWasCR = begin[take - 1] == '\r';
            if (end || taken >= kMaxConsume)
                return long(taken);
        }
        long left = long(duration_cast<milliseconds>(deadline - steady_clock::now()).count());
        // The remaining time is split into seconds and microseconds: 2500 ms gives 2 s and 500000
        // µs.
        if (left <= 0 || WaitForReceive(left / 1000, (left % 1000) * 1000) != 0) {
            // As a receive that timed out on its own would report it.
            WSASetLastError(WSAETIMEDOUT);
            if (timedOut)
                *timedOut = true;
            return long(taken);
        }
        // The buffer is refilled only after it is emptied, so no unread byte is overwritten.
        buffered_.resize(kReceiveBlock);
        bufferedAt_ = 0;
        const int n = winsock::recv(connectedSocket, buffered_.data(), int(kReceiveBlock), 0);
        // On close or error the buffer is left empty and whatever part of the line was taken is
        // returned.
        bufferedEnd_ = n > 0 ? size_t(n) : 0;
        if (n < 1)
            return long(taken);
    }
}

int QL_FTPConnection::ClearReceiveBuffer() {
    // Bytes already buffered are dropped as well; otherwise a stale line would be read after the
    // socket's own buffer is cleared.
    DropBuffered();
    return CUT_WSClient::ClearReceiveBuffer();
}

void QL_FTPConnection::DropBuffered() {
    bufferedAt_ = 0;
    bufferedEnd_ = 0;
}

int QL_FTPConnection::SendFileStatus(long bytesSoFar) {
    // Returns 0, which stops the send, when the hook answers false. Without a hook it always
    // returns 1.
    return sendHook_ && !sendHook_(bytesSoFar) ? 0 : 1;
}

int QL_FTPConnection::ReceiveFileStatus(long bytesSoFar) {
    // ReceiveFileBlock sets a non-zero limit for one call and clears it afterwards; with the limit
    // at 0 this never reports 0.
    return blockLimit_ > 0 && bytesSoFar >= blockLimit_ ? 0 : 1;
}

bool QL_FTPConnection::GetLocalAddress(IN_ADDR& local) {
    SOCKADDR_IN in{};
    if (connectedSocket == INVALID_SOCKET || getsockname(connectedSocket, &in) != 0)
        return false;
    local = in.sin_addr;
    return true;
}

QL_FTPClient::QL_FTPClient() : listingLimit(listingLimitForNewClients.load()) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // The first data port comes from the steady clock, in 10000 to 29999: ms % 20000 = 12345 gives
    // 22345.
    nextDataPort = WrapDataPort(int(ms.count() % 20000) + 10000);
}

QL_FTPClient::~QL_FTPClient() {
    Close();
}

int QL_FTPClient::SendCommand(const std::string& command) {
    // A short send counts as a failure: the result is 1 unless every byte went.
    return controlConnection.Send(command) == int(command.size()) ? 0 : 1;
}

int QL_FTPClient::GetResponseCode() {
    return ReadReply(nullptr);
}

int QL_FTPClient::GetResponseCode(char* text, int size) {
    std::string reply;
    int code = ReadReply(&reply);
    if (text && size > 0)
        std::snprintf(text, size_t(size), "%s", reply.c_str());
    return code;
}

// Returns the three-digit code. It returns 0 when no line came, the wait timed out, or the first
// line does not start with three digits. A reply opening "123-" is read on to a line starting "123
// ", up to kMaxReplyLines lines, and each line is kept in replyLines.
int QL_FTPClient::ReadReply(std::string* text) {
    if (text)
        text->clear();
    // The whole reply, however many lines, within one receive time-out.
    const CUT_WSClient::Deadline deadline = controlConnection.DeadlineAfter();
    bool timedOut = false;
    std::string line;
    // A result below 1 means the connection closed before anything was read.
    if (controlConnection.ReceiveBufferedLine(line, kReplyLineCap, deadline, &timedOut) < 1 ||
        timedOut)
        return 0;
    CUT_WSClient::CRLFStrip(line);
    int code = 0;
    if (line.size() >= 3 && std::isdigit((unsigned char)line[0]) &&
        std::isdigit((unsigned char)line[1]) && std::isdigit((unsigned char)line[2]))
        code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    std::string last = line;
    if (line.size() >= 4 && line[3] == '-') {
        replyLines.clear();
        replyLines.push_back(line);
        std::string end = line.substr(0, 3) + " ";
        while (int(replyLines.size()) < kMaxReplyLines) {
            std::string next;
            if (controlConnection.ReceiveBufferedLine(next, kReplyLineCap, deadline, &timedOut) < 1)
                break;
            if (timedOut)
                return 0;
            CUT_WSClient::CRLFStrip(next);
            replyLines.push_back(next);
            last = next;
            // A line shorter than four bytes compares unequal, so it never ends the reply.
            if (next.compare(0, 4, end) == 0)
                break;
        }
    }
    // The text after "ddd " on the last line: "257 \"/home\" ok" gives "\"/home\" ok".
    if (text && last.size() >= 4)
        *text = last.substr(4);
    return code;
}

// Returns 0 when logged in. It returns 1 for an unsafe or unresolvable host, 2 when the connect
// fails, 3 when no greeting comes, and 4 when the greeting is refused. Otherwise 5, 7 and 9 mean
// USER, PASS or ACCT could not be sent or got no reply, and 6, 8 and 10 mean that step was refused
// or had an unsafe argument.
int QL_FTPClient::Connect(const std::string& host, const std::string& user,
                          const std::string& password, const std::string& account) {
    Close();
    if (!IsSafeArgument(host))
        return 1;
    char resolved[256] = {};
    if (CUT_WSClient::IsIPAddress(host.c_str())) {
        std::snprintf(resolved, sizeof resolved, "%s", host.c_str());
    } else if (controlConnection.GetAddressFromName(host.c_str(), resolved, sizeof resolved) != 0) {
        return 1;
    }
    if (controlConnection.Connect(unsigned(controlPort), resolved) != 0)
        return 2;
    int code = GetResponseCode();
    if (code == 0)
        return 3;
    if (!IsPositiveOrIntermediate(code))
        return 4;
    if (!IsSafeArgument(user))
        return 6;
    if (SendCommand("USER " + user + "\r\n") != 0 || (code = GetResponseCode()) == 0)
        return 5;
    if (!IsPositiveOrIntermediate(code))
        return 6;
    // A 2xx to USER means already logged in, and a 3xx asks for PASS. PASS and ACCT follow the
    // same rule.
    if (code >= 300) {
        if (!IsSafeArgument(password))
            return 8;
        if (SendCommand("PASS " + password + "\r\n") != 0 || (code = GetResponseCode()) == 0)
            return 7;
        if (!IsPositiveOrIntermediate(code))
            return 8;
        if (code >= 300) {
            if (!IsSafeArgument(account))
                return 10;
            if (SendCommand("ACCT " + account + "\r\n") != 0 || (code = GetResponseCode()) == 0)
                return 9;
            if (!IsPositiveOrIntermediate(code))
                return 10;
        }
    }
    // The results of these three are not checked: once logged in, Connect returns 0 whatever the
    // server answers.
    SetTransferType(0);
    SetTransferMode(0);
    SetTransferStructure(0);
    return 0;
}

int QL_FTPClient::Connect(const std::string& host, const std::string& user,
                          const std::string& password) {
    return Connect(host, user, password, "");
}

int QL_FTPClient::ConnectAnonymous(const std::string& host) {
    return Connect(host, "anonymous", kAnonymousPassword, "");
}

int QL_FTPClient::Close() {
    // Quit is sent only on an open control socket. Buffered reply bytes and the cached local
    // address are then forgotten, so a later connection starts fresh.
    if (controlConnection.GetSocket() != INVALID_SOCKET)
        SendCommand("Quit\r\n");
    controlConnection.CloseConnection();
    controlConnection.DropBuffered();
    controlAddressKnown = false;
    dataConnection.CloseConnection();
    return 0;
}

void QL_FTPClient::Abort() {
    // Shutdown makes any read or send in progress on these sockets end, while the sockets stay
    // open for Close.
    for (const QL_FTPConnection* connection : {&controlConnection, &dataConnection})
        if (SOCKET socket = connection->GetSocket(); socket != INVALID_SOCKET)
            winsock::shutdown(socket, SD_BOTH);
}

int QL_FTPClient::DeleteFile(const std::string& name) {
    if (!IsSafeArgument(name))
        return 2;
    if (SendCommand("DELE " + name + "\r\n") != 0)
        return 1;
    int code = GetResponseCode();
    // Returns 0 on a 2xx, 1 when no reply code came, and 2 for any other code. ChDir, MkDir,
    // RmDir, NoOp and Help answer the same way.
    return code == 0 ? 1 : IsPositive(code) ? 0 : 2;
}

int QL_FTPClient::RenameFile(const std::string& oldName, const std::string& newName) {
    if (!IsSafeArgument(oldName))
        return 2;
    if (!IsSafeArgument(newName))
        return 4;
    int code;
    if (SendCommand("RNFR " + oldName + "\r\n") != 0 || (code = GetResponseCode()) == 0)
        return 1;
    // RNFR must be answered with a 3xx, which leaves the rename pending for RNTO; even a 2xx is
    // taken as a refusal.
    if (code < 300 || code > 399)
        return 2;
    if (SendCommand("RNTO " + newName + "\r\n") != 0 || (code = GetResponseCode()) == 0)
        return 3;
    return IsPositive(code) ? 0 : 4;
}

int QL_FTPClient::ChDir(const std::string& directory) {
    if (!IsSafeArgument(directory))
        return 2;
    if (SendCommand("CWD " + directory + "\r\n") != 0)
        return 1;
    int code = GetResponseCode();
    return code == 0 ? 1 : IsPositive(code) ? 0 : 2;
}

int QL_FTPClient::MkDir(const std::string& directory) {
    if (!IsSafeArgument(directory))
        return 2;
    if (SendCommand("MKD " + directory + "\r\n") != 0)
        return 1;
    int code = GetResponseCode();
    return code == 0 ? 1 : IsPositive(code) ? 0 : 2;
}

int QL_FTPClient::RmDir(const std::string& directory) {
    if (!IsSafeArgument(directory))
        return 2;
    if (SendCommand("RMD " + directory + "\r\n") != 0)
        return 1;
    int code = GetResponseCode();
    return code == 0 ? 1 : IsPositive(code) ? 0 : 2;
}

int QL_FTPClient::GetCurDir(char* buffer, int size) {
    if (SendCommand("PWD\r\n") != 0)
        return 1;
    std::string text;
    int code = ReadReply(&text);
    if (code == 0)
        return 1;
    // Copies the reply text after the code, quotes and all, without extracting the folder from it.
    if (buffer && size > 0)
        std::snprintf(buffer, size_t(size), "%s", text.c_str());
    return IsPositive(code) ? 0 : 2;
}

int QL_FTPClient::ChDirUp() {
    if (SendCommand("CDUP\r\n") != 0)
        return 1;
    int code = GetResponseCode();
    if (code == 0)
        return 1;
    // ChDirUp tells a 5xx (2) apart from any other failure (3).
    if (code >= 500 && code <= 599)
        return 2;
    return IsPositive(code) ? 0 : 3;
}

int QL_FTPClient::NoOp() {
    if (SendCommand("NOOP\r\n") != 0)
        return 1;
    int code = GetResponseCode();
    return code == 0 ? 1 : IsPositive(code) ? 0 : 2;
}

int QL_FTPClient::Help(const char* topic) {
    std::string argument = topic ? topic : "";
    if (!IsSafeArgument(argument))
        return 2;
    std::string command = argument.empty() ? "HELP\r\n" : "HELP " + argument + "\r\n";
    if (SendCommand(command) != 0)
        return 1;
    int code = GetResponseCode();
    return code == 0 ? 1 : IsPositive(code) ? 0 : 2;
}

// Returns 0 with the time when a stamp is read. It returns 1 when no reply came, 4 for 500 or 502,
// 2 for another refusal, and 3 for a malformed or out-of-range stamp.
int QL_FTPClient::GetModTime(const std::string& name, std::time_t* utc) {
    if (!IsSafeArgument(name))
        return 2;
    if (SendCommand("MDTM " + name + "\r\n") != 0)
        return 1;
    std::string text;
    const int code = ReadReply(&text);
    if (code == 0)
        return 1;
    if (code == 500 || code == 502)
        return 4;
    if (!IsPositive(code))
        return 2;
    // YYYYMMDDHHMMSS, perhaps with a fraction of a second behind.
    std::tm stamp{};
    char tail = 0;
    // %c takes the character after the 14 digits. With exactly 14 characters it is never assigned,
    // so tail stays 0 and sscanf returns 6.
    if (text.size() < 14 ||
        std::sscanf(text.c_str(), "%4d%2d%2d%2d%2d%2d%c", &stamp.tm_year, &stamp.tm_mon,
                    &stamp.tm_mday, &stamp.tm_hour, &stamp.tm_min, &stamp.tm_sec, &tail) < 6 ||
        (tail != 0 && tail != '.' && tail != ' '))
        return 3;
    // %d would accept a sign or blanks inside a field, such as "+123" as a year, so each of the 14
    // characters must be a digit.
    for (std::size_t i = 0; i < 14; ++i)
        if (!std::isdigit((unsigned char)text[i]))
            return 3;
    if (stamp.tm_year < 1970 || stamp.tm_year > 9999 || stamp.tm_mon < 1 || stamp.tm_mon > 12 ||
        stamp.tm_mday < 1 || stamp.tm_mday > 31 || stamp.tm_hour > 23 || stamp.tm_min > 59 ||
        stamp.tm_sec > 60)
        return 3;
    stamp.tm_year -= 1900;
    stamp.tm_mon -= 1;
    // timegm reads the fields as UTC and moves a day past a month's end, such as 31 in a 30-day
    // month, into the next month.
    const std::time_t when = timegm(&stamp);
    if (when == std::time_t(-1))
        return 3;
    if (utc)
        *utc = when;
    return 0;
}

int QL_FTPClient::SetTransferType(int type) {
    static const char* const commands[] = {"TYPE A\r\n", "TYPE I\r\n"};
    // Returns 1 for a type outside 0 and 1, 2 when there is no reply, and 3 when the server
    // refuses. Mode and structure use the same codes.
    if (type < 0 || type > 1)
        return 1;
    transferType = type;
    int code;
    if (SendCommand(commands[type]) != 0 || (code = GetResponseCode()) == 0)
        return 2;
    return IsPositive(code) ? 0 : 3;
}

int QL_FTPClient::SetTransferMode(int mode) {
    static const char* const commands[] = {"MODE S\r\n", "MODE B\r\n", "MODE C\r\n"};
    if (mode < 0 || mode > 2)
        return 1;
    transferMode = mode;
    int code;
    if (SendCommand(commands[mode]) != 0 || (code = GetResponseCode()) == 0)
        return 2;
    return IsPositive(code) ? 0 : 3;
}

int QL_FTPClient::SetTransferStructure(int structure) {
    static const char* const commands[] = {"STRU F\r\n", "STRU R\r\n", "STRU P\r\n"};
    if (structure < 0 || structure > 2)
        return 1;
    transferStructure = structure;
    int code;
    if (SendCommand(commands[structure]) != 0 || (code = GetResponseCode()) == 0)
        return 2;
    return IsPositive(code) ? 0 : 3;
}

int QL_FTPClient::SetControlPort(int port) {
    controlPort = port;
    return 0;
}

int QL_FTPClient::SetDataPort(int port) {
    nextDataPort = port;
    return 0;
}

void QL_FTPClient::SetPassiveMode(int flag) {
    passive = flag;
}

void QL_FTPClient::SetTimeOuts(int receiveMilliseconds, int sendMilliseconds) {
    controlConnection.SetReceiveTimeOut(receiveMilliseconds);
    controlConnection.SetSendTimeOut(sendMilliseconds);
    dataConnection.SetReceiveTimeOut(receiveMilliseconds);
    dataConnection.SetSendTimeOut(sendMilliseconds);
}

// Listens on the control connection's own address (the one the server sees)
// and announces it with PORT.
int QL_FTPClient::OpenDataPort() {
    // The control connection's address stays while it lasts.
    if (!controlAddressKnown) {
        if (!controlConnection.GetLocalAddress(controlAddress))
            return 1;
        controlAddressKnown = true;
    }
    const IN_ADDR local = controlAddress;
    int attempts = 0;
    // Each port that cannot be listened on is closed and the next is tried, up to kPortAttempts.
    while (dataConnection.WaitForConnect(unsigned(nextDataPort), 1, AF_INET, local.s_addr) != 0) {
        dataConnection.CloseConnection();
        nextDataPort = WrapDataPort(nextDataPort + 1);
        if (++attempts >= kPortAttempts)
            return 1;
    }
    std::string address = inet_ntoa(local);
    for (char& c : address)
        if (c == '.')
            c = ',';
    char command[96];
    std::snprintf(command, sizeof command, "PORT %s,%d,%d\r\n", address.c_str(), nextDataPort / 256,
                  nextDataPort % 256);
    // The next transfer starts from the following port whether or not this one is accepted.
    nextDataPort = WrapDataPort(nextDataPort + 1);
    int code = SendCommand(command) == 0 ? GetResponseCode() : 0;
    if (!IsPositive(code)) {
        dataConnection.CloseConnection();
        return 2;
    }
    return 0;
}

// Opens the data connection for RETR, STOR or LIST. 0 ready; 1 no data port;
// 2 PORT or PASV refused; 3 the command refused; 4 no data connection; with
// passive mode also 4 bad address, 5 bad port, 6 connecting failed.
int QL_FTPClient::StartTransfer(const char* verb, const std::string& argument) {
    std::string command = std::string(verb) + (argument.empty() ? "" : " " + argument) + "\r\n";
    if (passive) {
        std::string text;
        if (SendCommand("PASV\r\n") != 0)
            return 2;
        int code = ReadReply(&text);
        if (!IsPositive(code))
            return 2;
        size_t open = text.find('(');
        if (open == std::string::npos)
            return 3;
        int h[4] = {}, p[2] = {};
        // The text after "(" must hold six comma-separated numbers: "(10,0,0,1,39,17)" gives port
        // 39 * 256 + 17 = 10001.
        if (std::sscanf(text.c_str() + open + 1, "%d,%d,%d,%d,%d,%d", &h[0], &h[1], &h[2], &h[3],
                        &p[0], &p[1]) != 6)
            return 4;
        char dotted[32];
        std::snprintf(dotted, sizeof dotted, "%d.%d.%d.%d", h[0], h[1], h[2], h[3]);
        if (!CUT_WSClient::IsIPAddress(dotted))
            return 4;
        int port = p[0] * 256 + p[1];
        // Only the combined port is range-checked. A port of 0, or one above 65535, gives 5.
        if (port < 1 || port > 65535)
            return 5;
        // The command goes out before the connect, and its reply is read only once the data
        // connection is up.
        if (SendCommand(command) != 0)
            return 3;
        // The announced address is not trusted: the data goes to the control peer.
        std::string peer = inet_ntoa(controlConnection.GetRemoteAddress().sin_addr);
        if (dataConnection.Connect(unsigned(port), peer.c_str()) != 0) {
            dataConnection.CloseConnection();
            return 6;
        }
        // A 1xx or 2xx means the transfer is going ahead.
        if (!IsPreliminaryOrPositive(GetResponseCode())) {
            dataConnection.CloseConnection();
            return 3;
        }
        return 0;
    }
    if (int rc = OpenDataPort(); rc != 0)
        return rc;
    int code = SendCommand(command) == 0 ? GetResponseCode() : 0;
    if (!IsPreliminaryOrPositive(code)) {
        dataConnection.CloseConnection();
        return 3;
    }
    // In active mode the server connects after its first reply, and only a connection from the
    // control peer's address is taken.
    if (dataConnection.AcceptFrom(controlConnection.GetRemoteAddress().sin_addr,
                                  kDataWaitSeconds) != 0) {
        dataConnection.CloseConnection();
        // Whatever else is waiting on the control connection is discarded, so it is not read as
        // the next command's reply.
        controlConnection.ClearReceiveBuffer();
        return 4;
    }
    return 0;
}

int QL_FTPClient::FinalReply() {
    // The data side is closed first, which ends an upload for the server. Then the transfer's
    // closing reply is read, giving 5 unless it is a 2xx.
    dataConnection.CloseConnection();
    return IsPositive(GetResponseCode()) ? 0 : 5;
}

int QL_FTPClient::ReceiveFileStart(const std::string& remote) {
    if (!IsSafeArgument(remote))
        return 3;
    return StartTransfer("RETR", remote);
}

int QL_FTPClient::ReceiveFileBlock(const std::string& local, long* count) {
    // A non-zero *count on entry selects mode 2 of ReceiveToFile instead of 1.
    int mode = count && *count != 0 ? 2 : 1;
    // A caller loops on 3: a short wait while nothing has come spares it a busy loop.
    dataConnection.WaitForReceive(0, 20000);
    long received = 0;
    // A fast server never lets the data run dry: hand back now and then so the
    // caller can show progress.
    dataConnection.SetBlockLimit(kMaxBlockBytes);
    int rc = dataConnection.ReceiveToFile(local.c_str(), mode, &received, 1);
    dataConnection.SetBlockLimit(0);
    if (count)
        *count = received;
    // localFileError is set only for results 2 and 5 and is reset to 0 otherwise.
    localFileError = rc == 2 || rc == 5 ? dataConnection.GetFileError() : 0;
    if (rc == 0)
        return 0;
    // ReceiveToFile's 3 and 6 both become 3, the result a caller loops on. Every other failure
    // becomes 5.
    if (rc == 3 || rc == 6)
        return 3;
    return 5;
}

// Returns the bytes read, 0 when the server has closed. It returns -1 when nothing came within
// waitMs and -2 when there is no socket or an error occurs.
int QL_FTPConnection::ReceiveSome(char* buffer, int size, int waitMs) {
    if (connectedSocket == INVALID_SOCKET)
        return -2;
    if (waitMs > 0 && WaitForReceive(0, long(waitMs) * 1000L) != 0)
        return -1;
    const int n = winsock::recv(connectedSocket, buffer, size, MSG_DONTWAIT);
    if (n >= 0)
        return n;
    const int error = winsock::WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAETIMEDOUT ? -1 : -2;
}

int QL_FTPClient::ReceiveDataBlock(char* buffer, int size, int waitMs) {
    return dataConnection.ReceiveSome(buffer, size, waitMs);
}

int QL_FTPClient::ReceiveFileEnd() {
    return FinalReply();
}

int QL_FTPClient::SendFileStart(const std::string& remote) {
    if (!IsSafeArgument(remote))
        return 3;
    return StartTransfer("STOR", remote);
}

int QL_FTPClient::SendFileBlock(const std::string& local, long* count,
                                std::function<bool(long)> hook) {
    // *count reads 0 even when the file fails to open.
    if (count)
        *count = 0;
    int error = 0;
    std::string why;
    const files::TFd fd(OpenForSending(local, error, why));
    if (!fd) {
        localFileError = error;
        return 5;
    }
    return SendFileBlock(fd.Get(), count, std::move(hook));
}

int QL_FTPClient::SendFileBlock(int fd, long* count, std::function<bool(long)> hook) {
    long sent = 0;
    dataConnection.SetSendHook(std::move(hook));
    const int rc = dataConnection.SendFile(fd, &sent);
    // The hook is cleared afterwards so a later send does not call it.
    dataConnection.SetSendHook({});
    if (count)
        *count = sent;
    localFileError = rc == 1 ? dataConnection.GetFileError() : 0;
    return rc == 0 ? 0 : 5;
}

int QL_FTPClient::SendFileEnd() {
    return FinalReply();
}

int QL_FTPClient::ReceiveFile(const std::string& remote, const std::string& local) {
    if (int rc = ReceiveFileStart(remote); rc != 0)
        return rc;
    long received = 0;
    int rc = dataConnection.ReceiveToFile(local.c_str(), 1, &received, 0);
    // The closing reply is read even after a failed receive, so replies and commands stay paired.
    int final = FinalReply();
    return rc == 0 && final == 0 ? 0 : 5;
}

int QL_FTPClient::SendFile(const std::string& local, const std::string& remote) {
    // A local file that cannot be read must not empty the remote one: it is
    // opened first, and what was opened is sent.
    int error = 0;
    std::string why;
    const files::TFd fd(OpenForSending(local, error, why));
    if (!fd) {
        localFileError = error;
        return 5;
    }
    if (int rc = SendFileStart(remote); rc != 0)
        return rc;
    long sent = 0;
    int rc = dataConnection.SendFile(fd.Get(), &sent);
    int final = FinalReply();
    return rc == 0 && final == 0 ? 0 : 5;
}

int QL_FTPClient::GetDirInfo(const char* path) {
    std::string argument = path ? path : "";
    if (!IsSafeArgument(argument))
        return 4;
    // 1 no data port, 2 PORT refused, 3 the data connection failed, 4 LIST refused.
    if (int rc = StartTransfer("LIST", argument); rc != 0)
        return rc == 3 ? 4 : rc == 1 || rc == 2 ? rc : 3;
    // Nothing of an earlier listing that was cut short belongs to this one.
    dataConnection.DropBuffered();
    dirEntries.Clear();
    long long now = (long long)std::time(nullptr);
    // The whole listing within one receive time-out, and no more of it than
    // the limit: the server must not decide how much memory is taken.
    const CUT_WSClient::Deadline deadline = dataConnection.DeadlineAfter();
    bool timedOut = false;
    std::size_t taken = 0;
    std::string line;
    long got;
    while ((got = dataConnection.ReceiveBufferedLine(line, kListLineCap, deadline, &timedOut)) >=
               1 &&
           !timedOut) {
        // A line costs an entry however short it is.
        taken += std::max(std::size_t(got), kListLineWeight);
        // Lines of 5 bytes each count 32, so a limit of 32000 stops after 1000 of them.
        if (taken > listingLimit) {
            dirEntries.Clear();
            dataConnection.CloseConnection();
            // The server answers the cut transfer; that reply is not wanted.
            GetResponseCode();
            return 5;
        }
        CUT_WSClient::CRLFStrip(line);
        dirEntries.Add(line, now);
    }
    dataConnection.CloseConnection();
    if (timedOut) {
        controlConnection.ClearReceiveBuffer();
        return 4;
    }
    int code = GetResponseCode();
    if (IsPositive(code))
        return 0;
    // A 3xx, 4xx or 5xx fails at once.
    if (code >= 300)
        return 4;
    // A 1xx here is followed by one more read for the closing reply.
    return IsPositive(GetResponseCode()) ? 0 : 4;
}

FTPDirEntry QL_FTPClient::ParseListLine(const std::string& line, long long now) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* text = line.c_str();
    const char* blank = " ";
    FTPDirEntry entry;
    // The first character of the permissions field marks a directory.
    entry.isDirectory = (text[0] == 'd' || text[0] == 'D') ? 1 : 0;

    // The name runs from the start of the ninth field to the end of the line.
    const char* p = text;
    // Skips eight blank-separated fields: in "-rw-r--r-- 1 u g 42 Mar 3 12:00 my file", p stops at
    // "my file", with its inner blank kept.
    for (int field = 0; field < 8 && *p; ++field) {
        while (*p == ' ')
            ++p;
        while (*p && *p != ' ')
            ++p;
    }
    while (*p == ' ')
        ++p;
    // A NUL would cut the name into another file's: such a name is no name.
    std::string name = line.substr(std::size_t(p - text));
    if (name.find('\0') != std::string::npos)
        name.clear();
    // For a link, only the text before " -> " is kept.
    if (text[0] == 'l' || text[0] == 'L') {
        size_t arrow = name.find(" -> ");
        if (arrow != std::string::npos)
            name.resize(arrow);
    }
    // A name over 255 bytes is not copied.
    if (name.size() <= 255)
        std::snprintf(entry.name, sizeof entry.name, "%s", name.c_str());

    long size = 0;
    // Fields are indexed from 0 here: 4 is the size, 5 the month, 6 the day, and 7 either a time
    // or a year.
    entry.size = CUT_WSClient::GetParameter(text, blank, 4, &size) == 0 ? size : 0;

    char token[32];
    // A month word that matches none of the twelve leaves January.
    entry.month = 1;
    if (CUT_WSClient::GetParameter(text, blank, 5, token, sizeof token) == 0)
        for (int m = 0; m < 12; ++m)
            if (strcasecmp(token, months[m]) == 0)
                entry.month = m + 1;

    long day = 0;
    day = CUT_WSClient::GetParameter(text, blank, 6, &day) == 0 ? day : 1;

    long year = 0, hour = 12, minute = 0;
    bool clock = CUT_WSClient::GetParameter(text, blank, 7, token, sizeof token) == 0 &&
                 std::strchr(token, ':');
    std::time_t t = std::time_t(now);
    // A time of "hh:mm" takes its year from now, in local time.
    if (clock) {
        std::tm local{};
        localtime_r(&t, &local);
        year = local.tm_year + 1900L;
        char* colon = std::strchr(token, ':');
        *colon = '\0';
        // token is cut at the colon, so "12:30" yields hour 12 and minute 30.
        hour = ToLong(token);
        minute = ToLong(colon + 1);
    } else if (CUT_WSClient::GetParameter(text, blank, 7, token, sizeof token) == 0) {
        year = ToLong(token);
    }
    // A listing is outside input: a field out of range makes the time unknown
    // (year 0) rather than a date that overflows when it is used.
    if (day < 1 || day > 31 || year < kFirstListedYear || year > kLastListedYear || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59) {
        entry.day = 1;
        entry.year = 0;
        entry.hour = 12;
        entry.minute = 0;
        return entry;
    }
    entry.day = int(day);
    entry.year = int(year);
    entry.hour = int(hour);
    entry.minute = int(minute);
    if (clock) {
        // Listings give "hh:mm" for the last half year: a date ahead of now is last year's.
        std::tm stamp{};
        stamp.tm_year = entry.year - 1900;
        stamp.tm_mon = entry.month - 1;
        stamp.tm_mday = entry.day;
        stamp.tm_hour = entry.hour;
        stamp.tm_min = entry.minute;
        stamp.tm_isdst = -1;
        std::time_t when = std::mktime(&stamp);
        // Only a stamp more than a day ahead of now moves the year back one, so one slightly ahead
        // keeps the current year.
        if (when != std::time_t(-1) && when > t + 24 * 60 * 60)
            entry.year -= 1;
    }
    return entry;
}

int QL_FTPClient::GetDirEntry(int index, FTPDirEntry* entry) const {
    return dirEntries.Get(index, entry);
}

// Copies the name cut to size - 1 bytes, and returns 1 for an index out of range.
int QL_FTPClient::GetDirEntryName(int index, char* buffer, int size) const {
    FTPDirEntry entry;
    if (dirEntries.Get(index, &entry) != 0)
        return 1;
    if (buffer && size > 0)
        std::snprintf(buffer, size_t(size), "%s", entry.name);
    return 0;
}

int QL_FTPClient::GetReplyLine(int index, char* buffer, int size) const {
    if (index < 0 || index >= int(replyLines.size()))
        return 1;
    if (buffer && size > 0)
        std::snprintf(buffer, size_t(size), "%s", replyLines[size_t(index)].c_str());
    return 0;
}

// The pointer lasts only until replyLines is next cleared by a multi-line reply.
const char* QL_FTPClient::GetReplyLineText(int index) const {
    if (index < 0 || index >= int(replyLines.size()))
        return "";
    return replyLines[size_t(index)].c_str();
}
