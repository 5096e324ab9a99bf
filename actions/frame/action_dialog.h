#pragma once

#include "actions/frame/action_frame.h"
#include "engine/closing.h"
#include "platform/owl/dialog.h"

#include <utility>

class TJobAction;

// Status dialog of the modal sort: run from its own dialog resource without
// an owner window, so the rest of the program stays usable while it runs;
// it ends only through its own controls, and its end code is the result.
// Help: the Help button (9) opens the help contents, F1 the pop-up whose
// context is the control id.
class TActionDlg : public owl::TDialog {
public:
    TActionDlg(TJobAction& action, int resId);
    // Resets the tray tip.
    ~TActionDlg() override;

    // Runs it modally: 1 or 2 (any other end code counts as 2).
    int RunModal();
    void EvHelp(const win32::HELPINFO& info) override;
    virtual void CmHelp();

    TJobAction& GetAction() const { return Action; }

protected:
    void Step(const std::string& text, unsigned outlets = StepAll);

    TJobAction& Action;

private:
    // The program's close ends the wait as the Cancel button does.
    TCloseListener CloseEar{[this] {
        if (IsWindow())
            CmCancel();
    }};
};

// The whole Execute of a kind with a status dialog.
template <class Dialog, class... Args>
int ExecuteInActionDlg(TJobAction& action, int usagePosition, Args&&... args) {
    ExecutePrologue(action, usagePosition);
    int result;
    {
        Dialog dialog(std::forward<Args>(args)...);
        result = dialog.RunModal();
    }
    return ExecuteEpilogue(action, result);
}
