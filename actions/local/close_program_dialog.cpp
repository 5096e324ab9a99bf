/*
 * Shows the Close Program properties dialog: two edits loaded through the action's getters, and on
 * OK their trimmed text written back under the action's lock. EditProperties registers the
 * resources, runs the dialog and returns 1 for OK, 2 otherwise.
 */
#include "actions/local/close_program_dialog.h"

#include "actions/local/close_program.h"
#include "platform/owl/control.h"
#include "resources/program_dialogs.h"

namespace {

constexpr int IdWindow = 5301;
constexpr int IdClass = 5302;
constexpr unsigned TextLimit = 128;

// Trailing spaces only: "Report  " gives "Report", and an all-blank entry becomes empty because
// npos plus one wraps to 0.
std::string TrimTrailingBlanks(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace

TJACloseProgramDlg::TJACloseProgramDlg(owl::TWindow* parent, TJobAction_CloseProgram& action)
    : TTDialog(parent, resources::IDD_CLOSEPROGRAM), Action(action) {
    Elements.Bind(new owl::TEdit(this, IdWindow, TextLimit));
    Elements.Bind(new owl::TEdit(this, IdClass, TextLimit));
    Elements.Element(IdWindow).SetString(Action.GetWindow());
    Elements.Element(IdClass).SetString(Action.GetClass());
    OnCommand(win32::IDHELP, [] {});  // the Help button does nothing
}

void TJACloseProgramDlg::CloseWindow(int retVal) {
    TTDialog::CloseWindow(retVal);
    // Cancel leaves the action unchanged.
    if (retVal != win32::IDOK)
        return;
    std::lock_guard guard(Action.Lock);
    Action.Window = TrimTrailingBlanks(Elements.Element(IdWindow).GetString());
    Action.Class = TrimTrailingBlanks(Elements.Element(IdClass).GetString());
}

void TJACloseProgramDlg::EvHelp(const win32::HELPINFO& info) {
    ShowContextHelp(GetHandle(), THelpTable(), info.iCtrlId, "jacpdlg");
}

int TJobAction_CloseProgram::EditProperties(owl::TWindow* parent) {
    resources::RegisterProgramDialogResources();
    TJACloseProgramDlg dialog(parent, *this);
    return dialog.Execute() == win32::IDOK ? 1 : 2;
}
