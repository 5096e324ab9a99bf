#include "actions/net/cserve_check_window.h"

#include "actions/net/cserve_check.h"
#include "actions/net/mail_check.h"
#include "resources/telnet_dialogs.h"

#include <cstring>
#include <string_view>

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

// Each menu prompt, what answers it, the next wait.
constexpr TCServeMenuStep MenuSteps[] = {
    {TJACServeCheckMailActionDlg::StateHostPrompt, "Host Name:", "Waiting For UserID Prompt..."},
    {TJACServeCheckMailActionDlg::StateUserId, "User ID:", "Waiting For Password Prompt..."},
    {TJACServeCheckMailActionDlg::StatePassword, "Password:",
     "Waiting For Menu Prompt (This May Take 10-20 Seconds)..."},
    {TJACServeCheckMailActionDlg::StateMainMenu, "Enter choice !", "Waiting For Mail Count..."},
    {TJACServeCheckMailActionDlg::StateMailPrompt, "(Y or N)!", "Waiting For Mail Count..."},
    {TJACServeCheckMailActionDlg::StateMailMenu, "Enter choice !", "Logging Off..."},
};

constexpr std::string_view CountMarker = "1 READ mail, ";

}  // namespace

const TCServeMenuStep* FindMenuStep(short state, const char* text, std::size_t count) {
    for (const TCServeMenuStep& step : MenuSteps) {
        if (step.State == state && telnet::PromptMatches(text, count, step.Prompt))
            return &step;
    }
    return nullptr;
}

bool FindMailCount(const char* text, std::size_t count, short& messages) {
    const std::string_view read(text, count);
    const std::size_t at = read.find(CountMarker);
    if (at == std::string_view::npos)
        return false;
    messages = ReadMailCount(read, at + CountMarker.size());
    return true;
}

win32::UINT TJACServeCheckMailActionDlg::CheckLimitMs = 120000;

TJACServeCheckMailActionDlg::TJACServeCheckMailActionDlg(TJobAction_CServeCheckMail& action)
    : TTelnetTerminalDlg(action, resources::IDD_CSERVECHECKMAILSTATUS, 3501, 3518, ModuleName, FailureLines,
                         telnet::TPolicy::RefuseAll),
      Check(action) {}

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
    Report("Waiting For Host Prompt...");
    State = StateHostPrompt;
}

void TJACServeCheckMailActionDlg::PromptStep(const char* text, std::size_t count) {
    if (State == StateMailMenu) {
        short messages = 0;
        if (FindMailCount(text, count, messages)) {
            Count = messages;
            CountRead = true;
        }
    }
    const TCServeMenuStep* step = FindMenuStep(State, text, count);
    if (!step)
        return;
    switch (State) {
        case StateHostPrompt:
            Type("CISAGREE\r");
            break;
        case StateUserId:
            Type(OneLine(Check.GetUsername()) + "\r");
            break;
        case StatePassword: {
            const std::string password = OneLine(Check.GetPassword());
            Type(password + "\r", telnet::Masked(password));
            break;
        }
        case StateMainMenu:
            Type("GO MAIL\r");
            break;
        case StateMailPrompt:
            // The menu that follows holds this run's count.
            Count = 0;
            CountRead = false;
            Type("N\r");
            break;
        case StateMailMenu:
            Type("BYE\r");
            break;
    }
    Report(step->Status);
    if (State == StateMailMenu) {
        State = StateDone;
        CommitCount();
        Succeed();
        return;
    }
    ++State;
}

void TJACServeCheckMailActionDlg::CommitCount() {
    std::lock_guard guard(Check.Lock);
    Check.PreviousMessages = Check.Messages;
    Check.Messages = Count;
}

void TJACServeCheckMailActionDlg::Closed() {
    Report("Connection Closed");
    const bool counted = State == StateMailMenu && CountRead;
    State = StateClosed;
    if (counted) {
        CommitCount();
        Succeed();
        return;
    }
    // Without the count this run learnt nothing: the counts stay as they were.
    Report("Unexpected socket close...");
    End(2);
}

void TJACServeCheckMailActionDlg::Succeed() {
    Step("Successful...", StepStatusText);
    End(1);
}

void TJACServeCheckMailActionDlg::HostNotFound() {
    Step("Host not found...", StepStatusText);
}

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
