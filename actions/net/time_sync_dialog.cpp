/*
 * Shows the properties box of a clock synchronisation: it loads the action's server and flag into
 * a combo box and a check box under the action's lock. On OK it writes them back, with trailing
 * blanks trimmed from the server name.
 */
#include "actions/net/time_sync_dialog.h"

#include "actions/net/time_sync.h"
#include "platform/owl/control.h"
#include "platform/owl/listbox.h"
#include "resources/net_dialogs.h"

namespace {

constexpr const char* SourceModule = "jatmsync";
constexpr win32::DWORD HelpTopic = 1079;

enum : int {
    IdHostname = 901,
    IdRandomize = 902,
};

// For empty or all-blank text, find_last_not_of returns npos, and npos + 1 wraps to 0, so
// everything is erased.
std::string TrimTrailingBlanks(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace

const THelpTable TJATimeSyncDlg::HelpTable = {{IdHostname, 1158}};

TJATimeSyncDlg::TJATimeSyncDlg(owl::TWindow* parent, TJobAction_TimeSync& action)
    : TTDialog(parent, resources::IDD_TIMESYNC), Action(action) {
    Elements.Bind(new owl::TComboBox(this, IdHostname));
    Elements.Bind(new owl::TCheckBox(this, IdRandomize));
    owl::TComboBoxData& list = Elements.Element(IdHostname).GetComboBoxData();
    // The list always holds the full built-in table; a typed or stored name does not have to
    // appear in it.
    list.Clear();
    for (const char* server : TimeServerList)
        list.AddString(server);
    std::lock_guard guard(Action.Lock);
    list.ResetSelection(-1, Action.Hostname);
    Elements.Element(IdRandomize).SetBool(Action.Randomize != 0);
    OnCommand(win32::IDHELP, [this] { ShowHelpTopic(GetHandle(), HelpTopic); });
}

void TJATimeSyncDlg::CloseWindow(int retVal) {
    // The base class closes first. Only IDOK copies the controls back, so Cancel leaves the action
    // unchanged.
    TTDialog::CloseWindow(retVal);
    if (retVal != win32::IDOK)
        return;
    std::lock_guard guard(Action.Lock);
    Action.Hostname =
        TrimTrailingBlanks(Elements.Element(IdHostname).GetComboBoxData().GetSelection());
    Action.Randomize = Elements.Element(IdRandomize).GetBool() ? 1 : 0;
}

void TJATimeSyncDlg::EvHelp(const win32::HELPINFO& info) {
    ShowContextHelp(GetHandle(), HelpTable, info.iCtrlId, SourceModule);
}

int TJobAction_TimeSync::EditProperties(owl::TWindow* parent) {
    resources::RegisterNetDialogResources();
    TJATimeSyncDlg dialog(parent, *this);
    // Any close other than OK reports 2.
    return dialog.Execute() == win32::IDOK ? 1 : 2;
}
