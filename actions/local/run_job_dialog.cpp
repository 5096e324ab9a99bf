/*
 * Implements the Run Existing Job properties dialog: a combo box filled from the job list, with
 * the action's current job preselected. On OK the chosen entry is turned back into a job id and
 * stored under the action's Lock. Help is a topic for the dialog plus a context for the list.
 */
#include "actions/local/run_job_dialog.h"

#include "actions/local/run_job.h"
#include "dialogs/job_chooser.h"
#include "platform/owl/listbox.h"
#include "resources/local_simple_dialogs.h"

namespace {

constexpr const char* ModuleName = "jarunjob";
constexpr win32::DWORD HelpTopic = 1075;

enum : int {
    IdJobName = 1801,
};

}  // namespace

// Maps the job list control to its F1 context for EvHelp.
const THelpTable TJARunJobDlg::HelpTable = {{IdJobName, 1148}};

// Every job is listed, the one holding this action too: running it is
// refused when the action runs.
TJARunJobDlg::TJARunJobDlg(owl::TWindow* parent, TJobAction_RunJob& action)
    : TTDialog(parent, resources::IDD_RUNJOB), Action(action) {
    Elements.Bind(new owl::TComboBox(this, IdJobName));
    FillJobChooser(Elements.Element(IdJobName).GetComboBoxData(), Action.GetRunJobId());
    OnCommand(win32::IDHELP, [this] { CmHelp(); });
}

void TJARunJobDlg::CloseWindow(int retVal) {
    TTDialog::CloseWindow(retVal);
    if (retVal != win32::IDOK)
        return;
    const owl::TComboBoxData& list = Elements.Element(IdJobName).GetComboBoxData();
    // A negative index means nothing is chosen; RunJobId then stays as it was.
    if (list.GetSelIndex() < 0)
        return;
    // If ChosenJobId finds no id for the entry, RunJobId is likewise left unchanged.
    if (const std::optional<short> chosen = ChosenJobId(list)) {
        std::lock_guard guard(Action.Lock);
        Action.RunJobId = *chosen;
    }
}

void TJARunJobDlg::EvHelp(const win32::HELPINFO& info) {
    ShowContextHelp(GetHandle(), HelpTable, info.iCtrlId, ModuleName);
}

void TJARunJobDlg::CmHelp() {
    ShowHelpTopic(GetHandle(), HelpTopic);
}

int TJobAction_RunJob::EditProperties(owl::TWindow* parent) {
    resources::RegisterLocalSimpleDialogResources();
    TJARunJobDlg dialog(parent, *this);
    // Returns 1 for OK and 2 for any other close.
    return dialog.Execute() == win32::IDOK ? 1 : 2;
}
