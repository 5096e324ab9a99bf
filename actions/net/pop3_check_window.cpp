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

bool HoldsLineBreakOrNul(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

}  // namespace

short ParseStatCount(const std::string& reply) {
    return ReadMailCount(reply, 4);
}

std::vector<std::string> TLineAssembler::Add(const std::string& piece) {
    std::vector<std::string> lines;
    for (char c : piece) {
        const bool lf = c == '\n';
        if (lf && AfterCR) {
            AfterCR = false;
            continue;
        }
        AfterCR = c == '\r';
        if (lf || AfterCR) {
            if (!Pending.empty())
                lines.push_back(std::move(Pending));
            Pending.clear();
            continue;
        }
        Pending += c;
        if (Pending.size() == LineLimit) {
            lines.push_back(std::move(Pending));
            Pending.clear();
        }
    }
    return lines;
}

std::string TLineAssembler::TakeRest() {
    std::string rest = std::move(Pending);
    Pending.clear();
    AfterCR = false;
    return rest;
}

TActiveWindows TJAPOP3CheckMailActionWnd::Active;

TJAPOP3CheckMailActionWnd::TJAPOP3CheckMailActionWnd(owl::TWindow* parent,
                                                     TJobAction_POP3CheckMail& action)
    : TSocketActionWnd(parent, action, Active, "POP3 Check Mail Status", SourceModule,
                       ConnectLines, SilenceTimer, SilenceLimitMs),
      Mail(action) {}

void TJAPOP3CheckMailActionWnd::SetupWindow() {
    TActionWnd::SetupWindow();
    Step("Initializing...", StepStatusLine | StepTrayTip);
    std::string host;
    short port;
    {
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
    StartTimer(CheckTimer, CheckLimitMs);
    LookUpAndConnect(host, win32::WORD(port));
}

void TJAPOP3CheckMailActionWnd::EvSocketNotify(win32::LPARAM lParam) {
    if (!IsRunning())
        return;
    const int event = win32::LOWORD(lParam);
    const int error = win32::HIWORD(lParam);
    if (error != 0) {
        FailWithError(211, error);
        return;
    }
    switch (event) {
        case owl::FD_CONNECT:
            if (State == StateConnecting) {
                Step("Waiting For Response...");
                State = StateGreeting;
            }
            return;
        case owl::FD_WRITE:
            Flush();
            return;
        case owl::FD_READ: {
            char buffer[ReadSize];
            const int n = Socket.Read(buffer, ReadSize);
            if (n == owl::WINSOCK_ERROR) {
                if (Socket.GetLastError() != winsock::WSAEWOULDBLOCK)
                    FailWithError(227, Socket.GetLastError());
                return;
            }
            if (n == 0)
                return;
            // After a Stop only the close is awaited: talk does not delay it.
            if (!LoggingOff)
                StartTimer(SilenceTimer, SilenceLimitMs);
            for (const std::string& line : Lines.Add(std::string(buffer, size_t(n)))) {
                Reply(line);
                if (!IsRunning())
                    return;
            }
            return;
        }
        case owl::FD_CLOSE:
            Closed();
            return;
        default:
            return;
    }
}

void TJAPOP3CheckMailActionWnd::Reply(const std::string& line) {
    Step(line);
    if (State < StateGreeting || State > StateStatSent)
        return;  // the answer to QUIT is shown, not judged
    if (line.rfind("-ERR", 0) == 0) {
        Send("QUIT", "QUIT");
        State = StateQuitSent;
        SettleFailure();
        Action.SetStatus(SourceModule, 240, "POP3 -- " + line, 1);
        CloseWindow(2);
        return;
    }
    if (line.rfind("+OK", 0) != 0)
        return;
    switch (State) {
        case StateGreeting:
            Send("USER " + Mail.GetUsername(), "USER " + Mail.GetUsername());
            Step("Waiting For USER Response...");
            State = StateUserSent;
            return;
        case StateUserSent: {
            const std::string password = Mail.GetPassword();
            Send("PASS " + password, "PASS " + std::string(password.size(), '*'));
            Step("Waiting For PASS Response...");
            State = StatePassSent;
            return;
        }
        case StatePassSent:
            Send("STAT", "STAT");
            Step("Waiting For STAT Response...");
            State = StateStatSent;
            return;
        case StateStatSent: {
            {
                std::lock_guard guard(Mail.Lock);
                Mail.PreviousMessages = Mail.Messages;
                Mail.Messages = ParseStatCount(line);
            }
            CountTaken = true;
            Send("QUIT", "QUIT");
            Step("Waiting For QUIT Response...");
            State = StateQuitSent;
            return;
        }
        default:
            return;
    }
}

void TJAPOP3CheckMailActionWnd::Send(const std::string& command, const std::string& shown) {
    Outgoing += command + "\r\n";
    Step(shown);
    Flush();
}

void TJAPOP3CheckMailActionWnd::Flush() {
    while (!Outgoing.empty() && Socket.IsOpen()) {
        const int n = Socket.Write(Outgoing.data(), int(Outgoing.size()));
        if (n == owl::WINSOCK_ERROR) {
            // The rest goes with the next write notice.
            if (Socket.GetLastError() != winsock::WSAEWOULDBLOCK && IsRunning())
                FailWithError(260, Socket.GetLastError());
            return;
        }
        Outgoing.erase(0, size_t(n));
    }
}

void TJAPOP3CheckMailActionWnd::Closed() {
    // A last line the server did not end still counts.
    if (const std::string rest = Lines.TakeRest(); !rest.empty()) {
        Reply(rest);
        if (!IsRunning())
            return;
    }
    Step("Connection Closed");
    State = StateClosed;
    if (CountTaken || LoggingOff) {
        Step("Successful...");
        CloseWindow(1);
    } else {
        // No count from this run: the job must not act on the old one.
        Step("Unexpected socket close...");
        CloseWindow(2);
    }
}

void TJAPOP3CheckMailActionWnd::EvTimer(win32::UINT timerId) {
    if ((timerId != SilenceTimer && timerId != CheckTimer) || !IsRunning()) {
        TActionWnd::EvTimer(timerId);
        return;
    }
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
    if (CountTaken || LoggingOff) {
        // The count is in (or the user asked to stop): a server that does
        // not close after QUIT changes nothing.
        Step("Connection Closed");
        Step("Successful...");
        CloseWindow(1);
        return;
    }
    Step("Closing Connection...");
    Step("Timeout...");
    CloseWindow(2);
}

void TJAPOP3CheckMailActionWnd::CmCancel() {
    if (!IsRunning())
        return;
    if (State <= StateConnecting || LoggingOff) {
        Step("Closing Connection...");
        State = StateQuitSent;
        CloseHeld();
        Step("User Cancelled...");
        CloseWindow(2);
        return;
    }
    Step("Logging Off...");
    State = StateQuitSent;
    LoggingOff = true;
    StartTimer(SilenceTimer, LogOffLimitMs);
    Send("QUIT", "QUIT");
}

int TJobAction_POP3CheckMail::Execute(owl::TWindow* parent) {
    return ExecuteInActionWnd<TJAPOP3CheckMailActionWnd>(*this, UsagePOP3CheckMail, parent, *this);
}

void TJobAction_POP3CheckMail::Cancel() {
    TJAPOP3CheckMailActionWnd::Active.CancelTop();
}
