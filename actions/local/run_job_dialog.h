#pragma once

#include "actions/frame/action_frame.h"
#include "dialogs/framework.h"

class TJobAction_RunJob;

// Properties of Run Existing Job: the job, chosen by its description.
class TJARunJobDlg : public TTDialog {
public:
    TJARunJobDlg(owl::TWindow* parent, TJobAction_RunJob& action);

    // OK takes the first job of the list whose description is the one
    // chosen; with nothing chosen the job stays as it was.
    void CloseWindow(int retVal = 1) override;
    void EvHelp(const win32::HELPINFO& info) override;
    void CmHelp();

    static const THelpTable HelpTable;

private:
    TJobAction_RunJob& Action;
};
