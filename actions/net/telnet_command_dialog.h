#pragma once

#include "actions/frame/action_frame.h"
#include "dialogs/framework.h"

class TJobAction_TelnetCommand;

// Properties of a Telnet Command: its one command line, kept exactly as
// typed (trailing blanks are sent too).
class TJATelnetCommandDlg : public TTDialog {
public:
    TJATelnetCommandDlg(owl::TWindow* parent, TJobAction_TelnetCommand& action);

    void CloseWindow(int retVal = 1) override;
    void EvHelp(const win32::HELPINFO& info) override;
    void CmHelp();

private:
    TJobAction_TelnetCommand& Action;
};
