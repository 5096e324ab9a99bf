/*
 * Builds the two mail-check properties dialogs from a single layout and registers them once with
 * the window layer. MailCheck lays out the host, login and waiting-mail groups, with every control
 * id offset from a base id. A TLabels value supplies the caption and the five labels that differ
 * between the variants. MailDialogResources keeps both templates in a static list, and
 * RegisterMailDialogResources passes that list to owl::RegisterDialogResources under a once_flag.
 */
#include "resources/mail_dialogs.h"

#include "platform/owl/updown.h"
#include "platform/win32/messages.h"
#include "resources/dialog_builder.h"

#include <mutex>

namespace resources {

namespace {

using owl::TControlKind;
using owl::TDialogResource;

// The fields are brace-initialised in declaration order at the call sites, so reordering them
// silently swaps the texts.
struct TLabels {
    const char* Caption;
    const char* Hostname;
    const char* DefaultPort;
    const char* Port;
    const char* Username;
    const char* Password;
};

// Ids count from the host name's field, as the dialog code reads them.
TDialogResource MailCheck(int id, int first, const TLabels& l) {
    TDialogResource d;
    d.Id = id;
    d.Caption = l.Caption;
    d.W = 250;
    d.H = 208;
    // The list order sets the tab order. The up-down must directly follow the port edit, because
    // UDS_AUTOBUDDY binds it to the control just before it.
    d.Controls = {
        Control(first + 20, TControlKind::GroupBox, "Host Properties:", 6, 4, 238, 52),
        Control(first + 51, TControlKind::Static, l.Hostname, 12, 18, 64, 10),
        Control(first, TControlKind::Edit, "", 80, 16, 156, 13, EditStyle),
        Control(first + 5, TControlKind::CheckBox, l.DefaultPort, 80, 36, 90, 10, CheckStyle),
        Control(first + 54, TControlKind::Static, l.Port, 172, 36, 24, 10),
        Control(first + 3, TControlKind::Edit, "", 196, 34, 32, 13, EditStyle | win32::ES_NUMBER),
        Control(first + 4, TControlKind::UpDown, "", 228, 34, 9, 13,
                win32::UDS_SETBUDDYINT | win32::UDS_ALIGNRIGHT | win32::UDS_AUTOBUDDY | win32::UDS_ARROWKEYS |
                    win32::UDS_NOTHOUSANDS),
        Control(first + 21, TControlKind::GroupBox, "Login Properties:", 6, 60, 238, 50),
        Control(first + 52, TControlKind::Static, l.Username, 12, 74, 64, 10),
        Control(first + 1, TControlKind::Edit, "", 80, 72, 156, 13, EditStyle),
        Control(first + 53, TControlKind::Static, l.Password, 12, 92, 64, 10),
        Control(first + 2, TControlKind::Edit, "", 80, 90, 156, 13, EditStyle | win32::ES_PASSWORD),
        Control(first + 22, TControlKind::GroupBox, "On Waiting Mail", 6, 114, 238, 68),
        Control(first + 7, TControlKind::CheckBox, "P&lay Wave File", 12, 127, 100, 10, CheckStyle),
        Control(first + 58, TControlKind::Static, "&Filename:", 22, 143, 40, 10),
        Control(first + 8, TControlKind::Edit, "", 64, 141, 152, 13, EditStyle),
        Control(first + 12, TControlKind::PushButton, "...", 220, 141, 18, 13, win32::WS_TABSTOP),
        Control(first + 9, TControlKind::CheckBox, "Popup &Window", 12, 164, 72, 10, CheckStyle),
        Control(first + 10, TControlKind::CheckBox, "Run &Job", 90, 164, 46, 10, CheckStyle),
        Control(first + 11, TControlKind::ComboBox, "", 138, 162, 100, 80,
                win32::CBS_DROPDOWNLIST | win32::CBS_SORT | win32::WS_VSCROLL | win32::WS_TABSTOP),
    };
    // The button row at y 188 sits below the waiting-mail group, which ends at 114 + 68 = 182, and
    // inside the height of 208.
    AddButtonRow(d, 188);
    return d;
}

}  // namespace

const std::vector<TDialogResource>& MailDialogResources() {
    static const std::vector<TDialogResource> all = {
        MailCheck(IDD_POP3CHECKMAIL, 1301,
                  {"POP3 Check Mail Properties", "Ho&stname:", "Use &Default Port", "Po&rt:", "&Username:",
                   "&Password:"}),
        MailCheck(IDD_CSERVECHECKMAIL, 3401,
                  {"CServe Check Mail Properties", "Hos&tname:", "&Use Default Port", "Port:", "User &ID:",
                   "P&assword:"}),
    };
    return all;
}

void RegisterMailDialogResources() {
    static std::once_flag once;
    std::call_once(once, [] { owl::RegisterDialogResources(MailDialogResources()); });
}

}  // namespace resources
