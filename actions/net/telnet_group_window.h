#pragma once

#include "actions/net/telnet_window.h"

#include <vector>

class TJobAction;
class TJobAction_TelnetSuper;

// Status dialog of a Telnet Group: logs in by answering the prompts the
// group's flags ask for, types one command line at each command-line
// prompt, then logs off. The session has ended well when the host closes or
// resets the connection after the log-off.
class TJATelnetSuperActionDlg : public TTelnetTerminalDlg {
public:
    enum : short {
        StateUsername = 3,
        StatePassword = 4,
        StateThird = 5,
        StateFirstPrompt = 6,
        StateCommands = 7,
        StateLoggingOff = 8,
        StateClosed = 9,
    };

    explicit TJATelnetSuperActionDlg(TJobAction_TelnetSuper& group);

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
    // The next wait after `after` by the flags: username, password, third
    // prompt, then the command line.
    void WaitFrom(short after);
    void CommandStep();
    // A new wait for the host begins.
    void BoundWait();

    TJobAction_TelnetSuper& Group;
    std::vector<TJobAction*> Commands;
    std::size_t NextCommand = 0;
};
