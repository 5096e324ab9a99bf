/*
 * Builds the single "Program Properties" dialog template and registers it once with the window
 * layer. The style constants are composed here rather than taken from the shared builder.
 * ProgramProperties lays out three etched frames holding the timers, the password fields and the
 * options, and puts the OK, Cancel and Help buttons in a column to the top right.
 * PropDialogResources keeps the template in a static list, and RegisterPropDialogResources passes
 * it to owl::RegisterDialogResources under a once_flag.
 */
#include "resources/prop_dialogs.h"

#include "platform/win32/messages.h"
#include "resources/dialog_builder.h"

#include <mutex>

namespace resources {

namespace {

using owl::TControlKind;
using owl::TControlResource;
using owl::TDialogResource;
using namespace win32;

// kNumber and kPassword are built on kEdit, so every edit here shares the border, tab stop and
// horizontal scrolling, and a change to kEdit reaches all three.
constexpr DWORD kEdit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kNumber = kEdit | ES_NUMBER;
constexpr DWORD kPassword = kEdit | ES_PASSWORD;
constexpr DWORD kCheck = WS_TABSTOP | BS_AUTOCHECKBOX;
// OK adds BS_DEFPUSHBUTTON to this, so Enter triggers it.
constexpr DWORD kPush = WS_TABSTOP | BS_PUSHBUTTON | BS_CENTER;

// The first two frames are 178 wide, ending at x 182, which leaves x 187 to 237 for the button
// column. The third frame spans 233 units, 4 to 237, so the log filename edit can run 225 wide
// beneath the buttons. Labels use id -1 because only the fields, 1701 to 1712, are read by id.
TDialogResource ProgramProperties() {
    using K = TControlKind;
    TDialogResource d;
    d.Id = IDD_PROGRAMPROPERTIES;
    d.Caption = "Program Properties";
    d.W = 241;
    d.H = 212;
    d.Controls = {
        // Times.
        Control(-1, K::Static, "Frame1", 4, 4, 178, 62, SS_ETCHEDFRAME),
        Control(-1, K::Static, "Co&nnection TimeOut:  (0 will disable)", 8, 8, 130, 8, SS_LEFT),
        Control(1701, K::Edit, "", 8, 17, 44, 12, kNumber),
        Control(-1, K::Static, "seconds", 55, 19, 30, 8, SS_LEFT),
        Control(-1, K::Static, "&Job Snooze Time:", 8, 33, 80, 8, SS_LEFT),
        Control(1702, K::Edit, "", 8, 42, 44, 12, kNumber),
        Control(-1, K::Static, "seconds", 55, 44, 30, 8, SS_LEFT),
        Control(-1, K::Static, "&Randomizer Time:", 92, 33, 80, 8, SS_LEFT),
        Control(1703, K::Edit, "", 92, 42, 44, 12, kNumber),
        Control(-1, K::Static, "seconds", 139, 44, 30, 8, SS_LEFT),
        // Password.
        Control(-1, K::Static, "Frame2", 4, 70, 178, 48, SS_ETCHEDFRAME),
        Control(1709, K::CheckBox, "&Enable Password Protection", 8, 74, 120, 12, kCheck),
        Control(-1, K::Static, "&Password:", 8, 89, 60, 8, SS_LEFT),
        Control(1710, K::Edit, "", 8, 99, 80, 12, kPassword),
        Control(-1, K::Static, "&Verify Password:", 96, 89, 60, 8, SS_LEFT),
        Control(1711, K::Edit, "", 96, 99, 80, 12, kPassword),
        // Options and the log.
        Control(-1, K::Static, "Frame3", 4, 122, 233, 86, SS_ETCHEDFRAME),
        Control(1704, K::CheckBox, "&Disable Startup Splash Screen", 8, 126, 112, 12, kCheck),
        Control(1708, K::CheckBox, "Enable System &Tray Icon", 8, 140, 112, 12, kCheck),
        Control(1712, K::CheckBox, "&Flash Waiting Mail Tray Icon", 8, 154, 112, 12, kCheck),
        Control(1705, K::CheckBox, "Log &All Actions", 124, 126, 108, 12, kCheck),
        Control(1707, K::CheckBox, "&Ignore All Errors (No Popups)", 124, 140, 108, 12, kCheck),
        Control(-1, K::Static, "&Log Filename:", 8, 172, 60, 8, SS_LEFT),
        Control(1706, K::Edit, "", 8, 182, 225, 12, kEdit),
        Control(1, K::PushButton, "&OK", 187, 6, 50, 14, kPush | BS_DEFPUSHBUTTON),
        Control(2, K::PushButton, "&Cancel", 187, 24, 50, 14, kPush),
        Control(9, K::PushButton, "&Help", 187, 42, 50, 14, kPush),
    };
    return d;
}

}  // namespace

const std::vector<TDialogResource>& PropDialogResources() {
    // The list is built on first use and returned by reference from then on.
    static const std::vector<TDialogResource> dialogs = {ProgramProperties()};
    return dialogs;
}

void RegisterPropDialogResources() {
    static std::once_flag registered;
    std::call_once(registered, [] { owl::RegisterDialogResources(PropDialogResources()); });
}

}  // namespace resources
