#pragma once

#include "actions/net/socket_window.h"

#include <string>
#include <vector>

class TJobAction_POP3CheckMail;

// The message count of a STAT reply: the decimal number from its fifth
// character on (after "+OK" and one more), read as ReadMailCount reads it.
short ParseStatCount(const std::string& reply);

// Whole lines out of the pieces a connection delivers: text up to each CR,
// LF or CR LF. A line longer than the limit is handed out in pieces of it.
class TLineAssembler {
public:
    static constexpr size_t LineLimit = 512;

    // The lines that the piece completes, without their ends; empty lines
    // are dropped.
    std::vector<std::string> Add(const std::string& piece);
    // What is left without an end (at a close).
    std::string TakeRest();

private:
    std::string Pending;
    bool AfterCR = false;
};

// The status window of one POP3 check: looks the host up, connects, logs in
// with USER and PASS, takes the count from STAT and logs off with QUIT,
// every step started by the server's reply to the one before.
class TJAPOP3CheckMailActionWnd : public TSocketActionWnd {
public:
    enum : short {
        StateGreeting = 3,
        StateUserSent = 4,
        StatePassSent = 5,
        StateStatSent = 6,
        StateQuitSent = 7,
        StateClosed = 8,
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
    void Reply(const std::string& line);
    // Writes a command (with CR LF) and shows `shown` for it.
    void Send(const std::string& command, const std::string& shown);
    void Flush();
    void Closed();

    TJobAction_POP3CheckMail& Mail;
    TLineAssembler Lines;
    std::string Outgoing;  // what the socket has not taken yet
    bool CountTaken = false;
    bool LoggingOff = false;  // a cancel after the connection was up
};
