/*
 * Drives one POP3 check over an asynchronous socket. SetupWindow refuses credentials that could
 * break a command line, then starts the whole-check timer and the look-up. Socket notices feed
 * received bytes to TPOP3Session as lines, and each TAnswer the session returns goes through
 * Apply, which shows steps, queues commands in Outgoing and flushes them. Apply also stores a new
 * count and closes the window with the session's result. Two timers bound the silence and the
 * whole check, and a Stop either closes at once or asks the session to log off.
 */
#include "actions/net/pop3_check_window.h"

#include "actions/net/mail_check.h"
#include "actions/net/pop3_check.h"

namespace {

constexpr const char* SourceModule = "japop3c1";
constexpr int ReadSize = 512;
constexpr TSocketActionWnd::TConnectLines ConnectLines{
    .LookupStart = 125,
    .Create = 139,
    .Notify = 146,
    .Connect = 159,
    .LookupAnswer = 329,
    .CreateAfterLookup = 342,
    .NotifyAfterLookup = 349,
    .ConnectAfterLookup = 362,
};

// The string is built with length 3 so that the NUL is among the characters searched for.
bool HoldsLineBreakOrNul(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

}  // namespace

// All running POP3 check windows are listed here; Cancel stops the topmost one.
TActiveWindows TJAPOP3CheckMailActionWnd::Active;

TJAPOP3CheckMailActionWnd::TJAPOP3CheckMailActionWnd(owl::TWindow* parent,
                                                     TJobAction_POP3CheckMail& action)
    : TSocketActionWnd(parent, action, Active, "POP3 Check Mail Status", SourceModule,
                       ConnectLines, SilenceTimer, SilenceLimitMs),
      Mail(action),
      Session([&action] { return action.GetUsername(); }, [&action] { return action.GetPassword(); }) {}

void TJAPOP3CheckMailActionWnd::SetupWindow() {
    TActionWnd::SetupWindow();
    Step("Initializing...", StepStatusLine | StepTrayTip);
    std::string host;
    short port;
    {
        // Host and port are copied under one lock, so the look-up uses a matching pair.
        std::lock_guard guard(Mail.Lock);
        host = Mail.Hostname;
        port = Mail.Port;
        // A line break would let the text pose as a command of its own.
        if (HoldsLineBreakOrNul(Mail.Username) || HoldsLineBreakOrNul(Mail.Password)) {
            Action.SetStatus(SourceModule, 110,
                             "Username or Password holds a line break or NUL...", 1);
            CloseWindow(2);
            return;
        }
    }
    // The whole-check timer starts before the look-up, so the 120 seconds include it.
    StartTimer(CheckTimer, CheckLimitMs);
    LookUpAndConnect(host, win32::WORD(port));
}

void TJAPOP3CheckMailActionWnd::EvSocketNotify(win32::LPARAM lParam) {
    // Notices that arrive after the check has ended are dropped.
    if (!IsRunning())
        return;
    const int event = win32::LOWORD(lParam);
    const int error = win32::HIWORD(lParam);
    // A non-zero error word fails the check, whatever the event.
    if (error != 0) {
        FailWithError(211, error);
        return;
    }
    switch (event) {
        case owl::FD_CONNECT:
            // A connect notice counts only while the window waits for it.
            if (State == StateConnecting)
                Apply(Session.Connected());
            return;
        case owl::FD_WRITE:
            Flush();
            return;
        case owl::FD_READ: {
            char buffer[ReadSize];
            const int n = Socket.Read(buffer, ReadSize);
            if (n == owl::WINSOCK_ERROR) {
                // WSAEWOULDBLOCK means nothing to read yet; the next read notice tries again.
                if (Socket.GetLastError() != winsock::WSAEWOULDBLOCK)
                    FailWithError(227, Socket.GetLastError());
                return;
            }
            if (n == 0)
                return;
            // After a Stop only the close is awaited: talk does not delay it.
            if (!Session.IsLoggingOff())
                StartTimer(SilenceTimer, SilenceLimitMs);
            // Raw bytes become whole lines here, and a line split across reads waits in the
            // session until its end arrives.
            Replies(Session.Read(std::string(buffer, size_t(n))));
            return;
        }
        case owl::FD_CLOSE:
            // A last line without an end is judged before the close; if it ended the check (an
            // -ERR, say), the close is not applied.
            if (const std::vector<std::string> rest = Session.TakeRest(); !rest.empty()) {
                Replies(rest);
                if (!IsRunning())
                    return;
            }
            Apply(Session.Closed());
            return;
        default:
            return;
    }
}

void TJAPOP3CheckMailActionWnd::Apply(const TPOP3Session::TAnswer& answer) {
    // The old count moves to PreviousMessages; with 3 before and a STAT reply of 5,
    // PreviousMessages becomes 3 and Messages 5.
    if (answer.Count) {
        std::lock_guard guard(Mail.Lock);
        Mail.PreviousMessages = Mail.Messages;
        Mail.Messages = *answer.Count;
    }
    for (const TPOP3Session::TStep& step : answer.Steps) {
        // Steps without text to send are only shown.
        if (step.Send.empty()) {
            Step(step.Shown);
            continue;
        }
        // The command is queued first, so that whatever a partial write leaves behind is sent by a
        // later write notice.
        Outgoing += step.Send;
        Step(step.Shown);
        Flush();
    }
    // The look-up is the window's own step; from the connect on the
    // session's state is the window's.
    if (State >= StateConnecting)
        State = Session.State();
    if (!answer.Failure.empty()) {
        // The failure is settled before the status is set.
        SettleFailure();
        Action.SetStatus(SourceModule, 240, answer.Failure, 1);
    }
    // A Result of 0 keeps the check running.
    if (answer.Result != 0)
        CloseWindow(answer.Result);
}

void TJAPOP3CheckMailActionWnd::Replies(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        Step(line);
        Apply(Session.Reply(line));
        // Stops at the first line that ends the check, so later lines are neither shown nor
        // judged.
        if (!IsRunning())
            return;
    }
}

void TJAPOP3CheckMailActionWnd::Flush() {
    // Writes until the queue is empty or the socket closes; a closed socket leaves the rest
    // queued.
    while (!Outgoing.empty() && Socket.IsOpen()) {
        const int n = Socket.Write(Outgoing.data(), int(Outgoing.size()));
        if (n == owl::WINSOCK_ERROR) {
            // The rest goes with the next write notice.
            if (Socket.GetLastError() != winsock::WSAEWOULDBLOCK && IsRunning())
                FailWithError(260, Socket.GetLastError());
            return;
        }
        // Only the bytes taken are dropped: 10 written out of 16 leaves 6 for the next write.
        Outgoing.erase(0, size_t(n));
    }
}

void TJAPOP3CheckMailActionWnd::EvTimer(win32::UINT timerId) {
    // Other timers, and either of these after the check has ended, go to the base window.
    if ((timerId != SilenceTimer && timerId != CheckTimer) || !IsRunning()) {
        TActionWnd::EvTimer(timerId);
        return;
    }
    // Both timers stop whichever one fired, so a single timeout never ends the check twice.
    StopTimer(SilenceTimer);
    StopTimer(CheckTimer);
    CloseHeld();
    if (timerId == CheckTimer) {
        Step("Closing Connection...");
        SettleFailure();
        Action.SetStatus(SourceModule, 270, "Timeout (the check did not end within 120 seconds)...", 1);
        CloseWindow(2);
        return;
    }
    // A silent server is judged by the session: success if the count is in or a log-off was asked
    // for, failure with 2 otherwise.
    Apply(Session.Silent());
}

void TJAPOP3CheckMailActionWnd::CmCancel() {
    if (!IsRunning())
        return;
    // Before the connection, or on a second Stop during log-off, the window closes at once with 2.
    if (State <= StateConnecting || Session.IsLoggingOff()) {
        Step("Closing Connection...");
        State = StateQuitSent;
        CloseHeld();
        Step("User Cancelled...");
        CloseWindow(2);
        return;
    }
    // The silence timer is rearmed with the 3-second limit, so a server that never closes ends the
    // check through Session.Silent().
    StartTimer(SilenceTimer, LogOffLimitMs);
    Apply(Session.LogOff());
}

int TJobAction_POP3CheckMail::Execute(owl::TWindow* parent) {
    // The action runs in its own status window through ExecuteInActionWnd, which passes the action
    // to the window's constructor.
    return ExecuteInActionWnd<TJAPOP3CheckMailActionWnd>(*this, UsagePOP3CheckMail, parent, *this);
}

void TJobAction_POP3CheckMail::Cancel() {
    TJAPOP3CheckMailActionWnd::Active.CancelTop();
}
