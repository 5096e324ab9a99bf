#pragma once

#include "actions/net/telnet_session.h"
#include "actions/net/telnet_window.h"

#include <cstddef>
#include <vector>

class TJobAction;
class TJobAction_TelnetSuper;

// Status dialog of a Telnet Group: runs the group's TTelnetSession over the
// terminal. The session has ended well when the host closes or resets the
// connection after the log-off.
class TJATelnetSuperActionDlg : public TTelnetTerminalDlg, private TTelnetSession::TValues {
public:
    enum : short {
        StateUsername = TTelnetSession::StateUsername,
        StatePassword = TTelnetSession::StatePassword,
        StateThird = TTelnetSession::StateThird,
        StateFirstPrompt = TTelnetSession::StateFirstPrompt,
        StateCommands = TTelnetSession::StateCommands,
        StateLoggingOff = TTelnetSession::StateLoggingOff,
        StateClosed = TTelnetSession::StateClosed,
    };

    explicit TJATelnetSuperActionDlg(TJobAction_TelnetSuper& group);
    // The commands a failed run did not type take its failure.
    ~TJATelnetSuperActionDlg() override;

    // How long one wait for a prompt (or for the close after log-off) may
    // last while the host keeps sending: 10 minutes; tests shorten it.
    static win32::UINT WaitLimitMs;

    void CmCancel() override;

protected:
    std::string Hostname() const override;
    short Port() const override;
    void Connected() override;
    void PromptStep(const char* text, std::size_t count) override;
    void Closed() override;
    bool ResetIsSuccess() const override { return State == StateLoggingOff; }
    void Succeed() override;

private:
    // The group's values, as the session asks for them.
    bool Asks(short state) const override;
    std::string Prompt(short state) const override;
    std::string Answer(short state) const override;
    std::size_t TakeCommands() override;
    std::string CommandLine(std::size_t index) const override;
    std::optional<std::string> ExitLine() const override;

    // Types and reports what the session asks for, and ends with its result.
    void Apply(const TTelnetSession::TAnswer& answer);
    // A new wait for the host begins.
    void BoundWait();

    TJobAction_TelnetSuper& Group;
    TTelnetSession Session{*this};
    std::vector<TJobAction*> Commands;
    std::size_t Typed = 0;
    bool Succeeded = false;
};
