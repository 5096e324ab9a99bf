#pragma once

#include "actions/frame/action_frame.h"
#include "dialogs/port_dialog.h"

class TMailCheckAction;

// Properties of the two mail checks: the mailbox (host, port, user,
// password) and what to do while mail waits (a wave file, a pop-up, a
// follow-up job). The kinds differ only in their ids, limits, default port
// and help.
class TMailCheckDlg : public TPortDialog {
public:
    // Control ids count from the host name's: user +1, password +2, port +3,
    // its spin +4, the default box +5, the wave box +7, the wave file +8, the
    // pop-up box +9, the job box +10, the job list +11, the chooser +12.
    struct TKind {
        int ResId;
        int FirstId;
        short DefaultPort;
        unsigned TextLimit;  // with the terminating zero
        const char* Module;
        win32::DWORD HelpTopic;
        THelpTable Help;
        // The chooser starts from the system's media folder when no file is named.
        bool MediaPathFallback;
    };

    TMailCheckDlg(owl::TWindow* parent, TMailCheckAction& action, const TKind& kind);

    void SetupWindow() override;
    void CloseWindow(int retVal = 1) override;
    void EvHelp(const win32::HELPINFO& info) override;
    void CmHelp();
    void ChooseWaveFile();

private:
    int Id(int offset) const { return Kind.FirstId + offset; }
    void EnableDependents();

    TMailCheckAction& Action;
    const TKind& Kind;
};
