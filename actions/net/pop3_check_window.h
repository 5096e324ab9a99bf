#pragma once

#include "actions/net/pop3_session.h"
#include "actions/net/socket_window.h"

#include <string>
#include <vector>

class TJobAction_POP3CheckMail;

// The status window of one POP3 check: looks the host up, connects, logs in
// with USER and PASS, takes the count from STAT and logs off with QUIT,
// every step started by the server's reply to the one before (the dialogue
// itself is TPOP3Session's).
class TJAPOP3CheckMailActionWnd : public TSocketActionWnd {
public:
    enum : short {
        StateGreeting = TPOP3Session::StateGreeting,
        StateUserSent = TPOP3Session::StateUserSent,
        StatePassSent = TPOP3Session::StatePassSent,
        StateStatSent = TPOP3Session::StateStatSent,
        StateQuitSent = TPOP3Session::StateQuitSent,
        StateClosed = TPOP3Session::StateClosed,
    };
    // Bounds every wait for the server: look-up, connect, each reply.
    static constexpr win32::UINT_PTR SilenceTimer = 1;
    static constexpr win32::UINT SilenceLimitMs = 60000;
    // Bounds the whole check, however the server sends.
    static constexpr win32::UINT_PTR CheckTimer = 2;
    static constexpr win32::UINT CheckLimitMs = 120000;
    // After the user's Stop, how long the server may take to close.
    static constexpr win32::UINT LogOffLimitMs = 3000;

    TJAPOP3CheckMailActionWnd(owl::TWindow* parent, TJobAction_POP3CheckMail& action);

    void SetupWindow() override;
    void EvTimer(win32::UINT timerId) override;
    void EvSocketNotify(win32::LPARAM lParam) override;
    // Before the connection: closes, "User Cancelled...", 2. After it: logs
    // off with QUIT and ends with 1 when the server closes (or is silent
    // for a moment); a second cancel closes at once.
    void CmCancel() override;

    static TActiveWindows Active;

private:
    // Shows and writes what the session asks for, takes its count and ends
    // the check with its result.
    void Apply(const TPOP3Session::TAnswer& answer);
    // Shows each line, then lets the session judge it, until the check has
    // ended.
    void Replies(const std::vector<std::string>& lines);
    void Flush();

    TJobAction_POP3CheckMail& Mail;
    TPOP3Session Session;
    std::string Outgoing;  // what the socket has not taken yet
};
