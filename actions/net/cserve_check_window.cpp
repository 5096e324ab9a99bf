/*
 * Runs the CServe check as a terminal dialog. The base TTelnetTerminalDlg connects to the action's
 * host and port, then calls Connected, PromptStep and Closed. Each of these hands the event to a
 * TCServeSession and passes the answer to Apply. Apply types or reports the session's steps,
 * copies the session state into the dialog, stores any count on the action, and ends with the
 * session's result. SetupWindow bounds the whole check by CheckLimitMs.
 */
#include "actions/net/cserve_check_window.h"

#include "actions/net/cserve_check.h"
#include "actions/net/mail_check.h"
#include "resources/telnet_dialogs.h"

namespace {

constexpr const char* ModuleName = "jaacs";

constexpr TTelnetTerminalDlg::TFailureLines FailureLines = {
    .ServiceLookup = 120,
    .LookupStart = 137,
    .Create = 151,
    .Notify = 158,
    .Connect = 171,
    .Notice = 202,
    .GoAheadAtWrite = 215,
    .Read = 228,
    .Negotiate = 250,
    .GoAheadAfterRead = 411,
    .LookupAnswer = 443,
    .CreateAfterLookup = 456,
    .NotifyAfterLookup = 463,
    .ConnectAfterLookup = 476,
    .Silence = 500,
    .WaitBound = 510,
    .Negotiation = 520,
};

}  // namespace

win32::UINT TJACServeCheckMailActionDlg::CheckLimitMs = 120000;

TJACServeCheckMailActionDlg::TJACServeCheckMailActionDlg(TJobAction_CServeCheckMail& action)
    : TTelnetTerminalDlg(action, resources::IDD_CSERVECHECKMAILSTATUS, 3501, 3518, ModuleName, FailureLines,
                         telnet::TPolicy::RefuseAll),
      Check(action),
      Session([&action] { return action.GetUsername(); }, [&action] { return action.GetPassword(); }) {}

void TJACServeCheckMailActionDlg::SetupWindow() {
    TTelnetTerminalDlg::SetupWindow();
    StartWaitBound(CheckLimitMs, "Timeout (the check did not end within 120 seconds)...");
}

std::string TJACServeCheckMailActionDlg::Hostname() const {
    return Check.GetHostname();
}

short TJACServeCheckMailActionDlg::Port() const {
    std::lock_guard guard(Check.Lock);
    return Check.Port;
}

void TJACServeCheckMailActionDlg::Connected() {
    Apply(Session.Connected());
}

void TJACServeCheckMailActionDlg::PromptStep(const char* text, std::size_t count) {
    Apply(Session.Read(text, count));
}

void TJACServeCheckMailActionDlg::Closed() {
    Apply(Session.Closed());
}

void TJACServeCheckMailActionDlg::Apply(const TCServeSession::TAnswer& answer) {
    for (const TCServeSession::TStep& step : answer.Steps) {
        if (step.Type.empty())
            Report(step.Shown);
        else
            Type(step.Type, step.Shown);
    }
    // This keeps the dialog's State in step with the session after every event.
    State = Session.State();
    if (answer.Count) {
        // The count read in this run becomes the action's count, the one
        // before it the previous count.
        std::lock_guard guard(Check.Lock);
        // For example, with 4 before and 6 read now, PreviousMessages becomes 4 and Messages 6.
        Check.PreviousMessages = Check.Messages;
        Check.Messages = *answer.Count;
    }
    // A result of 0 leaves the check running.
    if (answer.Result == 1)
        Succeed();
    else if (answer.Result == 2)
        End(2);
}

void TJACServeCheckMailActionDlg::Succeed() {
    Step("Successful...", StepStatusText);
    End(1);
}

void TJACServeCheckMailActionDlg::HostNotFound() {
    Step("Host not found...", StepStatusText);
}

// Ends with 2 without asking the session, so the action's counts stay as they were; a cancel after
// the end does nothing.
void TJACServeCheckMailActionDlg::CmCancel() {
    if (Ended())
        return;
    Report("Closing Connection...");
    State = StateDone;
    CloseSocket();
    Report("User Cancelled...");
    End(2);
}

int TJobAction_CServeCheckMail::Execute(owl::TWindow*) {
    resources::RegisterTelnetDialogResources();
    return ExecuteInActionDlg<TJACServeCheckMailActionDlg>(*this, UsageCServeCheckMail, *this);
}
