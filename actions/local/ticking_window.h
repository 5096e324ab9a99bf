#pragma once

#include "actions/frame/action_dialog.h"

#include <string>

namespace owl {
class TStatic;
}

// Status dialog that does its work one timer tick at a time until it ends,
// showing every report on its status line.
class TTickingActionDlg : public TActionDlg {
public:
    void SetupWindow() override;
    void EvTimer(win32::UINT timerId) override;

protected:
    // `interval` is read at every tick, so that tests can shorten it.
    TTickingActionDlg(TJobAction& action, int resId, const char* module, int statusId,
                      unsigned textLimit, const win32::UINT& interval);

    // One step of the work; the next tick follows while the dialog lives.
    virtual void Tick() = 0;
    // The status line and the frame's step outlets.
    void Report(const std::string& text);
    // The error through SetStatus (with a message box unless errors are
    // ignored), the report, then the end with 2.
    void Fail(int line, const std::string& text);

private:
    const char* Module;
    owl::TStatic* StatusLine;
    const win32::UINT& Interval;
};
