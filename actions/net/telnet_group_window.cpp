#include "actions/net/telnet_group_window.h"

#include "actions/net/telnet_command.h"
#include "actions/net/telnet_group.h"
#include "engine/macro.h"
#include "resources/telnet_dialogs.h"

namespace {

constexpr const char* ModuleName = "jatlnsad";

constexpr TTelnetTerminalDlg::TFailureLines FailureLines = {
    .ServiceLookup = 118,
    .LookupStart = 135,
    .Create = 149,
    .Notify = 156,
    .Connect = 169,
    .Notice = 201,
    .GoAheadAtWrite = 214,
    .Read = 227,
    .Negotiate = 249,
    .GoAheadAfterRead = 410,
    .LookupAnswer = 442,
    .CreateAfterLookup = 455,
    .NotifyAfterLookup = 462,
    .ConnectAfterLookup = 475,
    .Silence = 500,
    .WaitBound = 510,
    .Negotiation = 520,
};

}  // namespace

win32::UINT TJATelnetSuperActionDlg::WaitLimitMs = 600000;

TJATelnetSuperActionDlg::TJATelnetSuperActionDlg(TJobAction_TelnetSuper& group)
    : TTelnetTerminalDlg(group, resources::IDD_TELNETGROUPSTATUS, 701, 718, ModuleName, FailureLines,
                         telnet::TPolicy::TerminalTypeVT52),
      Group(group) {}

std::string TJATelnetSuperActionDlg::Hostname() const {
    return Group.GetHostname();
}

short TJATelnetSuperActionDlg::Port() const {
    std::lock_guard guard(Group.Lock);
    return Group.Port;
}

void TJATelnetSuperActionDlg::Connected() {
    WaitFrom(StateConnecting);
}

void TJATelnetSuperActionDlg::BoundWait() {
    StartWaitBound(WaitLimitMs, "Timeout (no answer from the host within 10 minutes)...");
}

void TJATelnetSuperActionDlg::WaitFrom(short after) {
    BoundWait();
    std::lock_guard guard(Group.Lock);
    if (after < StateUsername && Group.UsernameFlag) {
        Report("Waiting For Username Prompt...");
        State = StateUsername;
    } else if (after < StatePassword && Group.PasswordFlag) {
        Report("Waiting For Password Prompt...");
        State = StatePassword;
    } else if (after < StateThird && Group.ThirdFlag) {
        Report("Waiting For Optional/Third Prompt...");
        State = StateThird;
    } else {
        Report("Waiting For Command-Line Prompt...");
        State = StateFirstPrompt;
    }
}

void TJATelnetSuperActionDlg::PromptStep(const char* text, std::size_t count) {
    auto matches = [&](const std::string& prompt) { return telnet::PromptMatches(text, count, prompt); };
    switch (State) {
        case StateUsername:
            if (!matches(Group.GetUsernamePrompt()))
                return;
            Type(OneLine(Group.GetUsername()) + "\r");
            WaitFrom(StateUsername);
            break;
        case StatePassword:
            if (!matches(Group.GetPasswordPrompt()))
                return;
            {
                const std::string password = OneLine(Group.GetPassword());
                Type(password + "\r", telnet::Masked(password));
            }
            WaitFrom(StatePassword);
            break;
        case StateThird:
            if (!matches(Group.GetThirdPrompt()))
                return;
            {
                const std::string third = OneLine(Group.GetThird());
                Type(third + "\r", telnet::Masked(third));
            }
            WaitFrom(StateThird);
            break;
        case StateFirstPrompt:
            if (!matches(Group.GetCommandPrompt()))
                return;
            Report("Processing Telnet Commands...");
            State = StateCommands;
            {
                std::lock_guard guard(Group.Lock);
                for (const auto& child : Group.Children)
                    Commands.push_back(child.get());
            }
            CommandStep();
            break;
        case StateCommands:
            if (matches(Group.GetCommandPrompt()))
                CommandStep();
            break;
        default:
            break;
    }
}

void TJATelnetSuperActionDlg::CommandStep() {
    BoundWait();
    if (NextCommand < Commands.size()) {
        auto* command = dynamic_cast<TJobAction_TelnetCommand*>(Commands[NextCommand++]);
        // Expanded now, with the values of this moment.
        const std::string line =
            OneLine(ExpandMacrosCopy(command ? command->GetCommand() : std::string())) + "\r";
        Type(line);
        RaiseUsageCounter(UsageTelnetCommand);
        return;
    }
    Report("Logging Off...");
    State = StateLoggingOff;
    std::lock_guard guard(Group.Lock);
    if (Group.ExitFlag)
        Type(OneLine(Group.ExitString) + "\r");
}

void TJATelnetSuperActionDlg::Closed() {
    // Every host ends a session it was asked to end by closing it.
    if (State == StateLoggingOff) {
        Succeed();
        return;
    }
    Report("Connection Closed");
    State = StateClosed;
    Report("Unexpected socket close...");
    End(2);
}

void TJATelnetSuperActionDlg::Succeed() {
    Report("Successful...");
    End(1);
}

void TJATelnetSuperActionDlg::CmCancel() {
    if (Ended())
        return;
    if (State == StateCommands) {
        Report("Logging Off...");
        State = StateLoggingOff;
        Type("exit\r");
        return;
    }
    Report("Closing Connection...");
    State = StateLoggingOff;
    CloseSocket();
    Report("User cancelled...");
    End(2);
}

int TJobAction_TelnetSuper::Execute(owl::TWindow*) {
    resources::RegisterTelnetDialogResources();
    return ExecuteInActionDlg<TJATelnetSuperActionDlg>(*this, UsageTelnetGroup, *this);
}
