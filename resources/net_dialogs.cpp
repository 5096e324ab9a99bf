/*
 * Builds the network-connection and time-synchronisation properties dialogs and registers them
 * once. It also serves the fixed table of connection-state texts through LoadNetString. The two
 * dialog builders fill TDialogResource values with literal ids, and NetDialogResources keeps them
 * in a static list. RegisterNetDialogResources passes that list to owl::RegisterDialogResources
 * under a once_flag. The string table needs no registration: LoadNetString maps an id straight to
 * an index.
 */
#include "resources/net_dialogs.h"

#include "platform/win32/messages.h"
#include "resources/dialog_builder.h"

#include <mutex>

namespace resources {

namespace {

using owl::TControlKind;
using owl::TControlResource;
using owl::TDialogResource;

// WS_GROUP on the first radio button and again on the first check box makes the five auto radio
// buttons one group, so selecting one clears only the others. The group is ended before the check
// boxes, and WS_GROUP on OK starts the button group.
TDialogResource NetConnect() {
    using namespace win32;
    // Only the first radio button gets WS_TABSTOP: Tab enters the group there, and the arrow keys
    // move within it.
    const DWORD radio = BS_AUTORADIOBUTTON;
    const DWORD check = BS_AUTOCHECKBOX | WS_TABSTOP;
    TDialogResource d;
    d.Id = IDD_NETCONNECT;
    d.Caption = "Network Connection Properties";
    d.W = 240;
    d.H = 210;
    d.Controls = {
        Control(202, TControlKind::GroupBox, "Connection Method", 6, 4, 228, 92),
        // Six rows 11 units apart keep the last check box inside the group.
        Control(213, TControlKind::RadioButton, "Pro&gram-Wide Default Connection", 14, 15, 160, 10,
                radio | WS_GROUP | WS_TABSTOP),
        Control(201, TControlKind::RadioButton, "&Direct Connection", 14, 26, 160, 10, radio),
        Control(203, TControlKind::RadioButton, "&Win95 Dial-Up Networking (DUN)", 14, 37, 160, 10,
                radio),
        Control(211, TControlKind::RadioButton, "Co&mpuserve Connection", 14, 48, 160, 10,
                radio | WS_DISABLED),
        Control(212, TControlKind::RadioButton, "No Network Connection", 14, 59, 160, 10, radio),
        Control(210, TControlKind::CheckBox, "Use E&xisting Connection?", 14, 71, 100, 10,
                check | WS_GROUP),
        // Alt+X belongs to the box above and Alt+O to OK: this one takes Alt+N.
        Control(214, TControlKind::CheckBox, "O&nly Use Existing Connection? (DO NOT DIAL)", 14,
                82, 200, 10, check),
        Control(204, TControlKind::GroupBox, "Method Properties", 6, 102, 228, 80),
        Control(221, TControlKind::Static, "Dial-Up Networking &Entry:", 14, 116, 90, 10),
        Control(205, TControlKind::ComboBox, "", 106, 114, 120, 60,
                CBS_DROPDOWNLIST | CBS_SORT | WS_TABSTOP),
        Control(222, TControlKind::Static, "&Username:", 14, 134, 50, 10),
        Control(207, TControlKind::CheckBox, "Use Default", 64, 134, 50, 10, check),
        Control(206, TControlKind::Edit, "", 116, 132, 110, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        Control(223, TControlKind::Static, "&Password:", 14, 152, 50, 10),
        Control(209, TControlKind::CheckBox, "Use Default", 64, 152, 50, 10, check),
        Control(208, TControlKind::Edit, "", 116, 150, 110, 13,
                ES_PASSWORD | ES_AUTOHSCROLL | WS_TABSTOP),
        Control(1, TControlKind::PushButton, "&OK", 28, 188, 50, 14,
                BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP),
        Control(2, TControlKind::PushButton, "&Cancel", 95, 188, 50, 14, WS_TABSTOP),
        Control(9, TControlKind::PushButton, "&Help", 162, 188, 50, 14, WS_TABSTOP),
    };
    return d;
}

// This is the only combo box here built with CBS_DROPDOWN rather than CBS_DROPDOWNLIST, so a host
// name can be typed as well as picked. The statics with id -1 are never addressed by id.
TDialogResource TimeSync() {
    using namespace win32;
    TDialogResource d;
    d.Id = IDD_TIMESYNC;
    d.Caption = "Time Synchronization Properties";
    d.W = 240;
    d.H = 65;
    d.Controls = {
        Control(-1, TControlKind::Static, "", 4, 4, 232, 36, SS_ETCHEDFRAME),
        Control(-1, TControlKind::Static, "Host&name:", 10, 11, 40, 10),
        Control(901, TControlKind::ComboBox, "", 52, 9, 178, 90,
                CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP),
        Control(902, TControlKind::CheckBox, "Sequence through hostnames in list", 52, 26, 170, 10,
                CheckStyle),
    };
    // The row at y 46 sits below the etched frame, which ends at 4 + 36 = 40.
    AddButtonRow(d, 46);
    return d;
}

// Connection-state texts, ids 100 to 128.
constexpr const char* StateStrings[] = {
    "Opening Port",
    "Port Opened",
    "Connecting Device",
    "Device Connected",
    "All Devices Connected",
    "Starting Authentication",
    "Authentication Notify",
    "Authentication Retry",
    "Callback Requested",
    "Change Password Requested",
    "Projection Phase Started",
    "Link Speed Calculation",
    "Authentication Acknowledged",
    "Reauthenticatation Started",
    "Authenticated",
    "Preparation For Callback",
    "Waiting For Modem Reset",
    "Waiting For Callback",
    "Projected",
    "Starting Authentication",
    "Callback Complete",
    "Logon Network",
    "Interactive",
    "Retry Authentication",
    "Callback Set By Caller",
    "Password Expired",
    "Connected",
    "Disconnected",
    "Undefine Error Code",
};
// The table holds 29 entries, so the valid ids are 100 to 128.
constexpr int FirstStateString = 100;

}  // namespace

const std::vector<TDialogResource>& NetDialogResources() {
    static const std::vector<TDialogResource> all = {NetConnect(), TimeSync()};
    return all;
}

void RegisterNetDialogResources() {
    static std::once_flag once;
    std::call_once(once, [] { owl::RegisterDialogResources(NetDialogResources()); });
}

// The id is turned into an index from 100: id 103 gives index 3, "Device Connected". Id 99 gives
// -1 and id 129 gives 29, and both fall outside the check and return an empty string.
std::string LoadNetString(int id) {
    const int index = id - FirstStateString;
    if (index < 0 || index >= int(std::size(StateStrings)))
        return std::string();
    return StateStrings[index];
}

}  // namespace resources
