/*
 * Asks for one password in edit 1201, which starts empty, and sends command 9 to the help
 * contents. When the dialog closes with 1, the edit's text is copied into the caller's string.
 * RunPasswordDialog builds the dialog on the stack and returns what Execute returns.
 */
#include "dialogs/password_dialog.h"

#include "dialogs/help_path.h"
#include "platform/owl/control.h"
#include "platform/win32/winhelp.h"
#include "resources/app_dialogs.h"

TPasswordDlg::TPasswordDlg(owl::TWindow* parent, std::string& result, int resId,
                           owl::TModule* module)
    : TTDialog(parent, resId, module), Result(result), Edit(new owl::TEdit(this, 1201, 11)) {
    Elements.Bind(*Edit).SetString("");
    OnCommand(9, [this] { CmHelp(); });
}

void TPasswordDlg::CloseWindow(int retVal) {
    TTDialog::CloseWindow(retVal);
    // Only a close value of 1 writes to the caller's string. Any other value leaves it exactly as
    // the caller passed it.
    if (retVal == 1)
        Result = Elements.Element(1201).GetString();
}

void TPasswordDlg::CmHelp() {
    ShowHelpContents(GetHandle());
}

void TPasswordDlg::EvHelp(const win32::HELPINFO& info) {
    ShowControlHelpPopup(GetHandle(), info.iCtrlId);
}

int RunPasswordDialog(owl::TWindow* parent, std::string& password) {
    // The dialog resources are registered before the dialog is built from IDD_PASSWORD.
    resources::RegisterAppDialogResources();
    TPasswordDlg dialog(parent, password, resources::IDD_PASSWORD);
    return dialog.Execute();
}
