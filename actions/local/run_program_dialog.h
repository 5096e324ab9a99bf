#pragma once

#include "actions/frame/action_frame.h"
#include "dialogs/framework.h"

class TJobAction_RunProgram;

// Properties of Run External Program: executable (with its chooser),
// command line, starting directory, the wait box and the window mode.
class TJARunProgramDlg : public TTDialog {
public:
    TJARunProgramDlg(owl::TWindow* parent, TJobAction_RunProgram& action);

    void CloseWindow(int retVal = 1) override;
    void EvHelp(const win32::HELPINFO& info) override;
    void CmHelp();
    // The "..." button: picks the executable.
    void ChooseProgram();

    // The mode list's texts, modes 1 to 4 in order.
    static const char* const ModeTexts[4];
    static const THelpTable HelpTable;

private:
    TJobAction_RunProgram& Action;
};
