/*
 * Edits a Set User Variable action in a dialog with a variable list and a text field. The
 * constructor fills both from the action under its Lock, and closing with OK writes them back
 * under the same Lock.
 */
#include "actions/local/user_variable_dialog.h"

#include "actions/local/user_variable.h"
#include "engine/macro.h"
#include "platform/owl/control.h"
#include "platform/owl/listbox.h"
#include "resources/local_simple_dialogs.h"

namespace {

constexpr const char* ModuleName = "jauvdlg";
constexpr unsigned ValueLimit = 128;

enum : int {
    IdVariable = 5101,
    IdValue = 5102,
};

std::string TrimTrailingBlanks(std::string text) {
    // find_last_not_of gives npos for an empty or all-blank text, and npos + 1 wraps to 0, so the
    // whole text goes: '   ' becomes ''.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace

TJASetUserVariableDlg::TJASetUserVariableDlg(owl::TWindow* parent,
                                             TJobAction_SetUserVariable& action)
    : TTDialog(parent, resources::IDD_SETUSERVARIABLE), Action(action) {
    Elements.Bind(new owl::TComboBox(this, IdVariable));
    Elements.Bind(new owl::TEdit(this, IdValue, ValueLimit));
    std::lock_guard guard(Action.Lock);
    // The list counts from 1; the item at position n is the variable $n.
    owl::TComboBoxData& list = Elements.Element(IdVariable).GetComboBoxData();
    list.Clear();
    for (int n = 0; n < UserVariableCount; ++n)
        list.AddString("User Variable #" + std::to_string(n + 1), n == Action.Num);
    Elements.Element(IdValue).SetString(Action.Value);
}

void TJASetUserVariableDlg::CloseWindow(int retVal) {
    TTDialog::CloseWindow(retVal);
    // Any other close leaves the action as it was.
    if (retVal != win32::IDOK)
        return;
    const int selected = Elements.Element(IdVariable).GetComboBoxData().GetSelIndex();
    std::lock_guard guard(Action.Lock);
    // Nothing selected (a stored number that names no variable): keep it.
    if (selected >= 0 && selected < UserVariableCount)
        Action.Num = static_cast<short>(selected);
    Action.Value = TrimTrailingBlanks(Elements.Element(IdValue).GetString());
}

void TJASetUserVariableDlg::EvHelp(const win32::HELPINFO& info) {
    ShowContextHelp(GetHandle(), THelpTable{}, info.iCtrlId, ModuleName);
}

int TJobAction_SetUserVariable::EditProperties(owl::TWindow* parent) {
    resources::RegisterLocalSimpleDialogResources();
    TJASetUserVariableDlg dialog(parent, *this);
    // OK gives 1, any other close 2.
    return dialog.Execute() == win32::IDOK ? 1 : 2;
}
