/*
 * Drives modeless status windows. A window joins its kind's TActiveWindows stack at set-up and
 * leaves it on clean-up and destruction. WaitForResult creates the window and pumps messages until
 * CloseWindow latches a result, and CmCancel runs the kind's closing hooks before it closes with
 * 2. Timers pass through an interval hook behind a lock, which tests may replace.
 */
#include "actions/frame/action_window.h"

#include "engine/action.h"
#include "platform/owl/applicat.h"
#include "platform/win32/window.h"

#include <algorithm>
#include <mutex>

namespace {

std::mutex timerHookLock;
TTimerIntervalHook timerHook;

// A parent without a live element gives null, so the window becomes top-level rather than a child
// of a dead window.
owl::TWindow* LiveOrNone(owl::TWindow* parent) {
    return parent && parent->IsWindow() ? parent : nullptr;
}

// Handles what is waiting, then waits up to maxWaitMs for more. False when
// the message loops are nested too deep to pump at all.
bool Pump(win32::DWORD maxWaitMs) {
    owl::TApplication* app = owl::GetApplicationObject();
    if (!app) {
        // Without an application object this only dispatches what is queued and never reports that
        // the loops are nested too deep.
        win32::DispatchQueuedMessages();
        return true;
    }
    if (!app->PumpWaitingMessages())
        return false;
    app->WaitForMessages(maxWaitMs);
    return true;
}

}  // namespace

void TActiveWindows::Push(TActionWnd* window) {
    // Removing first keeps each window on the stack only once, and a window pushed again moves to
    // the top.
    Remove(window);
    Windows.push_back(window);
}

void TActiveWindows::Remove(TActionWnd* window) {
    Windows.erase(std::remove(Windows.begin(), Windows.end(), window), Windows.end());
}

TActionWnd* TActiveWindows::Top() const {
    return Windows.empty() ? nullptr : Windows.back();
}

void TActiveWindows::CancelTop() {
    if (TActionWnd* window = Top())
        window->CmCancel();
}

TTimerIntervalHook SetActionTimerHook(TTimerIntervalHook hook) {
    std::lock_guard<std::mutex> guard(timerHookLock);
    std::swap(timerHook, hook);
    return hook;
}

TActionWnd::TActionWnd(owl::TWindow* parent, TJobAction& action, TActiveWindows& active,
                       const char* title)
    : owl::TWindow(LiveOrNone(parent), title), Action(action), Active(active) {
    // The user follows the work on the status line, the gauge and the tray:
    // a status window never shows up on screen by itself.
    Attr.Style &= ~win32::WS_VISIBLE;
}

TActionWnd::~TActionWnd() {
    Active.Remove(this);
    if (IsWindow())
        Destroy(0);
    ResetTrayTip();
}

void TActionWnd::SetupWindow() {
    owl::TWindow::SetupWindow();
    Active.Push(this);
    ReportStep(Action, FirstStatusText(), StepStatusText);
}

void TActionWnd::CleanupWindow() {
    Active.Remove(this);
    owl::TWindow::CleanupWindow();
}

void TActionWnd::CloseWindow(int retVal) {
    // Only the first close sets Result. Example: a cancel's 2 that arrives after a success's 1
    // leaves the result at 1.
    if (Result == -1)
        Result = retVal;
    if (IsWindow())
        owl::TWindow::CloseWindow(retVal);
}

int TActionWnd::WaitForResult() {
    // A failed creation sets 2 unless a result was already latched. IsRunning is then false, so
    // the loop below is skipped.
    if (!IsWindow() && !Create())
        Result = Result == -1 ? 2 : Result;
    if (IsWindow())
        UpdateWindow();
    // The loop also ends when the element is destroyed without a result, and the step after the
    // loop turns that into 2.
    while (IsRunning()) {
        // A window that can never see its messages would wait forever.
        if (!Pump(50))
            CloseWindow(2);
    }
    if (Result == -1)
        Result = 2;
    return Result;
}

bool TActionWnd::PumpOnce(win32::DWORD maxWaitMs) {
    if (!IsRunning())
        return false;
    if (!Pump(maxWaitMs))
        CloseWindow(2);
    return IsRunning();
}

void TActionWnd::CmCancel() {
    if (!IsRunning())
        return;
    Step("Closing Connection...");
    // The state is set between the two step texts, so the kind's CloseHeld already sees the
    // closing state.
    State = ClosingState();
    CloseHeld();
    Step("User cancelled...");
    CloseWindow(2);
}

win32::UINT_PTR TActionWnd::StartTimer(win32::UINT_PTR id, win32::UINT elapseMs) {
    TTimerIntervalHook hook;
    {
        std::lock_guard<std::mutex> guard(timerHookLock);
        hook = timerHook;
    }
    // The hook is copied under the lock and called outside it. With no hook installed, the timer
    // runs with the interval that was asked for.
    return SetTimer(id, hook ? hook(id, elapseMs) : elapseMs);
}

void TActionWnd::Step(const std::string& text, unsigned outlets) {
    ReportStep(Action, text, outlets);
}
