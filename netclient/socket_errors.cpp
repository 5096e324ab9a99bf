/*
 * Turns a Winsock error number into readable text. Each table row's position doubles as a string
 * id counted from kSocketErrorFirstString, and LoadSocketErrorString maps such an id back to its
 * text. TSocketError builds "Winsock Error <number> <text>" on construction and on SetError, cuts
 * stored text to its text size, and can put a prefix above it.
 */
#include "netclient/socket_errors.h"

#include <cstdio>
#include <iterator>

namespace {

// One row. Its index plus kSocketErrorFirstString is its string id, so inserting or moving a row
// shifts every later id. The 51 rows take ids 32301 to 32351, just below the unknown id 32352.
struct ErrorText {
    int error;
    const char* text;
};

// In string order, which is not numeric order (10101 before 10091).
constexpr ErrorText kErrorTexts[] = {
    {10004, "(WSAEINTR): Interrupted system call"},
    {10009, "(WSAEBADF): Bad file number"},
    {10013, "(WSAEACCES): Permission denied"},
    {10014, "(WSAEFAULT): Bad address passed"},
    {10022, "(WSAEINVAL): Invalid parameter passed"},
    {10024, "(WSAEMFILE): Too many open files"},
    {10035, "(WSAEWOULDBLOCK): Operation would block"},
    {10036, "(WSAEINPROGRESS): Operation is now in progress"},
    {10037, "(WSAEALREADY): Operation is already in progress"},
    {10038, "(WSAENOTSOCK): Socket operation on non-socket"},
    {10039, "(WSAEDESTADDRREQ): Destination address required"},
    {10040, "(WSAEMSGSIZE): Message is too long"},
    {10041, "(WSAEPROTOTYPE): The protocol is of the wrong type for the socket"},
    {10042, "(WSAENOPROTOOPT): The requested protocol is not available"},
    {10043, "(WSAEPROTONOSUPPORT): The requested protocol is not supported"},
    {10044, "(WSAESOCKTNOSUPPORT): The specified socket type is not supported"},
    {10045, "(WSAEOPNOTSUPP): The specified operation is not supported"},
    {10046, "(WSAEPFNOSUPPORT): The specified protocol family is not supported"},
    {10047, "(WSAEAFNOSUPPORT): The specified address family is not supported"},
    {10048, "(WSAEADDRINUSE): The specified address is already in use"},
    {10049, "(WSAEADDRNOTAVAIL): The requested address is unassignable"},
    {10050, "(WSAENETDOWN): The network appears to be down"},
    {10051, "(WSAENETUNREACH): The network is unreachable"},
    {10052, "(WSAENETRESET): The network dropped the connection on reset"},
    {10053, "(WSAECONNABORTED): Software caused a connection abort"},
    {10054, "(WSAECONNRESET): Connection was reset by peer"},
    {10055, "(WSAENOBUFS): Out of buffer space"},
    {10056, "(WSAEISCONN): Socket is already connected"},
    {10057, "(WSAENOTCONN): Socket is not presently connected"},
    {10058, "(WSAESHUTDOWN): Can't send data because socket is shut down"},
    {10059, "(WSAETOOMANYREFS): Too many references, unable to splice"},
    {10060, "(WSAETIMEDOUT): The connection timed out"},
    {10061, "(WSAECONNREFUSED): The connection was refused"},
    {10062, "(WSAELOOP): Too many symbolic link levels"},
    {10063, "(WSAENAMETOOLONG): File name is too long"},
    {10064, "(WSAEHOSTDOWN): The host appears to be down"},
    {10065, "(WSAEHOSTUNREACH): The host is unreachable"},
    {10066, "(WSAENOTEMPTY): The directory is not empty"},
    {10067, "(WSAEPROCLIM): There are too many processes"},
    {10068, "(WSAEUSERS): There are too many users"},
    {10069, "(WSAEDQUOT): The disk quota is exceeded"},
    {10070, "(WSAESTALE): Bad NFS file handle"},
    {10071, "(WSAEREMOTE): There are too many levels of remote in the path"},
    {10101, "(WSAEDISCO): Disconnect"},
    {10091, "(WSASYSNOTREADY): Network sub-system is not ready or unusable"},
    {10092, "(WSAVERNOTSUPPORTED): The requested version is not supported"},
    {10093, "(WSANOTINITIALISED): Socket system is not initialized"},
    {11001, "(WSAHOST_NOT_FOUND): The host was not found"},
    {11002, "(WSATRY_AGAIN): Non-authoritative host not found"},
    {11003, "(WSANO_RECOVERY): Non-recoverable error"},
    {11004, "(WSANO_DATA): No information of the requested type was available"},
};

constexpr const char* kUnknownText = "(?\?\?): Unknown error";
constexpr size_t kMaxPrefixLength = 90;

}  // namespace

// An id inside the table's range indexes the table directly. The unknown id gives kUnknownText,
// and any other id gives the empty text.
std::string LoadSocketErrorString(int stringId) {
    int index = stringId - kSocketErrorFirstString;
    if (index >= 0 && index < int(std::size(kErrorTexts)))
        return kErrorTexts[index].text;
    if (stringId == kSocketErrorUnknownString)
        return kUnknownText;
    return "";
}

// The text is built at once, so it is empty after construction only when textSize is 1 or less.
TSocketError::TSocketError(int error, int textSize) : error_(error), textSize_(textSize) {
    BuildText();
}

// Only the number and the text are copied. textSize_ stays this object's own, and the copied text
// is not cut to it.
TSocketError& TSocketError::operator=(const TSocketError& other) {
    error_ = other.error_;
    text_ = other.text_;
    return *this;
}

void TSocketError::SetError(int error) {
    error_ = error;
    BuildText();
}

std::string TSocketError::Cut(std::string text) const {
    // The size counts a terminating NUL, so at most textSize - 1 characters stay, and a size of 0
    // or below leaves the empty text. For example, a size of 20 keeps "Winsock Error 10060", which
    // is 19 characters.
    size_t room = textSize_ > 0 ? size_t(textSize_ - 1) : 0;
    if (text.size() > room)
        text.resize(room);
    return text;
}

void TSocketError::BuildText() {
    int stringId = kSocketErrorUnknownString;
    // A linear search by number. A number not in the table keeps the unknown id. For example,
    // 10060 sits at index 31, which gives id 32332.
    for (size_t i = 0; i < std::size(kErrorTexts); ++i) {
        if (kErrorTexts[i].error == error_) {
            stringId = kSocketErrorFirstString + int(i);
            break;
        }
    }
    // 16 bytes hold any int in decimal, with its sign and the NUL.
    char number[16];
    std::snprintf(number, sizeof number, "%d", error_);
    text_ = Cut(std::string("Winsock Error ") + number + " " + LoadSocketErrorString(stringId));
}

const std::string& TSocketError::FormatWith(const std::string& prefix, std::string* out) {
    std::string combined = prefix + "\n\n" + text_;
    if (out) {
        *out = std::move(combined);
        return *out;
    }
    // Only this branch replaces the object's own text and cuts it. With out, the text stays as it
    // was and *out is not cut.
    text_ = Cut(std::move(combined));
    return text_;
}

const std::string& TSocketError::AddMessagePrefix(int stringId, std::string* out) {
    std::string loaded = LoadSocketErrorString(stringId);
    // An unknown id loads the empty text, so the object's text then begins with two line feeds.
    if (loaded.size() > kMaxPrefixLength)
        loaded.resize(kMaxPrefixLength);
    if (out)
        *out = loaded;
    text_ = Cut(loaded + "\n\n" + text_);
    return text_;
}
