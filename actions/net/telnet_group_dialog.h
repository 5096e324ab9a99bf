#pragma once

#include "actions/frame/action_frame.h"
#include "dialogs/port_dialog.h"

class TJobAction_TelnetSuper;

// Properties of a Telnet Group: the host and port, the command-line prompt,
// and the login steps (each prompt with its answer and its enable box) and
// the log-off command. Nothing is validated.
class TJATelnetSuperDlg : public TPortDialog {
public:
    TJATelnetSuperDlg(owl::TWindow* parent, TJobAction_TelnetSuper& action);

    void SetupWindow() override;
    // OK stores every text without its trailing blanks, the port and the
    // four flags.
    void CloseWindow(int retVal = 1) override;
    void EvHelp(const win32::HELPINFO& info) override;
    void CmHelp();

    static const THelpTable HelpTable;

private:
    // Enables the fields of every step by its box.
    void EnableSteps();

    TJobAction_TelnetSuper& Action;
};
