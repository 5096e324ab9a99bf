/*
 * Builds the job properties and action selection dialogs as TDialogResource tables, using this
 * file's own style sets rather than the shared edit and check styles. Its edits carry WS_BORDER,
 * and its buttons are placed by hand instead of through AddButtonColumn. JobDialogResources builds
 * both dialogs once, on the first call. RegisterJobDialogResources hands them to the window layer
 * only once.
 */
#include "resources/job_dialogs.h"

#include "platform/owl/updown.h"
#include "platform/win32/messages.h"
#include "resources/dialog_builder.h"

#include <mutex>

namespace resources {

namespace {

using owl::TControlKind;
using owl::TControlResource;
using owl::TDialogResource;
using namespace win32;

// This is the style of every up-down here. UDS_WRAP wraps past either end of the range.
// UDS_AUTOBUDDY binds each up-down to the control declared just before it, so each must follow its
// edit in the table.
constexpr DWORD kSpin = UDS_WRAP | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS;
constexpr DWORD kEdit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kNumber = kEdit | ES_NUMBER;
// CBS_DROPDOWNLIST lets the user pick from the list but not type a value.
constexpr DWORD kList = WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST;
constexpr DWORD kCheck = WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kPush = WS_TABSTOP | BS_PUSHBUTTON | BS_CENTER;

TDialogResource JobProperties() {
    using K = TControlKind;
    TDialogResource d;
    d.Id = IDD_JOBPROPERTIES;
    d.Caption = "Job Properties";
    // The hand-placed button column runs from 186 to 236, four units short of the 240 width. The
    // schedule frame 102 spans 117 to 220 of the 225 height.
    d.W = 240;
    d.H = 225;
    // Up-downs 141 to 144 follow edits 109, 110, 111 and 113 in turn, and moving any of these
    // controls breaks a pairing. Several controls share a rectangle: edits 106 and 111 at (116,
    // 130), labels 153 and 156 at (148, 133), 151 and 154 at (184, 133), and 113 and 108 at (8,
    // 152). All are declared visible, since Control defaults visible to true. Id -1 marks frames
    // and labels that share one id, so none of them can be looked up singly.
    d.Controls = {
        Control(-1, K::Static, "Frame1", 4, 4, 176, 109, SS_ETCHEDFRAME),
        Control(-1, K::Static, "&Description:", 8, 8, 40, 8, SS_LEFT),
        Control(101, K::Edit, "", 8, 17, 168, 12, kEdit),
        Control(126, K::CheckBox, "Add To System Tray Hot-List", 8, 32, 108, 12, kCheck),
        Control(129, K::CheckBox, "Stop Running On First Failed Action", 8, 46, 132, 12, kCheck),
        Control(128, K::CheckBox, "Enable &Randomizer", 8, 60, 80, 12, kCheck),
        Control(104, K::CheckBox, "&Enable Password Protection Of Job", 8, 74, 124, 12, kCheck),
        Control(-1, K::Static, "&Password:", 8, 87, 36, 8, SS_LEFT),
        Control(105, K::Edit, "", 8, 96, 80, 12, kEdit | ES_PASSWORD),
        Control(-1, K::Static, "&Verify Password:", 92, 87, 56, 8, SS_LEFT),
        Control(114, K::Edit, "", 92, 96, 84, 12, kEdit | ES_PASSWORD),
        Control(102, K::GroupBox, "&Schedule To Run", 4, 117, 232, 103, WS_GROUP | BS_GROUPBOX),
        Control(103, K::ComboBox, "", 8, 130, 64, 92, kList),
        Control(155, K::Static, "Starting At", 77, 133, 36, 8, SS_LEFT),
        Control(106, K::Edit, "", 116, 130, 32, 12, kEdit),
        Control(107, K::ComboBox, "", 152, 130, 28, 35, kList),
        Control(154, K::Static, "On", 184, 133, 12, 8, SS_LEFT),
        Control(108, K::ComboBox, "", 8, 152, 76, 39, kList),
        Control(109, K::Edit, "", 88, 152, 24, 12, kNumber),
        Control(141, K::UpDown, "", 103, 152, 9, 12, kSpin),
        Control(110, K::Edit, "", 120, 152, 32, 12, kNumber),
        Control(142, K::UpDown, "", 143, 152, 9, 12, kSpin),
        Control(111, K::Edit, "", 116, 130, 32, 12, kNumber),
        Control(143, K::UpDown, "", 131, 130, 9, 12, kSpin),
        Control(153, K::Static, "Minutes After The Hour", 148, 133, 76, 8, SS_LEFT),
        Control(156, K::Static, "Minutes", 148, 133, 76, 8, SS_LEFT),
        Control(152, K::Static, "Every", 8, 154, 20, 8, SS_LEFT),
        Control(112, K::ComboBox, "", 32, 152, 68, 39, kList),
        Control(151, K::Static, "On The", 184, 133, 28, 8, SS_LEFT),
        Control(113, K::Edit, "", 8, 152, 24, 12, kNumber),
        Control(144, K::UpDown, "", 23, 152, 9, 12, kSpin),
        Control(150, K::Static, "Day Of The Month", 40, 154, 60, 8, SS_LEFT),
        Control(-1, K::Static, "Frame2", 8, 168, 224, 1, SS_ETCHEDFRAME),
        Control(157, K::Static, "If Time Is Between", 8, 176, 60, 8, SS_LEFT),
        Control(115, K::Edit, "", 72, 173, 32, 12, kEdit),
        Control(116, K::ComboBox, "", 108, 173, 28, 35, kList),
        Control(158, K::Static, "And", 140, 176, 16, 8, SS_LEFT),
        Control(117, K::Edit, "", 156, 173, 32, 12, kEdit),
        Control(118, K::ComboBox, "", 192, 173, 28, 35, kList),
        Control(159, K::Static, "On which days of the week do you want to run this job?", 8, 196,
                180, 8, SS_LEFT),
        Control(119, K::CheckBox, "Sun", 8, 205, 28, 12, kCheck),
        Control(120, K::CheckBox, "Mon", 40, 205, 28, 12, kCheck),
        Control(121, K::CheckBox, "Tues", 72, 205, 32, 12, kCheck),
        Control(122, K::CheckBox, "Wed", 108, 205, 32, 12, kCheck),
        Control(123, K::CheckBox, "Thur", 144, 205, 28, 12, kCheck),
        Control(124, K::CheckBox, "Fri", 176, 205, 24, 12, kCheck),
        Control(125, K::CheckBox, "Sat", 204, 205, 24, 12, kCheck),
        Control(1, K::PushButton, "&OK", 186, 6, 50, 14, kPush),
        Control(2, K::PushButton, "&Cancel", 186, 26, 50, 14, kPush),
        Control(9, K::PushButton, "&Help", 186, 46, 50, 14, kPush),
        Control(127, K::PushButton, "Co&nnection...", 186, 66, 50, 14, kPush),
        Control(-1, K::Static, "Frame2", 8, 190, 224, 1, SS_ETCHEDFRAME),
    };
    return d;
}

TDialogResource ActionSelection() {
    using K = TControlKind;
    TDialogResource d;
    d.Id = IDD_ACTIONSELECT;
    d.Caption = "Job Action Selection";
    d.W = 300;
    d.H = 196;
    // The list fills the left side from 8 to 244, and the buttons at 248 stack 18 apart. Only OK
    // adds BS_DEFPUSHBUTTON, so Enter accepts. LBS_SORT keeps the entries ordered, and LBS_NOTIFY
    // makes the list report clicks to the dialog.
    d.Controls = {
        Control(401, K::ListBox, "", 8, 8, 236, 180,
                LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER | WS_TABSTOP),
        Control(1, K::PushButton, "&OK", 248, 8, 44, 14, kPush | BS_DEFPUSHBUTTON),
        Control(2, K::PushButton, "&Cancel", 248, 26, 44, 14, kPush),
        Control(9, K::PushButton, "&Help", 248, 44, 44, 14, kPush),
    };
    return d;
}

}  // namespace

const std::vector<TDialogResource>& JobDialogResources() {
    // Built on the first call, thread-safely, and kept for the rest of the run.
    static const std::vector<TDialogResource> dialogs = {JobProperties(), ActionSelection()};
    return dialogs;
}

void RegisterJobDialogResources() {
    // The lambda runs once across all threads. A throwing registration leaves the flag unset so a
    // later call can retry.
    static std::once_flag registered;
    std::call_once(registered, [] { owl::RegisterDialogResources(JobDialogResources()); });
}

}  // namespace resources
