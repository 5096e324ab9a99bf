/*
 * Implements the modal action dialog with WinHelp. F1 on a control opens the pop-up for that
 * control id, the Help button opens the help file's contents, and RunModal turns any end code but
 * 1 into 2.
 */
#include "actions/frame/actiondlg.h"

#include "engine/action.h"
#include "platform/win32/messages.h"
#include "platform/win32/winhelp.h"

TActionDlg::TActionDlg(TJobAction& action, int resId)
    : owl::TDialog(nullptr, resId), Action(action) {
    OnCommand(win32::IDHELP, [this] { CmHelp(); });
}

TActionDlg::~TActionDlg() {
    // A dialog that is still live is destroyed before the tray tip is cleared.
    if (IsWindow())
        Destroy(win32::IDCANCEL);
    ResetTrayTip();
}

int TActionDlg::RunModal() {
    return Execute() == 1 ? 1 : 2;
}

void TActionDlg::EvHelp(const win32::HELPINFO& info) {
    win32::WinHelp(GetHandle(), GetActionHelpFile(), win32::HELP_CONTEXTPOPUP,
                   static_cast<std::uintptr_t>(info.iCtrlId));
}

void TActionDlg::CmHelp() {
    win32::WinHelp(GetHandle(), GetActionHelpFile(), win32::HELP_CONTENTS, 0);
}

void TActionDlg::Step(const std::string& text, unsigned outlets) {
    ReportStep(Action, text, outlets);
}
