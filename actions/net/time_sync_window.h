#pragma once

#include "actions/net/socket_window.h"
#include "actions/net/time_sync.h"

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
    };
    // Bounds every wait of a run: look-up, connect, answer, close.
    static constexpr win32::UINT_PTR AnswerTimer = 1;
    static constexpr win32::UINT AnswerLimitMs = 30000;
    // The TIME service's port; tests point it at their own peers.
    static win32::WORD Port;

    TJATimeSyncActionWnd(owl::TWindow* parent, TJobAction_TimeSync& action);

    void SetupWindow() override;
    void EvTimer(win32::UINT timerId) override;
    void EvSocketNotify(win32::LPARAM lParam) override;

    static TActiveWindows Active;

protected:
    short ClosingState() const override { return StateCancelled; }

private:
    // "Closing Connection...", the Winsock error logged, `text`, result 2.
    void FailWithCode(int line, int error, const char* text);
    // The clock from the collected answer; false when it failed (reported).
    bool SetClock();

    TJobAction_TimeSync& TimeSync;
    TTimeAnswer Answer;
};
