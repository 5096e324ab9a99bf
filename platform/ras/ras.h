#pragma once

#include "platform/win32/types.h"

#include <cstddef>
#include <string>

// Remote Access Service on NetworkManager. Phone-book entries are the
// NetworkManager profiles of dial-up kinds (mobile broadband gsm and cdma,
// PPPoE, Bluetooth DUN); Ethernet and Wi-Fi never count, so an always-on link
// is not mistaken for a dialled one. Everything goes through `nmcli`, found on
// PATH; without it the calls answer as an empty phone book does.
namespace ras {

using win32::DWORD;
using win32::UINT;

using HRASCONN = std::uintptr_t;
using RASCONNSTATE = DWORD;

// Connection states the texts name.
constexpr RASCONNSTATE RASCS_OpenPort = 0;
constexpr RASCONNSTATE RASCS_PortOpened = 1;
constexpr RASCONNSTATE RASCS_ConnectDevice = 2;
constexpr RASCONNSTATE RASCS_DeviceConnected = 3;
constexpr RASCONNSTATE RASCS_Authenticate = 5;
constexpr RASCONNSTATE RASCS_Authenticated = 14;
constexpr RASCONNSTATE RASCS_Projected = 18;
constexpr RASCONNSTATE RASCS_Connected = 0x2000;
constexpr RASCONNSTATE RASCS_Disconnected = 0x2001;

constexpr DWORD SUCCESS = 0;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_BUFFER_TOO_SMALL = 603;
constexpr DWORD ERROR_INVALID_SIZE = 632;
constexpr DWORD ERROR_CANNOT_OPEN_PHONEBOOK = 621;
constexpr DWORD ERROR_CANNOT_FIND_PHONEBOOK_ENTRY = 623;
constexpr DWORD ERROR_USER_DISCONNECTION = 631;
constexpr DWORD ERROR_REQUEST_TIMEOUT = 638;
constexpr DWORD ERROR_FROM_DEVICE = 651;  // any failure NetworkManager gives no finer reason for
constexpr DWORD ERROR_NO_ANSWER = 678;
constexpr DWORD ERROR_AUTHENTICATION_FAILURE = 691;

// Record sizes as the callers size their buffers (in bytes of the original
// layouts); a buffer of n bytes holds n / size records.
constexpr DWORD kEntryNameSize = 264;
constexpr DWORD kConnSize = 412;
constexpr DWORD kConnStatusSize = 160;
constexpr DWORD kDialParamsSize = 1052;

struct RASENTRYNAME {
    DWORD dwSize = kEntryNameSize;
    std::string szEntryName;
};

struct RASCONN {
    DWORD dwSize = kConnSize;
    HRASCONN hrasconn = 0;
    std::string szEntryName;
    std::string szDeviceType;
    std::string szDeviceName;
};

struct RASCONNSTATUS {
    DWORD dwSize = kConnStatusSize;
    RASCONNSTATE rasconnstate = RASCS_Disconnected;
    DWORD dwError = 0;
    std::string szDeviceType;
    std::string szDeviceName;
};

struct RASDIALPARAMS {
    DWORD dwSize = kDialParamsSize;
    std::string szEntryName;
    std::string szPhoneNumber;
    std::string szCallbackNumber;
    std::string szUserName;
    std::string szPassword;
    std::string szDomain;
};

// Notifier of the simple kind (type 0): called on the dialler's own thread.
using RasDialFunc = void (*)(UINT message, RASCONNSTATE state, DWORD error);
constexpr UINT WM_RASDIALEVENT = 0xCCCD;

// `entries` points at *lpcb / kEntryNameSize records. 603 with *lpcb set to
// the size needed when they do not all fit.
DWORD RasEnumEntries(const char* reserved, const char* phonebook, RASENTRYNAME* entries,
                     DWORD* lpcb, DWORD* lpcEntries);
DWORD RasEnumConnections(RASCONN* conns, DWORD* lpcb, DWORD* lpcConns);
DWORD RasGetConnectStatus(HRASCONN conn, RASCONNSTATUS* status);
// Fills the entry's user name and saved password; *hasPassword says whether
// a password is stored with the entry.
DWORD RasGetEntryDialParams(const char* phonebook, RASDIALPARAMS* params, win32::BOOL* hasPassword);
// Starts the dial and returns at once; progress and the end arrive through
// `notifier`. The user name and password given differ from the entry's own
// only for this dial.
DWORD RasDial(void* extensions, const char* phonebook, const RASDIALPARAMS* params,
              DWORD notifierType, RasDialFunc notifier, HRASCONN* handle);
// Stops a dial that is still running, or takes a link down.
DWORD RasHangUp(HRASCONN conn);

// Maps NetworkManager's reason text of a failed activation to a RAS code.
DWORD MapFailure(const std::string& nmcliMessage);

// Seconds that `nmcli connection up` may take before the dial fails.
void SetDialTimeoutForTesting(int seconds);

}  // namespace ras
