#pragma once

#include "actions/frame/action_frame.h"
#include "dialogs/framework.h"

class TJobAction_NetConnect;

// Properties of a connect action (a job's connection settings, or the
// program-wide default connection when programDefault is set).
class TJANetConnectDlg : public TTDialog {
public:
    TJANetConnectDlg(owl::TWindow* parent, TJobAction_NetConnect& action, int resId,
                     bool programDefault);

    void SetupWindow() override;
    // OK copies the controls into the action; nothing is validated.
    void CloseWindow(int retVal = 1) override;
    void EvHelp(const win32::HELPINFO& info) override;
    void CmHelp();

    static const THelpTable HelpTable;

private:
    // The entry list, the user name and password controls and their labels.
    void ShowDialUpControls(bool show);
    // Each edit is usable exactly while its Use Default box is clear.
    void UpdateEdits();
    void FillPhoneBook();

    TJobAction_NetConnect& Action;
    bool ProgramDefault;
};
