/*
 * Builds the properties dialogs of the Telnet Group and Telnet Command actions, plus two terminal
 * status dialogs that share one layout, and registers them once. AddLoginStep appends one row of
 * check box, prompt and answer, with the label ids derived from the field ids. Terminal builds a
 * status line, 17 line statics and a Cancel button from two base ids. TelnetDialogResources keeps
 * the four templates in a static list, and RegisterTelnetDialogResources registers it under a
 * once_flag.
 */
#include "resources/telnet_dialogs.h"

#include "platform/owl/updown.h"
#include "platform/win32/messages.h"
#include "resources/dialog_builder.h"

#include <mutex>

namespace resources {

namespace {

using owl::TControlKind;
using owl::TDialogResource;

// ES_NUMBER limits typing in the port edit to digits.
constexpr win32::DWORD PortStyle = EditStyle | win32::ES_NUMBER;
// UDS_AUTOBUDDY binds the spinner to the control created just before it, and UDS_SETBUDDYINT
// writes its value into that control as an integer.
constexpr win32::DWORD SpinStyle = win32::UDS_SETBUDDYINT | win32::UDS_ALIGNRIGHT | win32::UDS_AUTOBUDDY |
                                   win32::UDS_ARROWKEYS | win32::UDS_NOTHOUSANDS;

// One login step of the group: its enable box, then the prompt and the
// answer side by side.
void AddLoginStep(TDialogResource& d, int y, int checkId, const char* check, int promptId,
                  const char* prompt, int answerId, const char* answer, bool secret) {
    d.Controls.push_back(Control(checkId, TControlKind::CheckBox, check, 12, y, 120, 10, CheckStyle));
    d.Controls.push_back(Control(promptId + 50, TControlKind::Static, prompt, 22, y + 15, 82, 10));
    d.Controls.push_back(Control(promptId, TControlKind::Edit, "", 104, y + 13, 56, 13, EditStyle));
    d.Controls.push_back(Control(answerId + 50, TControlKind::Static, answer, 166, y + 15, 58, 10));
    d.Controls.push_back(Control(answerId, TControlKind::Edit, "", 224, y + 13, 64, 13,
                                 EditStyle | (secret ? win32::ES_PASSWORD : 0)));
}

// The login steps are 32 units apart, at 90, 122 and 154. The logoff row continues that spacing at
// 186, and the login group, from 78 to 222, holds all four. The row at 230 follows it.
TDialogResource TelnetGroup() {
    TDialogResource d;
    d.Id = IDD_TELNETGROUP;
    d.Caption = "Telnet Group Properties";
    d.W = 300;
    d.H = 250;
    d.Controls = {
        Control(520, TControlKind::GroupBox, "Host Properties:", 6, 4, 288, 68),
        Control(551, TControlKind::Static, "Hos&tname:", 12, 18, 82, 10),
        Control(501, TControlKind::Edit, "", 104, 16, 184, 13, EditStyle),
        Control(506, TControlKind::CheckBox, "&Use Default Port", 104, 35, 90, 10, CheckStyle),
        Control(554, TControlKind::Static, "Port:", 196, 35, 24, 10),
        Control(504, TControlKind::Edit, "", 224, 33, 40, 13, PortStyle),
        Control(505, TControlKind::UpDown, "", 264, 33, 9, 13, SpinStyle),
        Control(557, TControlKind::Static, "Command &Line Prompt:", 12, 54, 88, 10),
        Control(507, TControlKind::Edit, "", 104, 52, 56, 13, EditStyle),
        Control(521, TControlKind::GroupBox, "Login Properties:", 6, 78, 288, 144),
    };
    // These calls must follow the initializer list, which replaces Controls; rows appended before
    // it would be lost.
    AddLoginStep(d, 90, 513, "Enable Username?", 508, "U&sername Prompt:", 502, "User&name:", false);
    AddLoginStep(d, 122, 510, "Enable Password?", 509, "&Password Prompt:", 503, "P&assword:", true);
    AddLoginStep(d, 154, 516, "Enable Optional?", 514, "Opt&ional/Third Prompt:", 515, "Optional/Thi&rd:",
                 false);
    d.Controls.push_back(Control(511, TControlKind::CheckBox, "Enable Logoff?", 12, 186, 120, 10, CheckStyle));
    d.Controls.push_back(Control(562, TControlKind::Static, "Lo&goff Command:", 22, 201, 82, 10));
    d.Controls.push_back(Control(512, TControlKind::Edit, "", 104, 199, 184, 13, EditStyle));
    AddButtonRow(d, 230);
    return d;
}

TDialogResource TelnetCommand() {
    TDialogResource d;
    d.Id = IDD_TELNETCOMMAND;
    d.Caption = "Telnet Command Properties";
    d.W = 260;
    d.H = 65;
    d.Controls = {
        Control(849, TControlKind::GroupBox, "", 6, 4, 192, 55),
        Control(851, TControlKind::Static, "Command &Line:", 12, 16, 80, 10),
        Control(801, TControlKind::Edit, "", 12, 28, 180, 13, EditStyle),
    };
    AddButtonColumn(d, 204, 6);
    return d;
}

// A status line, a sunken frame with 17 terminal lines (top id first), and
// Cancel: what both Telnet-speaking kinds show while they run.
TDialogResource Terminal(int id, const char* caption, int statusId, int topLineId) {
    constexpr int LineHeight = 9;
    constexpr int Lines = 17;
    TDialogResource d;
    d.Id = id;
    d.Caption = caption;
    d.W = 320;
    d.H = 40 + Lines * LineHeight + 24;
    d.Controls.push_back(Control(statusId, TControlKind::Static, "", 6, 6, 308, 10, win32::SS_NOPREFIX));
    d.Controls.push_back(
        Control(statusId + 50, TControlKind::Static, "", 6, 20, 308, Lines * LineHeight + 8,
                win32::SS_ETCHEDFRAME));
    for (int line = 0; line < Lines; ++line)
        d.Controls.push_back(Control(topLineId - line, TControlKind::Static, "", 10, 24 + line * LineHeight,
                                     300, LineHeight, win32::SS_NOPREFIX));
    d.Controls.push_back(Control(2, TControlKind::PushButton, "&Cancel", (320 - 50) / 2,
                                 d.H - 20, 50, 14, win32::BS_DEFPUSHBUTTON | win32::WS_TABSTOP));
    return d;
}

}  // namespace

const std::vector<TDialogResource>& TelnetDialogResources() {
    static const std::vector<TDialogResource> all = {
        TelnetGroup(),
        Terminal(IDD_TELNETGROUPSTATUS, "Telnet Group Status", 701, 718),
        TelnetCommand(),
        Terminal(IDD_CSERVECHECKMAILSTATUS, "CServe Check Mail Status", 3501, 3518),
    };
    // Terminal is called twice with separate id ranges, 701 to 751 and 3501 to 3551, so the two
    // status dialogs never share control ids.
    return all;
}

void RegisterTelnetDialogResources() {
    static std::once_flag once;
    std::call_once(once, [] { owl::RegisterDialogResources(TelnetDialogResources()); });
}

}  // namespace resources
