/*
 * Runs one clock synchronisation in a socket status window. SetupWindow picks the host and starts
 * the look-up. EvSocketNotify sends the request, collects the answer and asks for the clock to be
 * set. ClockSet records the stamps and moves to closing, and then the server's close or the timer
 * ends the run. AnswerTimer is rearmed at each phase, so a single timer bounds every wait. Each
 * failure sets State to closing and ends the run with 2.
 */
#include "actions/net/time_sync_window.h"

#include "actions/net/time_sync.h"
#include "platform/bcl/time.h"
#include "platform/win32/systime.h"

#include <cstdint>
#include <optional>

namespace {

constexpr const char* SourceModule = "jatmsyad";
constexpr int ReadSize = 512;
constexpr TSocketActionWnd::TConnectLines ConnectLines{
    .LookupStart = 131,
    .Create = 145,
    .Notify = 152,
    .Connect = 165,
    .LookupAnswer = 349,
    .CreateAfterLookup = 362,
    .NotifyAfterLookup = 369,
    .ConnectAfterLookup = 382,
};

std::string TrimTrailingBlanks(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace

TActiveWindows TJATimeSyncActionWnd::Active;
win32::WORD TJATimeSyncActionWnd::Port = 37;

TJATimeSyncActionWnd::TJATimeSyncActionWnd(owl::TWindow* parent, TJobAction_TimeSync& action)
    : TSocketActionWnd(parent, action, Active, "Time Synchronization Status", SourceModule,
                       ConnectLines, AnswerTimer, AnswerLimitMs),
      TimeSync(action) {}

void TJATimeSyncActionWnd::SetupWindow() {
    TActionWnd::SetupWindow();
    Step("Initializing...", StepStatusLine | StepTrayTip);
    std::string host;
    {
        std::lock_guard guard(TimeSync.Lock);
        // A draw replaces the action's stored Hostname, so the properties box and the next save
        // show the drawn server. Example: a draw of 40 picks row 40 % 36 = 4.
        if (TimeSync.Randomize) {
            const int row = int(unsigned(TimeServerRandom()) % TimeServerCount);
            TimeSync.Hostname = TrimTrailingBlanks(TimeServerList[size_t(row)]);
        }
        host = TimeSync.Hostname;
    }
    LookUpAndConnect(host, Port);
}

void TJATimeSyncActionWnd::FailWithCode(int line, int error, const char* text) {
    Step("Closing Connection...");
    State = StateClosing;
    SettleFailure();
    Action.SetStatusCode(SourceModule, line, error, 1);
    Step(text);
    CloseWindow(2);
}

void TJATimeSyncActionWnd::EvSocketNotify(win32::LPARAM lParam) {
    // Notices that arrive after the window has ended are dropped.
    if (!IsRunning())
        return;
    const int event = win32::LOWORD(lParam);
    const int error = win32::HIWORD(lParam);
    switch (event) {
        case owl::FD_CONNECT:
            if (State != StateConnecting)
                return;
            // A connect timeout ends with 2 but logs no Winsock code, unlike the other connect
            // errors.
            if (error == winsock::WSAETIMEDOUT) {
                Step("Closing Connection...");
                State = StateClosing;
                Step("Timeout...");
                CloseWindow(2);
            } else if (error != 0) {
                FailWithCode(293, error, "Connection Error...");
            } else {
                Step("Waiting For Time Synchronization...");
                if (!IsRunning())
                    return;  // cancelled meanwhile
                State = StateWaiting;
                // Restarting the timer here gives the answer a full AnswerLimitMs counted from the
                // connect.
                StartTimer(AnswerTimer, AnswerLimitMs);
                // WSAEWOULDBLOCK means the write is queued; only other errors end the run.
                if (Socket.Write(TTimeAnswer::Request.data(), int(TTimeAnswer::Request.size())) ==
                        owl::WINSOCK_ERROR &&
                    Socket.GetLastError() != winsock::WSAEWOULDBLOCK)
                    FailWithCode(312, Socket.GetLastError(), "Connection Error...");
            }
            return;
        case owl::FD_WRITE:
            if (error != 0)
                FailWithCode(209, error, "Write Error...");
            return;
        case owl::FD_READ: {
            if (error != 0) {
                FailWithCode(222, error, "Read Error...");
                return;
            }
            char buffer[ReadSize];
            const int n = Socket.Read(buffer, ReadSize);
            if (n == owl::WINSOCK_ERROR) {
                if (Socket.GetLastError() != winsock::WSAEWOULDBLOCK)
                    FailWithCode(238, Socket.GetLastError(), "Read Error...");
                return;
            }
            // Bytes that arrive outside the waiting state, such as data after a whole answer, are
            // read off the socket and dropped.
            if (n == 0 || State != StateWaiting)
                return;
            // The answer may come in pieces; only a whole one sets the clock.
            if (!Answer.Add(buffer, size_t(n)))
                return;
            StartSettingClock();
            return;
        }
        case owl::FD_CLOSE:
            // Told in its turn once the clock's answer is in.
            if (State == StateSettingClock) {
                ServerClosed = true;
                return;
            }
            Step("Connection Closed");
            // A close in the closing state ends with 1. In any other state the answer or the clock
            // step was still pending, so the run ends with 2.
            if (State == StateClosing) {
                Step("Successful...");
                CloseWindow(1);
            } else {
                Step("Unexpected socket close...");
                State = StateClosing;
                CloseWindow(2);
            }
            return;
        default:
            return;
    }
}

void TJATimeSyncActionWnd::StartSettingClock() {
    const std::optional<std::int64_t> serverTime = Answer.Time(bcl::UnixNow());
    if (!serverTime) {
        Step("Closing Connection...");
        State = StateClosing;
        SettleFailure();
        Action.SetStatus(SourceModule, 250, "Invalid Time Received...", 1);
        CloseWindow(2);
        return;
    }
    State = StateSettingClock;
    // Taken just before the request, so the stored adjustment covers only the setting of the
    // clock.
    ClockBefore = bcl::TTime();
    // While the setter works, the longer ClockLimitMs replaces the answer bound.
    StartTimer(AnswerTimer, ClockLimitMs);
    // The handle is kept so that CloseHeld can drop the request when the window gives up.
    ClockRequest = win32::SetSystemClockAsync(
        *serverTime, [this](int error, const std::string& reason) { ClockSet(error, reason); });
}

void TJATimeSyncActionWnd::ClockSet(int error, const std::string& reason) {
    // An answer that comes after a timeout or cancel, or in any other state, is ignored.
    if (!IsRunning() || State != StateSettingClock)
        return;
    if (error != 0) {
        Step("Closing Connection...");
        State = StateClosing;
        SettleFailure();
        // Uses the setter's reason when it gave one, and otherwise the system text for the code.
        const std::string cause = reason.empty() ? win32::SystemErrorText(error) : reason;
        Action.SetStatus(SourceModule, 255, "Clock Not Set (" + cause + ")...", 1);
        CloseWindow(2);
        return;
    }
    {
        const bcl::TTime after;
        std::lock_guard guard(TimeSync.Lock);
        TimeSync.OldTime = ClockBefore;
        TimeSync.NewTime = after;
    }
    Step("Closing Connection...");
    if (!IsRunning())
        return;  // cancelled meanwhile
    State = StateClosing;
    // A close that arrived while the clock was being set was held in ServerClosed, and it
    // completes the run now.
    if (ServerClosed) {
        Step("Connection Closed");
        Step("Successful...");
        CloseWindow(1);
        return;
    }
    // Otherwise the window waits up to AnswerLimitMs for the server to close, and EvTimer counts
    // that expiry as success.
    StartTimer(AnswerTimer, AnswerLimitMs);
}

void TJATimeSyncActionWnd::CloseHeld() {
    ClockRequest.reset();
    TSocketActionWnd::CloseHeld();
}

void TJATimeSyncActionWnd::EvTimer(win32::UINT timerId) {
    // Other timers, and this timer once the window has ended, go to the base class.
    if (timerId != AnswerTimer || !IsRunning()) {
        TActionWnd::EvTimer(timerId);
        return;
    }
    StopTimer(AnswerTimer);
    CloseHeld();
    if (State == StateClosing) {
        // The clock is set; a server that keeps the line open changes nothing.
        Step("Connection Closed");
        Step("Successful...");
        CloseWindow(1);
        return;
    }
    // In any state before closing, the expiry is a timeout with result 2.
    Step("Closing Connection...");
    State = StateClosing;
    Step("Timeout...");
    CloseWindow(2);
}

int TJobAction_TimeSync::Execute(owl::TWindow* parent) {
    return ExecuteInActionWnd<TJATimeSyncActionWnd>(*this, UsageTimeSync, parent, *this);
}

void TJobAction_TimeSync::Cancel() {
    TJATimeSyncActionWnd::Active.CancelTop();
}
