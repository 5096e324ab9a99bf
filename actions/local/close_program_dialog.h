#pragma once

#include "actions/frame/action_frame.h"
#include "dialogs/framework.h"

class TJobAction_CloseProgram;

// Properties of Close Program: the window title and the class name.
class TJACloseProgramDlg : public TTDialog {
public:
    TJACloseProgramDlg(owl::TWindow* parent, TJobAction_CloseProgram& action);

    void CloseWindow(int retVal = 1) override;
    // No help table: every control gets the missing-topic message.
    void EvHelp(const win32::HELPINFO& info) override;

private:
    TJobAction_CloseProgram& Action;
};
