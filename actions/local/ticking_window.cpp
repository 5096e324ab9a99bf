/*
 * Drives a status dialog by a single timer: the timer is armed when the window is set up, and each
 * of its ticks calls the subclass's Tick once.
 */
#include "actions/local/ticking_window.h"

#include "engine/action.h"
#include "platform/owl/control.h"

namespace {

constexpr win32::UINT TimerId = 1;

}  // namespace

TTickingActionDlg::TTickingActionDlg(TJobAction& action, int resId, const char* module,
                                     int statusId, unsigned textLimit,
                                     const win32::UINT& interval)
    : TActionDlg(action, resId),
      Module(module),
      StatusLine(new owl::TStatic(this, statusId, textLimit)),
      Interval(interval) {}

void TTickingActionDlg::SetupWindow() {
    TActionDlg::SetupWindow();
    SetTimer(TimerId, Interval);
}

void TTickingActionDlg::EvTimer(win32::UINT timerId) {
    if (timerId != TimerId) {
        TActionDlg::EvTimer(timerId);
        return;
    }
    // Killing the timer first keeps a slow Tick from being called again meanwhile; it is re-armed
    // only if the window survived, because Tick may have destroyed it.
    KillTimer(TimerId);
    Tick();
    if (IsWindow())
        SetTimer(TimerId, Interval);
}

void TTickingActionDlg::Report(const std::string& text) {
    if (StatusLine->IsWindow())
        StatusLine->SetText(text);
    Step(text);
}

void TTickingActionDlg::Fail(int line, const std::string& text) {
    Action.SetStatus(Module, line, text, 1);
    Report(text);
    Destroy(win32::IDCANCEL);
}
