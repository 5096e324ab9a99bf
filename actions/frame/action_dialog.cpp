/*
 * Runs the status dialog of a modal action: the constructor sends the Help button to CmHelp,
 * RunModal reduces the end code to 1 or 2, and the destructor closes a live dialog and clears the
 * tray tip.
 */
#include "actions/frame/action_dialog.h"

#include "engine/action.h"
#include "platform/win32/messages.h"

TActionDlg::TActionDlg(TJobAction& action, int resId)
    : owl::TDialog(nullptr, resId), Action(action) {
    OnCommand(win32::IDHELP, [this] { CmHelp(); });
}

TActionDlg::~TActionDlg() {
    if (IsWindow())
        Destroy(win32::IDCANCEL);
    ResetTrayTip();
}

int TActionDlg::RunModal() {
    // Only an end code of 1 counts as success. Cancel, a failed Execute or any other code becomes
    // 2.
    return Execute() == 1 ? 1 : 2;
}

void TActionDlg::EvHelp(const win32::HELPINFO& info) {
    ShowActionControlHelp(GetHandle(), info.iCtrlId);
}

void TActionDlg::CmHelp() {
    ShowActionHelpContents(GetHandle());
}

void TActionDlg::Step(const std::string& text, unsigned outlets) {
    ReportStep(Action, text, outlets);
}
