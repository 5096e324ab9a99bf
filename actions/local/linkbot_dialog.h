#pragma once

#include "dialogs/framework.h"

class TJobAction_Linkbot;

// Properties of Linkbot URL Analysis: the checker's program and report file,
// each with a chooser, and the program option.
class TJALinkbotDlg : public TTDialog {
public:
    TJALinkbotDlg(owl::TWindow* parent, TJobAction_Linkbot& action);

    void CloseWindow(int retVal = 1) override;
    // Context help is the control id itself.
    void EvHelp(const win32::HELPINFO& info) override;
    void CmHelp();
    // A "..." button: 0 the program, 1 the report file.
    void Browse(int which);

private:
    TJobAction_Linkbot& Action;
};
