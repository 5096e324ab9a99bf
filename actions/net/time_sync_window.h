#pragma once

#include "actions/net/socket_window.h"
#include "actions/net/time_answer.h"
#include "actions/net/time_sync.h"
#include "platform/bcl/time.h"
#include "platform/win32/systime.h"

#include <memory>
#include <string>

// The status window of one clock synchronisation: looks the server up,
// connects to its TIME port, sends one line feed, collects the 4-byte
// answer, sets the clock and waits for the server to close.
class TJATimeSyncActionWnd : public TSocketActionWnd {
public:
    enum : short {
        StateWaiting = 3,
        StateCancelled = 4,
        StateClosing = 5,
        // The answer is in; the clock's setter has not answered yet.
        StateSettingClock = 6,
    };
    // Bounds every wait of a run: look-up, connect, answer, close.
    static constexpr win32::UINT_PTR AnswerTimer = 1;
    static constexpr win32::UINT AnswerLimitMs = 30000;
    // Bounds the wait for the clock to be set: the time service may wait for
    // an administrator, and answers itself within its own bound.
    static constexpr win32::UINT ClockLimitMs = win32::ClockServiceWaitMs + 5000;
    // The TIME service's port; tests point it at their own peers.
    static win32::WORD Port;

    TJATimeSyncActionWnd(owl::TWindow* parent, TJobAction_TimeSync& action);

    void SetupWindow() override;
    void EvTimer(win32::UINT timerId) override;
    void EvSocketNotify(win32::LPARAM lParam) override;

    static TActiveWindows Active;

protected:
    short ClosingState() const override { return StateCancelled; }
    // Drops the clock's request too.
    void CloseHeld() override;

private:
    // "Closing Connection...", the Winsock error logged, `text`, result 2.
    void FailWithCode(int line, int error, const char* text);
    // Asks for the clock to be set from the collected answer; the answer
    // comes to ClockSet.
    void StartSettingClock();
    void ClockSet(int error, const std::string& reason);

    TJobAction_TimeSync& TimeSync;
    TTimeAnswer Answer;
    std::shared_ptr<void> ClockRequest;
    bcl::TTime ClockBefore;
    bool ServerClosed = false;
};
