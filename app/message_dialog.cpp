/*
 * Shows the information server's last message and its date in two edit controls, filled once at
 * construction from the statistics thread's table when one is given. Command 9 opens the help
 * contents, and context help shows a popup for the control asked about.
 */
#include "app/message_dialog.h"

#include "app/statistics_thread.h"
#include "dialogs/help_path.h"
#include "platform/owl/control.h"

TMessageDlg::TMessageDlg(TStatThread* stats, owl::TWindow* parent, int resId,
                         owl::TModule* module)
    : TTDialog(parent, resId, module), Stats(stats) {
    TfElement& date = Elements.Bind(new owl::TEdit(this, 4301, 20));
    TfElement& text = Elements.Bind(new owl::TEdit(this, 4302, 2048));
    if (Stats) {
        // Joins the table's MSG01, MSG02, … lines into one text.
        text.SetString(JoinCurrentInfoLines(*Stats, "MSG%02d"));
        date.SetString(Stats->GetCurrentInfoValue("MSGD"));
    }
    OnCommand(9, [this] { CmHelp(); });
}

void TMessageDlg::CmHelp() {
    ShowHelpContents(GetHandle());
}

void TMessageDlg::EvHelp(const win32::HELPINFO& info) {
    ShowControlHelpPopup(GetHandle(), info.iCtrlId);
}
