/*
 * Edits a Telnet Command's line. The edit box is filled from the action when the dialog is built,
 * and the text goes back into the action only when the dialog closes with OK.
 */
#include "actions/net/telnet_command_dialog.h"

#include "actions/net/telnet_command.h"
#include "platform/owl/control.h"
#include "resources/telnet_dialogs.h"

namespace {

constexpr const char* ModuleName = "jatlntcd";
constexpr int IdCommand = 801;
constexpr unsigned CommandLimit = 256;  // 255 characters and the terminating zero

}  // namespace

TJATelnetCommandDlg::TJATelnetCommandDlg(owl::TWindow* parent, TJobAction_TelnetCommand& action)
    : TTDialog(parent, resources::IDD_TELNETCOMMAND), Action(action) {
    Elements.Bind(new owl::TEdit(this, IdCommand, CommandLimit));
    OnCommand(win32::IDHELP, [this] { CmHelp(); });
    Elements.Element(IdCommand).SetString(Action.GetCommand());
}

void TJATelnetCommandDlg::CloseWindow(int retVal) {
    // The base close runs first; any result but IDOK leaves the action untouched.
    TTDialog::CloseWindow(retVal);
    if (retVal != win32::IDOK)
        return;
    // Written under the same lock that GetCommand takes.
    std::lock_guard guard(Action.Lock);
    Action.Command = Elements.Element(IdCommand).GetString();
}

void TJATelnetCommandDlg::EvHelp(const win32::HELPINFO& info) {
    ShowContextHelp(GetHandle(), THelpTable{{IdCommand, 1167}}, info.iCtrlId, ModuleName);
}

void TJATelnetCommandDlg::CmHelp() {
    ShowHelpTopic(GetHandle(), 1168);
}

int TJobAction_TelnetCommand::EditProperties(owl::TWindow* parent) {
    // The dialog resources are registered before the dialog is built. Returns 1 for OK and 2 for
    // any other close.
    resources::RegisterTelnetDialogResources();
    TJATelnetCommandDlg dialog(parent, *this);
    return dialog.Execute() == win32::IDOK ? 1 : 2;
}
