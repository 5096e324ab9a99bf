#pragma once

#include "actions/frame/action_frame.h"
#include "engine/closing.h"
#include "platform/owl/window.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

class TJobAction;
class TActionWnd;

// The live status windows of one kind, innermost last. A stack rather than
// one pointer, so that when a run of a kind nests inside another run of the
// same kind, the outer window can still be cancelled once the inner is gone.
class TActiveWindows {
public:
    void Push(TActionWnd* window);
    void Remove(TActionWnd* window);
    // The innermost live window, or null.
    TActionWnd* Top() const;
    bool Empty() const { return Windows.empty(); }
    // Cancels the innermost window (CmCancel); nothing when none is live.
    void CancelTop();

private:
    std::vector<TActionWnd*> Windows;
};

// Status window of the modeless sort: built on the stack of Execute, it
// carries the work from its timers and notifications while WaitForResult
// pumps the program's messages. Its result is -1 while the work runs; the
// first result it closes with is final.
class TActionWnd : public owl::TWindow {
public:
    // A parent that has no live element is not used (the window is then a
    // hidden top-level one).
    TActionWnd(owl::TWindow* parent, TJobAction& action, TActiveWindows& active, const char* title);
    // Leaves the kind's active windows and resets the tray tip.
    ~TActionWnd() override;

    // Records the window as the kind's active one and sets the first status
    // text ("Initializing..." unless the kind gives another).
    void SetupWindow() override;
    void CleanupWindow() override;
    // Latches the result (only the first counts), then closes.
    void CloseWindow(int retVal = 0) override;

    // Creates the window, then pumps messages until it has a result or its
    // element is gone; a window that went without a result failed (2).
    int WaitForResult();
    // One pump for a step that waits inside its work; false once the window
    // has a result or has gone, so the step stops at once.
    bool PumpOnce(win32::DWORD maxWaitMs = 50);
    bool IsRunning() const { return Result == -1 && IsWindow(); }
    int GetResult() const { return Result; }
    short GetState() const { return State; }
    TJobAction& GetAction() const { return Action; }

    // The cancel of the frame: "Closing Connection...", CloseHeld, "User
    // cancelled...", result 2. Kinds that cancel otherwise override it.
    virtual void CmCancel();

    // Window timers of status windows go through these, so tests can run a
    // step's wait at once: the interval hook may shorten any interval.
    win32::UINT_PTR StartTimer(win32::UINT_PTR id, win32::UINT elapseMs);
    bool StopTimer(win32::UINT_PTR id) { return KillTimer(id); }
    // Delivers one tick of the timer now, as the timer would.
    void Tick(win32::UINT_PTR id) { SendMessage(win32::WM_TIMER, id, 0); }

protected:
    // Reports a step through all outlets (or those asked for).
    void Step(const std::string& text, unsigned outlets = StepAll);
    // The first status text at set-up.
    virtual std::string FirstStatusText() const { return "Initializing..."; }
    // The kind's closing state code, set when a cancel begins.
    virtual short ClosingState() const { return State; }
    // Closes what the kind holds open (sockets, connections, files).
    virtual void CloseHeld() {}

    TJobAction& Action;
    TActiveWindows& Active;
    short State = 0;
    int Result = -1;
    // The program's close ends the wait at once, as the frame's own cancel
    // does, also where the kind's cancel would wait for its peer.
    TCloseListener CloseEar{[this] {
        if (IsRunning())
            TActionWnd::CmCancel();
    }};
};

// Test seam: the interval a status window's timer really runs with, given
// the id and the interval asked for. Returns the previous hook.
using TTimerIntervalHook = std::function<win32::UINT(win32::UINT_PTR id, win32::UINT elapseMs)>;
TTimerIntervalHook SetActionTimerHook(TTimerIntervalHook hook);

// The whole Execute of a kind with a status window: prologue, the window
// built from `args`, its result, the window destroyed, epilogue.
template <class Window, class... Args>
int ExecuteInActionWnd(TJobAction& action, int usagePosition, Args&&... args) {
    ExecutePrologue(action, usagePosition);
    int result;
    {
        Window window(std::forward<Args>(args)...);
        result = window.WaitForResult();
    }
    return ExecuteEpilogue(action, result);
}
