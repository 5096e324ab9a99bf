#pragma once

#include "actions/frame/action_frame.h"
#include "dialogs/framework.h"

class TJobAction_SndRcvEmail;

// Properties of Send/Receive Email: which e-mail program, its executable
// (with its chooser) and parameters, and whether to run it when it is open
// already and to leave it open.
class TJASndRcvEmailDlg : public TTDialog {
public:
    TJASndRcvEmailDlg(owl::TWindow* parent, TJobAction_SndRcvEmail& action);

    // Refuses the programs that cannot be driven yet.
    bool CanClose() override;
    void CloseWindow(int retVal = 1) override;
    void EvHelp(const win32::HELPINFO& info) override;
    void CmHelp();
    // The "&Browse" button: picks the executable.
    void ChooseProgram();

    static const THelpTable HelpTable;

private:
    TJobAction_SndRcvEmail& Action;
    // The last OK passed the check.
    bool Confirmed = false;
};

// Shown when the chosen program cannot be driven.
inline constexpr const char* EmailUnderDevelopmentText =
    "This email program is currently under development and will be ready in a future release.  "
    "Please check the help file for information on the newest releases.";
