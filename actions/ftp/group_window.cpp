/*
 * Runs an FTP group as a timer-driven state machine. Each StepTimer tick pumps waiting messages,
 * then advances State from Connect (port check and login) to Run (one child per tick, with this
 * window as the child's parent) and then to Close. Children call back through SetStatusText,
 * SetProgress and GetClient, and the first two pump the queue, so a cancel can land in the middle
 * of a step; that is why steps recheck IsRunning before going on. Current indexes Group.Children
 * under Group.Lock, and Started with LastChildResult lets the destructor mark the children that
 * never ran.
 */
#include "actions/ftp/group_window.h"

#include "actions/ftp/group.h"
#include "engine/main_link.h"
#include "engine/report.h"
#include "platform/owl/applicat.h"
#include "platform/win32/window.h"

#include <atomic>
#include <vector>

TActiveWindows TJAFTPSuperActionWnd::Active;

namespace {

constexpr const char* ModuleName = "jafsadlg";

// Each constructor copies this into ReceiveTimeOutMs, so a new value reaches only windows built
// after the exchange.
std::atomic<int> clientTimeOutMs{30000};

struct TLoginError {
    bool IsCode;  // an error code whose text GetErrorText gives
    std::int32_t Code;
    const char* Text;
    // The number passed with ModuleName to SetStatus or SetStatusCode.
    int Line;
};

// Indexed by the client's login result minus 1.
constexpr TLoginError LoginErrors[] = {
    {true, 12007, nullptr, 182},
    {true, 12029, nullptr, 183},
    {true, 12031, nullptr, 184},
    {true, 12030, nullptr, 185},
    {false, 0, "FTP -- USER Command Not Responded To", 186},
    {false, 0, "FTP -- USER Command Not Accepted", 187},
    {false, 0, "FTP -- PASS Command Not Responded To", 188},
    {false, 0, "FTP -- PASS Command Not Accepted", 189},
    {false, 0, "FTP -- ACCT Command Not Responded To", 190},
    {false, 0, "FTP -- ACCT Command Not Accepted", 191},
};

}  // namespace

// The exchange returns the previous value; for example, a first call with 500 returns 30000.
int TJAFTPSuperActionWnd::SetClientTimeOut(int milliseconds) {
    return clientTimeOutMs.exchange(milliseconds);
}

TJAFTPSuperActionWnd::TJAFTPSuperActionWnd(owl::TWindow* parent, TJobAction_FTPSuper& group)
    : TActionWnd(parent, group, Active, "FTP Status"),
      Group(group),
      ReceiveTimeOutMs(clientTimeOutMs) {
    // The same copied value serves as both the receive and the send time-out of this window's
    // connection.
    Client.SetTimeOuts(ReceiveTimeOutMs, ReceiveTimeOutMs);
    OnCommand(win32::IDCANCEL, [this] { CmCancel(); });
}

TJAFTPSuperActionWnd::~TJAFTPSuperActionWnd() {
    // Any result other than 1 (a failed child, a failed login, a cancel, or a run that never
    // finished) marks the children that did not run before the window goes.
    if (GetResult() != 1)
        MarkChildrenNotRun();
    // After this, ChildRemains answers false whatever Current holds.
    HaveIterator = false;
    if (IsWindow())
        Destroy(0);
}

void TJAFTPSuperActionWnd::SetupWindow() {
    TActionWnd::SetupWindow();
    UpdateTrayIcon(TrayModify, TrayIconProgram, std::string("Initializing..."));
    // The first tick, StepMs after this, starts the login.
    State = Connect;
    // No pump here: the window is still being created.
    Step("Initializing...", StepStatusText | StepStatusLine);
    ReportProgress(Group, 0);
    StartTimer(StepTimer, StepMs);
}

// Without an application object, the queued messages are dispatched directly.
void TJAFTPSuperActionWnd::PumpWaiting() {
    if (owl::TApplication* app = owl::GetApplicationObject())
        app->PumpWaitingMessages();
    else
        win32::DispatchQueuedMessages();
}

void TJAFTPSuperActionWnd::SetStatusText(const std::string& text) {
    Step(text, StepStatusText | StepStatusLine);
    PumpWaiting();
}

void TJAFTPSuperActionWnd::SetProgress(short percent) {
    ReportProgress(Group, percent);
    PumpWaiting();
}

void TJAFTPSuperActionWnd::EvTimer(win32::UINT timerId) {
    if (timerId != StepTimer) {
        TActionWnd::EvTimer(timerId);
        return;
    }
    // The timer is stopped before the step, so no further tick can come in while the step pumps
    // messages; it is rearmed only when the window is still running.
    StopTimer(StepTimer);
    PumpWaiting();
    // A cancel handled in the pump has ended the group; nothing may follow.
    if (!IsRunning())
        return;
    // Created and any other state do nothing but rearm the timer.
    switch (State) {
        case Connect:
            StepConnect();
            break;
        case Run:
            StepRun();
            break;
        case Close:
            StepClose();
            break;
        default:
            break;
    }
    if (IsRunning())
        StartTimer(StepTimer, StepMs);
}

void TJAFTPSuperActionWnd::StepConnect() {
    // The status is shown and pumped first, so a pending cancel is seen before any connection is
    // tried.
    SetStatusText("Connecting...");
    if (!IsRunning())
        return;
    // The 16-bit field holds ports above 32767 as negative numbers: read it
    // unsigned, where only 0 is no port at all.
    const int port = static_cast<unsigned short>(Group.GetPort());
    if (port < 1 || port > 65535) {
        // This failure closes with 2; State is set to Close so no later tick steps the login
        // again.
        Group.SetStatus(ModuleName, 181, InvalidPortText, 1);
        State = Close;
        CloseWindow(2);
        return;
    }
    Client.SetControlPort(port);
    const std::string host = Group.GetHostname();
    const std::string user = Group.GetUsername();
    const std::string password = Group.GetPassword();
    const std::string account = Group.GetAccount();
    // The four-argument login is used only when an account is stored; an empty account logs in
    // with user and password alone.
    const int result = account.empty() ? Client.Connect(host, user, password)
                                       : Client.Connect(host, user, password, account);
    // Stop, handled while the host name was looked up, has ended the group.
    if (!IsRunning())
        return;
    if (result != 0) {
        LoginFailed(result);
        return;
    }
    // Current starts at 0 here, so the next tick's StepRun runs the first child.
    State = Run;
    HaveIterator = true;
    Current = 0;
    SetStatusText("Processing Actions...");
}

void TJAFTPSuperActionWnd::LoginFailed(int result) {
    // A result from 1 to 10 picks LoginErrors[result - 1]; for example, 5 gives the
    // USER-not-responded text. Any other value, including a negative one, falls back to code 12029
    // with 192.
    if (result >= 1 && result <= int(std::size(LoginErrors))) {
        const TLoginError& error = LoginErrors[result - 1];
        if (error.IsCode)
            Group.SetStatusCode(ModuleName, error.Line, error.Code, 1);
        else
            Group.SetStatus(ModuleName, error.Line, error.Text, 1);
    } else {
        Group.SetStatusCode(ModuleName, 192, 12029, 1);
    }
    State = Close;
    CloseWindow(2);
}

bool TJAFTPSuperActionWnd::ChildRemains() const {
    // Children is read under Group.Lock, as RunCurrentAction reads it.
    std::lock_guard guard(Group.Lock);
    return HaveIterator && Current < Group.Children.size();
}

void TJAFTPSuperActionWnd::MarkChildrenNotRun() {
    // The failure that stopped them: the last child that ran, when it
    // failed, else the group's own (no connection, no login, a cancel).
    std::string failure = Group.GetStatusText();
    // Started is one-based: Started 3 means children[2] ran last, and its text replaces the
    // group's only when LastChildResult is not 1.
    const std::vector<TJobAction*> children = Group.ChildrenNow();
    if (Started > 0 && Started <= children.size() && LastChildResult != 1)
        failure = children[Started - 1]->GetStatusText();
    ::MarkChildrenNotRun(Group, Started, failure);
}

// One child runs per tick. Success moves Current on and waits for the next tick; with none left,
// the next tick's StepClose closes with 1. A failed or cancelled child closes with 2 at once.
void TJAFTPSuperActionWnd::StepRun() {
    if (!ChildRemains()) {
        State = Close;
        SetStatusText("Closing Connection...");
        return;
    }
    if (RunCurrentAction() == 1) {
        ++Current;
        return;
    }
    State = Close;
    SetStatusText("Closing Connection...");
    CloseWindow(2);
}

void TJAFTPSuperActionWnd::StepClose() {
    Step("Successful...", StepStatusText | StepStatusLine);
    CloseWindow(1);
}

// Only the pointer lookup is locked; Execute runs unlocked, so the child can call back into this
// window.
int TJAFTPSuperActionWnd::RunCurrentAction() {
    SetStatusText("Running Action...");
    SetProgress(0);
    // A cancel that came before the child started has ended the group.
    if (!IsRunning())
        return 2;
    TJobAction* child = nullptr;
    {
        std::lock_guard guard(Group.Lock);
        if (Current < Group.Children.size())
            child = Group.Children[Current].get();
    }
    // A child index past the list counts as success, so StepRun advances and the next tick finds
    // nothing left.
    if (!child)
        return 1;
    // Started is set before Execute, so a child that is cancelled mid-run counts as started and is
    // not marked unrun.
    Started = Current + 1;
    // CmCancel forwards to the child through this pointer while Execute runs.
    RunningChild = child;
    const int result = child->Execute(this);
    LastChildResult = result;
    RunningChild = nullptr;
    return result;
}

// With a running child, only its flag is set; its Execute returns a non-1 result and StepRun then
// closes with 2.
void TJAFTPSuperActionWnd::CmCancel() {
    if (!IsRunning())
        return;
    // It arrives from inside a pump: it only marks, reports and closes.
    State = Close;
    Step("Cancelling Action...", StepStatusText | StepStatusLine);
    if (!RunningChild) {
        Step("User cancelled...", StepStatusText | StepStatusLine);
        CloseWindow(2);
        return;
    }
    RunningChild->SetCancelRequested(true);
}

int TJobAction_FTPSuper::Execute(owl::TWindow* parent) {
    return ExecuteInActionWnd<TJAFTPSuperActionWnd>(*this, UsageFtpGroup, parent, *this);
}

void TJobAction_FTPSuper::Cancel() {
    TJAFTPSuperActionWnd::Active.CancelTop();
}
