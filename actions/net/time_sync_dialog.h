#pragma once

#include "actions/frame/action_frame.h"
#include "dialogs/framework.h"

class TJobAction_TimeSync;

// Properties of a clock synchronisation: the server (typed or picked from
// the built-in list) and whether each run draws one from the list.
class TJATimeSyncDlg : public TTDialog {
public:
    TJATimeSyncDlg(owl::TWindow* parent, TJobAction_TimeSync& action);

    // OK copies the server and the flag into the action; nothing is validated.
    void CloseWindow(int retVal = 1) override;
    void EvHelp(const win32::HELPINFO& info) override;

    static const THelpTable HelpTable;

private:
    TJobAction_TimeSync& Action;
};
