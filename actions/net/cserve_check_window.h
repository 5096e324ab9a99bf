#pragma once

#include "actions/net/cserve_session.h"
#include "actions/net/telnet_window.h"

class TJobAction_CServeCheckMail;

// Status dialog of the CServe check: runs a TCServeSession over the terminal
// and keeps the count it reads.
class TJACServeCheckMailActionDlg : public TTelnetTerminalDlg {
public:
    enum : short {
        StateHostPrompt = TCServeSession::StateHostPrompt,
        StateUserId = TCServeSession::StateUserId,
        StatePassword = TCServeSession::StatePassword,
        StateMainMenu = TCServeSession::StateMainMenu,
        StateMailPrompt = TCServeSession::StateMailPrompt,
        StateMailMenu = TCServeSession::StateMailMenu,
        StateDone = TCServeSession::StateDone,
        StateClosed = TCServeSession::StateClosed,
    };

    explicit TJACServeCheckMailActionDlg(TJobAction_CServeCheckMail& action);

    // How long the whole check may last, whatever the host sends: 120 s;
    // tests shorten it.
    static win32::UINT CheckLimitMs;

    void CmCancel() override;

protected:
    void SetupWindow() override;
    std::string Hostname() const override;
    short Port() const override;
    void Connected() override;
    void PromptStep(const char* text, std::size_t count) override;
    void Closed() override;
    void Succeed() override;
    void HostNotFound() override;

private:
    // Types and reports what the session asks for, keeps its count and ends
    // with its result.
    void Apply(const TCServeSession::TAnswer& answer);

    TJobAction_CServeCheckMail& Check;
    TCServeSession Session;
};
