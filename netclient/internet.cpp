/*
 * Offers a small WinInet-style FTP API over the FTP client. It has a session handle, connection
 * handles that each hold one logged-in client, and search handles from FtpFindFirstFile. Handles
 * are counter values mapped to shared objects in one table under tableLock. Look borrows an entry
 * of a given kind and Take removes it, so a closed handle is refused by later calls while a thread
 * already holding the object can finish. Errors go to a per-thread code read through GetLastError,
 * and progress goes to the session's status callback. Closing a session closes its connections.
 */
#include "netclient/internet.h"

#include "netclient/ftp_client.h"
#include "platform/winsock/winsock.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace wininet {

namespace {

// Per thread, so one thread's failure never overwrites the code another thread is about to read.
thread_local DWORD lastError = 0;
// A positive value replaces the port of every later InternetConnect; 0 keeps the caller's port.
std::atomic<int> portOverride{0};
// Both FTP time-outs and the name lookup use this bound.
constexpr int kTimeOutMs = 30000;

// Returns false so a bool function can return Fail(...) in one step.
bool Fail(DWORD error) {
    lastError = error;
    return false;
}

struct THandle {
    enum TKind { Session, Connection, Search };
    explicit THandle(TKind kind) : Kind(kind) {}
    virtual ~THandle() = default;
    const TKind Kind;
    // The table key this object was entered under, set by Enter.
    HINTERNET Key = nullptr;
};

struct TConnection;

struct TSession : THandle {
    TSession() : THandle(Session) {}
    // Atomic so the callback can be swapped while another thread notifies.
    std::atomic<INTERNET_STATUS_CALLBACK> Callback{nullptr};
    std::mutex ChildLock;
    // Keys of connections made under this session, guarded by ChildLock, so closing the session
    // closes them too.
    std::vector<HINTERNET> Children;
};

struct TConnection : THandle {
    TConnection() : THandle(Connection) {}
    std::shared_ptr<TSession> Owner;
    DWORD_PTR Context = 0;
    // Set by CloseConnection; a request on another thread checks it and then reports cancellation
    // instead of its own error.
    std::atomic<bool> Closed{false};
    // One request at a time on the control connection.
    std::mutex Use;
    QL_FTPClient Client;
    std::string Home;  // the login folder, to come back to
};

struct TSearch : THandle {
    TSearch() : THandle(Search) {}
    std::shared_ptr<TSession> Owner;
};

std::mutex tableLock;
std::unordered_map<HINTERNET, std::shared_ptr<THandle>> table;
// Keys are handed out in increasing order and not reused, so a stale key is found missing rather
// than naming a newer object.
std::uintptr_t nextKey = 0x100;

HINTERNET Enter(const std::shared_ptr<THandle>& handle) {
    std::lock_guard<std::mutex> guard(tableLock);
    handle->Key = reinterpret_cast<HINTERNET>(nextKey++);
    table.emplace(handle->Key, handle);
    return handle->Key;
}

// The key is removed before the caller closes anything, so only one caller gets the object for a
// given key.
std::shared_ptr<THandle> Take(HINTERNET key) {
    std::lock_guard<std::mutex> guard(tableLock);
    auto found = table.find(key);
    if (found == table.end())
        return nullptr;
    std::shared_ptr<THandle> handle = found->second;
    table.erase(found);
    return handle;
}

template <class T>
std::shared_ptr<T> Look(HINTERNET key, THandle::TKind kind) {
    std::lock_guard<std::mutex> guard(tableLock);
    auto found = table.find(key);
    // A key of another kind is treated as absent.
    if (found == table.end() || found->second->Kind != kind)
        return nullptr;
    return std::static_pointer_cast<T>(found->second);
}

// A writable copy of text goes to the callback; empty text goes as null with length 0.
void Notify(const std::shared_ptr<TSession>& session, HINTERNET handle, DWORD_PTR context,
            DWORD status, const std::string& text = {}) {
    INTERNET_STATUS_CALLBACK callback = session ? session->Callback.load() : nullptr;
    if (callback == nullptr)
        return;
    std::string information = text;
    callback(handle, context, status, text.empty() ? nullptr : information.data(),
             DWORD(text.size()));
}

void Notify(const TConnection& connection, DWORD status, const std::string& text = {}) {
    Notify(connection.Owner, connection.Key, connection.Context, status, text);
}

// Maps the FTP client's Connect results to WinInet errors. For example, 6 becomes
// ERROR_INTERNET_INCORRECT_USER_NAME.
DWORD LoginError(int result) {
    switch (result) {
        case 1:
            return ERROR_INTERNET_NAME_NOT_RESOLVED;
        case 2:
            return ERROR_INTERNET_CANNOT_CONNECT;
        case 4:
            return ERROR_INTERNET_CONNECTION_ABORTED;
        case 6:
            return ERROR_INTERNET_INCORRECT_USER_NAME;
        case 8:
            return ERROR_INTERNET_INCORRECT_PASSWORD;
        case 10:
            return ERROR_INTERNET_LOGIN_FAILURE;
        default:  // no reply to the greeting or a login command
            return ERROR_INTERNET_CONNECTION_RESET;
    }
}

void CloseConnection(const std::shared_ptr<TConnection>& connection) {
    connection->Closed = true;
    // Wakes a request another thread waits in; it then finds the handle closed.
    connection->Client.Abort();
    Notify(*connection, INTERNET_STATUS_HANDLE_CLOSING);
    // Waits until a running request returns and releases Use, so Close never runs during a
    // request.
    std::lock_guard<std::mutex> guard(connection->Use);
    Notify(*connection, INTERNET_STATUS_CLOSING_CONNECTION);
    connection->Client.Close();
    Notify(*connection, INTERNET_STATUS_CONNECTION_CLOSED);
}

}  // namespace

DWORD GetLastError() {
    return lastError;
}

// Takes the path between the first double quote and its closing quote, where a doubled quote
// stands for one. Example: 257 "/a ""b""" gives /a "b".
std::optional<std::string> ParsePwdReply(std::string_view reply) {
    const std::size_t open = reply.find('"');
    if (open == std::string_view::npos)
        return std::nullopt;
    std::string path;
    for (std::size_t i = open + 1; i < reply.size(); ++i) {
        if (reply[i] != '"') {
            path += reply[i];
        } else if (i + 1 < reply.size() && reply[i + 1] == '"') {
            path += '"';
            ++i;
        } else {
            return path;
        }
    }
    return std::nullopt;  // no closing quote: cut short
}

// Returns the previous override so a caller can put it back.
int SetPortOverride(int port) {
    return portOverride.exchange(port);
}

HINTERNET InternetOpen(const std::string&, DWORD accessType, const char*, const char*, DWORD) {
    // Only direct access is supported; other access types fail with ERROR_INVALID_PARAMETER.
    if (accessType != INTERNET_OPEN_TYPE_DIRECT) {
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Enter(std::make_shared<TSession>());
}

INTERNET_STATUS_CALLBACK InternetSetStatusCallback(HINTERNET session,
                                                   INTERNET_STATUS_CALLBACK callback) {
    auto found = Look<TSession>(session, THandle::Session);
    if (!found) {
        Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return INTERNET_INVALID_STATUS_CALLBACK;
    }
    return found->Callback.exchange(callback);
}

HINTERNET InternetConnect(HINTERNET session, const std::string& server, INTERNET_PORT port,
                          const std::string& user, const std::string& password, DWORD service,
                          DWORD, DWORD_PTR context) {
    auto owner = Look<TSession>(session, THandle::Session);
    if (!owner) {
        Fail(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (service != INTERNET_SERVICE_FTP) {
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The connection is entered in the table and listed under its session before the slow work, so
    // InternetCloseHandle on another thread can find it and abort its client while it connects.
    auto connection = std::make_shared<TConnection>();
    connection->Owner = owner;
    connection->Context = context;
    connection->Client.SetTimeOuts(kTimeOutMs, kTimeOutMs);
    const HINTERNET key = Enter(connection);
    {
        std::lock_guard<std::mutex> guard(owner->ChildLock);
        owner->Children.push_back(key);
    }
    // The key is taken out of the table; if a close came first, the error becomes
    // ERROR_INTERNET_OPERATION_CANCELLED.
    auto failed = [&](DWORD error) -> HINTERNET {
        Take(key);
        Fail(connection->Closed ? ERROR_INTERNET_OPERATION_CANCELLED : error);
        return nullptr;
    };
    Notify(*connection, INTERNET_STATUS_HANDLE_CREATED);

    // Use is held for the whole connect, so a concurrent close waits in CloseConnection until this
    // returns.
    std::lock_guard<std::mutex> guard(connection->Use);
    Notify(*connection, INTERNET_STATUS_RESOLVING_NAME, server);
    std::string address = server;
    // A dotted address skips the lookup. A name is resolved within kTimeOutMs, and the first
    // address found is used.
    if (winsock::inet_addr(server.c_str()) == winsock::INADDR_NONE_VALUE) {
        std::vector<winsock::IN_ADDR> found;
        if (winsock::gethostbyname(server, found, kTimeOutMs) != 0 || found.empty())
            return failed(ERROR_INTERNET_NAME_NOT_RESOLVED);
        address = winsock::inet_ntoa(found.front());
    }
    Notify(*connection, INTERNET_STATUS_NAME_RESOLVED, address);

    Notify(*connection, INTERNET_STATUS_CONNECTING_TO_SERVER, address);
    const int override = portOverride.load();
    connection->Client.SetControlPort(override > 0 ? override : port);
    if (const int rc = connection->Client.Connect(address, user, password); rc != 0)
        return failed(LoginError(rc));
    Notify(*connection, INTERNET_STATUS_CONNECTED_TO_SERVER, address);
    char reply[1024] = {};
    // A failed or unparsable PWD reply leaves Home empty, and FtpFindFirstFile then does not
    // change back to it.
    if (connection->Client.GetCurDir(reply, sizeof reply) == 0)
        connection->Home = ParsePwdReply(reply).value_or(std::string());
    // A close during the login is caught here, so the caller never gets a key that is already
    // closed.
    if (connection->Closed)
        return failed(ERROR_INTERNET_OPERATION_CANCELLED);
    return key;
}

HINTERNET FtpFindFirstFile(HINTERNET handle, const std::string& search, WIN32_FIND_DATA* found,
                           DWORD, DWORD_PTR) {
    auto connection = Look<TConnection>(handle, THandle::Connection);
    if (!connection) {
        Fail(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(connection->Use);
    QL_FTPClient& client = connection->Client;
    auto failed = [&](DWORD error) -> HINTERNET {
        Fail(connection->Closed ? ERROR_INTERNET_OPERATION_CANCELLED : error);
        return nullptr;
    };
    if (connection->Closed)
        return failed(ERROR_INTERNET_OPERATION_CANCELLED);
    WIN32_FIND_DATA data;
    Notify(*connection, INTERNET_STATUS_SENDING_REQUEST);
    // A folder answers CWD; the listing of a folder would be its contents.
    const int cwd = client.ChDir(search.empty() ? "." : search);
    Notify(*connection, INTERNET_STATUS_REQUEST_SENT);
    Notify(*connection, INTERNET_STATUS_RECEIVING_RESPONSE);
    // A ChDir result of 1 counts as a dropped connection and 0 as a folder; any other result sends
    // the name to a listing.
    if (cwd == 1)
        return failed(ERROR_FTP_DROPPED);
    if (cwd == 0) {
        // CWD moved the session, so it is moved back to the login folder.
        if (!connection->Home.empty() && client.ChDir(connection->Home) != 0)
            return failed(ERROR_FTP_DROPPED);
        // Takes the name after the last slash, not counting a slash in the final character.
        // Example: "pub/dir/" gives "dir/" and "pub/dir" gives "dir".
        const std::size_t slash = search.find_last_of('/', search.size() > 1 ? search.size() - 2 : 0);
        std::snprintf(data.cFileName, sizeof data.cFileName, "%s",
                      slash == std::string::npos ? search.c_str() : search.c_str() + slash + 1);
        data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    } else {
        const int listed = client.GetDirInfo(search.c_str());
        // Listing results 2 and 4 become ERROR_INTERNET_EXTENDED_ERROR; any other nonzero result
        // counts as a dropped connection.
        if (listed == 2 || listed == 4)
            return failed(ERROR_INTERNET_EXTENDED_ERROR);
        if (listed != 0)
            return failed(ERROR_FTP_DROPPED);
        FTPDirEntry entry;
        // Only the first entry fills the find data; an empty listing gives ERROR_NO_MORE_FILES.
        if (client.GetDirInfoCount() < 1 || client.GetDirEntry(0, &entry) != 0)
            return failed(ERROR_NO_MORE_FILES);
        std::snprintf(data.cFileName, sizeof data.cFileName, "%s", entry.name);
        data.dwFileAttributes = entry.isDirectory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
        // A negative size is reported as 0, then split into its low and high 32 bits.
        const auto size = static_cast<std::uint64_t>(entry.size > 0 ? entry.size : 0);
        data.nFileSizeLow = DWORD(size);
        data.nFileSizeHigh = DWORD(size >> 32);
    }
    Notify(*connection, INTERNET_STATUS_RESPONSE_RECEIVED);
    if (connection->Closed)
        return failed(ERROR_INTERNET_OPERATION_CANCELLED);
    // The search handle keeps only the session, not the connection or the listing.
    auto result = std::make_shared<TSearch>();
    result->Owner = connection->Owner;
    const HINTERNET key = Enter(result);
    Notify(result->Owner, key, 0, INTERNET_STATUS_HANDLE_CREATED);
    // found may be null; the handle is made all the same.
    if (found)
        *found = data;
    return key;
}

bool InternetCloseHandle(HINTERNET handle) {
    // The handle is taken out first, so a second close of the same key fails with
    // ERROR_INVALID_HANDLE.
    std::shared_ptr<THandle> taken = Take(handle);
    if (!taken)
        return Fail(ERROR_INVALID_HANDLE);
    switch (taken->Kind) {
        case THandle::Session: {
            auto session = std::static_pointer_cast<TSession>(taken);
            std::vector<HINTERNET> children;
            {
                std::lock_guard<std::mutex> guard(session->ChildLock);
                // The list is swapped out under ChildLock and closed outside it, so the lock is
                // not held while each connection waits for its request.
                children.swap(session->Children);
            }
            for (HINTERNET child : children)
                if (auto connection = std::static_pointer_cast<TConnection>(Take(child)))
                    CloseConnection(connection);
            // The session's HANDLE_CLOSING is sent only after all of its connections are closed.
            Notify(session, handle, 0, INTERNET_STATUS_HANDLE_CLOSING);
            break;
        }
        case THandle::Connection:
            CloseConnection(std::static_pointer_cast<TConnection>(taken));
            break;
        case THandle::Search: {
            auto search = std::static_pointer_cast<TSearch>(taken);
            Notify(search->Owner, handle, 0, INTERNET_STATUS_HANDLE_CLOSING);
            break;
        }
    }
    return true;
}

}  // namespace wininet
