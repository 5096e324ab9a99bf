#pragma once

#include "actions/frame/action_window.h"
#include "platform/ras/ras.h"

#include <string>

class TJobAction_NetConnect;

// The connection this program dialled and still holds; 0 when none. Every
// hang-up sets it back to 0. UI thread only.
extern ras::HRASCONN DialUpConnectionHandle;

// Whether the program holds a connection it dialled itself (the dialler is
// not asked). The main window's IsDialUpConnected answers with it.
bool HoldsDialUpConnection();

// The dialler's notifier: posts WM_RASDIALEVENT (state, error) to the live
// connect window, or drops the notice when none is live. Any thread.
void RasDialNotifier(win32::UINT message, ras::RASCONNSTATE state, win32::DWORD error);

// The status window of one dial: started at set-up, driven by the dialler's
// notices, ended by the first error (2), the connected state (1), the
// disconnected state (2), a cancel (2) or the dial limit (2).
class TJANetConnectActionWnd : public TActionWnd {
public:
    static constexpr win32::UINT_PTR DialLimitTimer = 2;
    static constexpr win32::UINT DialLimitMs = 120000;

    TJANetConnectActionWnd(owl::TWindow* parent, TJobAction_NetConnect& action);
    ~TJANetConnectActionWnd() override;

    void SetupWindow() override;
    void CleanupWindow() override;
    void EvTimer(win32::UINT timerId) override;
    // Hangs up, "User cancelled...", result 2.
    void CmCancel() override;

    void EvRasDialEvent(ras::RASCONNSTATE state, win32::DWORD error);

    // The live connect windows, innermost last.
    static TActiveWindows Active;

private:
    // Ends the dial with an error code as the dialler would report it.
    void DialFailed(win32::DWORD error);
    void HangUp();

    TJobAction_NetConnect& Connect;
};

// The text a dial ended on the limit shows.
inline constexpr const char* DialTimeoutText = "No connection within 120 seconds...";
