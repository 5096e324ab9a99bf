/*
 * Binds a Telnet Group to the shared terminal dialog. The dialog's connect, read and close events
 * go to a TTelnetSession, and Apply carries out each TAnswer it returns: it bounds the wait, types
 * or reports each step, records which child command was typed and ends the dialog on result 1 or
 * 2. The session pulls the group's values back through the TValues overrides; those that read the
 * group's fields directly do so under the group's lock. Commands is filled once, at the first
 * command-line prompt, and Typed counts the lines typed so the destructor can mark the rest not
 * run after a failure.
 */
#include "actions/net/telnet_group_window.h"

#include "actions/net/telnet_command.h"
#include "actions/net/telnet_group.h"
#include "engine/macro.h"
#include "resources/telnet_dialogs.h"

namespace {

constexpr const char* ModuleName = "jatlnsad";

// Each failure point of the shared dialog has its own number, which goes with the module name into
// the action's status so that a failure says where it happened.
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

// Read at each BoundWait call, so a change affects only waits that begin after it.
win32::UINT TJATelnetSuperActionDlg::WaitLimitMs = 600000;

// The group is both the action the dialog reports to and, as Group, the source of the session's
// values; the session built from *this starts at StateConnecting.
TJATelnetSuperActionDlg::TJATelnetSuperActionDlg(TJobAction_TelnetSuper& group)
    : TTelnetTerminalDlg(group, resources::IDD_TELNETGROUPSTATUS, 701, 718, ModuleName, FailureLines,
                         telnet::TPolicy::TerminalTypeVT52),
      Group(group) {}

TJATelnetSuperActionDlg::~TJATelnetSuperActionDlg() {
    // Succeeded is set only by Succeed, so every other exit (a cancel, a time-out or any socket
    // failure) reaches this call, with Typed as the number of lines already typed.
    if (!Succeeded)
        MarkChildrenNotRun(Group, Typed, Group.GetStatusText());
}

std::string TJATelnetSuperActionDlg::Hostname() const {
    return Group.GetHostname();
}

short TJATelnetSuperActionDlg::Port() const {
    std::lock_guard guard(Group.Lock);
    return Group.Port;
}

void TJATelnetSuperActionDlg::Connected() {
    Apply(Session.Connected());
}

void TJATelnetSuperActionDlg::PromptStep(const char* text, std::size_t count) {
    Apply(Session.Read(text, count));
}

void TJATelnetSuperActionDlg::Closed() {
    Apply(Session.Closed());
}

// The wait is re-armed before the steps are carried out, so the limit counts from when the new
// prompt is awaited. State is copied after the steps, so ResetIsSuccess and CmCancel see the
// session's new state. Example: at the prompt after the last command, the answer has NewWait set,
// reports Logging Off, moves to StateLoggingOff and types the exit line; from then on a reset
// counts as success.
void TJATelnetSuperActionDlg::Apply(const TTelnetSession::TAnswer& answer) {
    if (answer.NewWait)
        BoundWait();
    for (const TTelnetSession::TStep& step : answer.Steps) {
        if (step.Type.empty())
            Report(step.Shown);
        else
            Type(step.Type, step.Shown);
    }
    State = Session.State();
    // CommandTyped is set once for each command line typed, so Typed keeps pace with the session's
    // NextCommand.
    if (answer.CommandTyped) {
        RaiseUsageCounter(UsageTelnetCommand);
        // What an earlier run left on it no longer holds.
        if (Typed < Commands.size())
            MarkChildRun(*Commands[Typed]);
        ++Typed;
    }
    // Result 1 comes only from a close while logging off; result 2 comes from a close at any other
    // point.
    if (answer.Result == 1)
        Succeed();
    else if (answer.Result == 2)
        End(2);
}

void TJATelnetSuperActionDlg::BoundWait() {
    StartWaitBound(WaitLimitMs, "Timeout (no answer from the host within 10 minutes)...");
}

// Only the three login states can be asked. Any other state gives false, which makes WaitFrom fall
// through to the command prompt.
bool TJATelnetSuperActionDlg::Asks(short state) const {
    std::lock_guard guard(Group.Lock);
    switch (state) {
        case StateUsername:
            return Group.UsernameFlag != 0;
        case StatePassword:
            return Group.PasswordFlag != 0;
        case StateThird:
            return Group.ThirdFlag != 0;
        default:
            return false;
    }
}

// Every state past StateThird awaits the command prompt, both the first one and each one after a
// typed command.
std::string TJATelnetSuperActionDlg::Prompt(short state) const {
    switch (state) {
        case StateUsername:
            return Group.GetUsernamePrompt();
        case StatePassword:
            return Group.GetPasswordPrompt();
        case StateThird:
            return Group.GetThirdPrompt();
        default:
            return Group.GetCommandPrompt();
    }
}

std::string TJATelnetSuperActionDlg::Answer(short state) const {
    switch (state) {
        case StateUsername:
            return Group.GetUsername();
        case StatePassword:
            return Group.GetPassword();
        case StateThird:
            return Group.GetThird();
        default:
            return {};
    }
}

// Called once, at the first command-line prompt, so a child added later is not typed in this run.
// The pointers stay owned by the group's children.
std::size_t TJATelnetSuperActionDlg::TakeCommands() {
    std::lock_guard guard(Group.Lock);
    for (const auto& child : Group.Children)
        Commands.push_back(child.get());
    return Commands.size();
}

std::string TJATelnetSuperActionDlg::CommandLine(std::size_t index) const {
    // A child that is not a TJobAction_TelnetCommand gives an empty line. The session still types
    // it as a lone CR and counts it as typed.
    auto* command = dynamic_cast<TJobAction_TelnetCommand*>(Commands[index]);
    // Expanded now, with the values of this moment.
    return ExpandMacrosCopy(command ? command->GetCommand() : std::string());
}

std::optional<std::string> TJATelnetSuperActionDlg::ExitLine() const {
    std::lock_guard guard(Group.Lock);
    if (!Group.ExitFlag)
        return std::nullopt;
    return Group.ExitString;
}

void TJATelnetSuperActionDlg::Succeed() {
    Succeeded = true;
    Report("Successful...");
    End(1);
}

// While commands are being typed, Stop types exit and waits for the host to close, and that close
// then counts as success. In any other state the socket is closed at once and the dialog ends with
// result 2.
void TJATelnetSuperActionDlg::CmCancel() {
    if (Ended())
        return;
    if (State == StateCommands) {
        Apply(Session.LogOff());
        return;
    }
    Report("Closing Connection...");
    State = StateLoggingOff;
    CloseSocket();
    Report("User cancelled...");
    End(2);
}

// The dialog resources are registered before the dialog that uses them is created.
int TJobAction_TelnetSuper::Execute(owl::TWindow*) {
    resources::RegisterTelnetDialogResources();
    return ExecuteInActionDlg<TJATelnetSuperActionDlg>(*this, UsageTelnetGroup, *this);
}
