/*
 * Builds four dialog templates: the e-mail program runner, the program runner and its status box,
 * and the program closer. ProgramDialogResources keeps them in a static list, and
 * RegisterProgramDialogResources registers that list once through owl::RegisterDialogResources.
 * Each builder uses literal ids, with labels in the 50s above the fields of its range. Three of
 * the builders end with AddButtonRow; the status box carries only its own Cancel button.
 */
#include "resources/program_dialogs.h"

#include "platform/win32/messages.h"
#include "resources/dialog_builder.h"

#include <mutex>

namespace resources {

namespace {

using owl::TControlKind;
using owl::TControlResource;
using owl::TDialogResource;

// The label ids run 1551 to 1553 beside the field ids 1501 to 1506. Browse starts at x 212, just
// right of the target edit, which ends at 88 + 120 = 208.
TDialogResource SendReceiveEmail() {
    TDialogResource d;
    d.Id = IDD_SNDRCVEMAIL;
    d.Caption = "Send/Receive Email Properties";
    d.W = 260;
    d.H = 118;
    d.Controls = {
        Control(1551, TControlKind::Static, "Email Program/Version:", 6, 8, 80, 10),
        Control(1504, TControlKind::ComboBox, "", 88, 6, 166, 90,
                win32::CBS_DROPDOWNLIST | win32::CBS_SORT | win32::WS_VSCROLL | win32::WS_TABSTOP),
        Control(1552, TControlKind::Static, "&Target Executable:", 6, 26, 80, 10),
        Control(1501, TControlKind::Edit, "", 88, 24, 120, 13, EditStyle),
        Control(1502, TControlKind::PushButton, "&Browse", 212, 24, 42, 13, win32::WS_TABSTOP),
        Control(1553, TControlKind::Static, "P&arameters:", 6, 44, 80, 10),
        Control(1503, TControlKind::Edit, "", 88, 42, 166, 13, EditStyle),
        Control(1506, TControlKind::CheckBox, "Run Even If Email Program Is Open", 6, 62, 200, 10,
                win32::BS_AUTOCHECKBOX | win32::WS_TABSTOP),
        Control(1505, TControlKind::CheckBox, "Leave Email Program Open When Done", 6, 76, 200,
                10, win32::BS_AUTOCHECKBOX | win32::WS_TABSTOP),
    };
    // The row at y 96 clears the last check box, which ends at 76 + 10 = 86, within a height of
    // 118.
    AddButtonRow(d, 96);
    return d;
}

// The "..." button at x 236 follows the executable edit, which ends at 72 + 160 = 232. The other
// edits span the full 182 units to x 254.
TDialogResource RunProgram() {
    TDialogResource d;
    d.Id = IDD_RUNPROGRAM;
    d.Caption = "Run Program Properties";
    d.W = 260;
    d.H = 116;
    d.Controls = {
        Control(2351, TControlKind::Static, "Executable:", 6, 8, 64, 10),
        Control(2305, TControlKind::Edit, "", 72, 6, 160, 13, EditStyle),
        Control(2302, TControlKind::PushButton, "...", 236, 6, 18, 13, win32::WS_TABSTOP),
        Control(2352, TControlKind::Static, "Command Line:", 6, 26, 64, 10),
        Control(2301, TControlKind::Edit, "", 72, 24, 182, 13, EditStyle),
        Control(2353, TControlKind::Static, "Starting Directory:", 6, 44, 64, 10),
        Control(2306, TControlKind::Edit, "", 72, 42, 182, 13, EditStyle),
        Control(2303, TControlKind::CheckBox, "&Wait until completion...", 6, 64, 110, 10,
                win32::BS_AUTOCHECKBOX | win32::WS_TABSTOP),
        Control(2304, TControlKind::ComboBox, "", 120, 62, 134, 60,
                win32::CBS_DROPDOWNLIST | win32::CBS_SORT | win32::WS_TABSTOP),
    };
    // The row at y 94 is placed below the wait check box and its combo box, which start at y 62 to
    // 64.
    AddButtonRow(d, 94);
    return d;
}

// No AddButtonRow is called here: the only button is Cancel, id 2, centred at (220 - 50) / 2 = 85.
// The status text 2401 starts empty and is centred by SS_CENTER.
TDialogResource RunProgramStatus() {
    TDialogResource d;
    d.Id = IDD_RUNPROGRAMSTATUS;
    d.Caption = "Run Program Status";
    d.W = 220;
    d.H = 52;
    d.Controls = {
        Control(2401, TControlKind::Static, "", 6, 8, 208, 10, win32::SS_CENTER),
        Control(2, TControlKind::PushButton, "&Cancel", 85, 30, 50, 14,
                win32::BS_DEFPUSHBUTTON | win32::WS_TABSTOP),
    };
    return d;
}

// The two edits are stacked 18 units apart, and the row at y 46 follows the second one, which ends
// at 24 + 13 = 37.
TDialogResource CloseProgram() {
    TDialogResource d;
    d.Id = IDD_CLOSEPROGRAM;
    d.Caption = "Close Program Properties";
    d.W = 240;
    d.H = 66;
    d.Controls = {
        Control(5351, TControlKind::Static, "&Window Title:", 6, 8, 56, 10),
        Control(5301, TControlKind::Edit, "", 64, 6, 170, 13, EditStyle),
        Control(5352, TControlKind::Static, "C&lass Name:", 6, 26, 56, 10),
        Control(5302, TControlKind::Edit, "", 64, 24, 170, 13, EditStyle),
    };
    AddButtonRow(d, 46);
    return d;
}

}  // namespace

const std::vector<TDialogResource>& ProgramDialogResources() {
    // The list keeps this order; it is the order in which the dialogs are handed to the window
    // layer.
    static const std::vector<TDialogResource> all = {SendReceiveEmail(), RunProgram(), RunProgramStatus(),
                                                     CloseProgram()};
    return all;
}

void RegisterProgramDialogResources() {
    static std::once_flag once;
    std::call_once(once, [] { owl::RegisterDialogResources(ProgramDialogResources()); });
}

}  // namespace resources
