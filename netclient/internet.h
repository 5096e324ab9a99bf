#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The few Internet-service calls of the FTP file check, over the project's
// own FTP client. Handles may be used and closed from any thread: closing a
// connection ends what another thread waits for on it. Failures leave their
// code for GetLastError on the calling thread.
namespace wininet {

using DWORD = std::uint32_t;
using DWORD_PTR = std::uintptr_t;
using INTERNET_PORT = std::uint16_t;
using HINTERNET = void*;

using INTERNET_STATUS_CALLBACK = void (*)(HINTERNET handle, DWORD_PTR context, DWORD status,
                                          void* information, DWORD informationLength);
inline const INTERNET_STATUS_CALLBACK INTERNET_INVALID_STATUS_CALLBACK =
    reinterpret_cast<INTERNET_STATUS_CALLBACK>(std::intptr_t(-1));

constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr INTERNET_PORT INTERNET_DEFAULT_FTP_PORT = 21;
constexpr DWORD INTERNET_SERVICE_FTP = 1;
constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
constexpr DWORD INTERNET_FLAG_EXISTING_CONNECT = 0x20000000;

// Status notices.
constexpr DWORD INTERNET_STATUS_RESOLVING_NAME = 10;
constexpr DWORD INTERNET_STATUS_NAME_RESOLVED = 11;
constexpr DWORD INTERNET_STATUS_CONNECTING_TO_SERVER = 20;
constexpr DWORD INTERNET_STATUS_CONNECTED_TO_SERVER = 21;
constexpr DWORD INTERNET_STATUS_SENDING_REQUEST = 30;
constexpr DWORD INTERNET_STATUS_REQUEST_SENT = 31;
constexpr DWORD INTERNET_STATUS_RECEIVING_RESPONSE = 40;
constexpr DWORD INTERNET_STATUS_RESPONSE_RECEIVED = 41;
constexpr DWORD INTERNET_STATUS_CLOSING_CONNECTION = 50;
constexpr DWORD INTERNET_STATUS_CONNECTION_CLOSED = 51;
constexpr DWORD INTERNET_STATUS_HANDLE_CREATED = 60;
constexpr DWORD INTERNET_STATUS_HANDLE_CLOSING = 70;
constexpr DWORD INTERNET_STATUS_REQUEST_COMPLETE = 100;
constexpr DWORD INTERNET_STATUS_REDIRECT = 110;

// Error codes.
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_IO_PENDING = 997;
constexpr DWORD ERROR_INTERNET_EXTENDED_ERROR = 12003;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_INCORRECT_USER_NAME = 12013;
constexpr DWORD ERROR_INTERNET_INCORRECT_PASSWORD = 12014;
constexpr DWORD ERROR_INTERNET_LOGIN_FAILURE = 12015;
constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr DWORD ERROR_FTP_DROPPED = 12111;

constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

struct WIN32_FIND_DATA {
    DWORD dwFileAttributes = 0;
    DWORD nFileSizeHigh = 0;
    DWORD nFileSizeLow = 0;
    char cFileName[260] = {};
};

HINTERNET InternetOpen(const std::string& agent, DWORD accessType, const char* proxy,
                       const char* proxyBypass, DWORD flags);
// The callback of a session and of every handle made under it; the previous
// one, or INTERNET_INVALID_STATUS_CALLBACK for a handle that is no session.
INTERNET_STATUS_CALLBACK InternetSetStatusCallback(HINTERNET session,
                                                   INTERNET_STATUS_CALLBACK callback);
// Connects and logs in at once (FTP only).
HINTERNET InternetConnect(HINTERNET session, const std::string& server, INTERNET_PORT port,
                          const std::string& user, const std::string& password, DWORD service,
                          DWORD flags, DWORD_PTR context);
// Whether the path names a file or a folder on the server: a folder is found
// as itself, not by its contents. No handle (ERROR_NO_MORE_FILES) when the
// path names nothing.
HINTERNET FtpFindFirstFile(HINTERNET connection, const std::string& search,
                           WIN32_FIND_DATA* found, DWORD flags, DWORD_PTR context);
// Closing a session closes the connections made under it.
bool InternetCloseHandle(HINTERNET handle);

DWORD GetLastError();

// The folder a PWD reply names (the login folder a connection returns to):
// the text from the first double quote to its closing one, a doubled quote
// standing for one; none when the closing quote is missing.
std::optional<std::string> ParsePwdReply(std::string_view reply);

// Test seam: the control port every connection uses from now on in place of
// the one asked for (0 restores it); returns the previous one.
int SetPortOverride(int port);

}  // namespace wininet
