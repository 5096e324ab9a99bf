#pragma once

#include "actions/net/telnet_window.h"

class TJobAction_CServeCheckMail;

// Status dialog of the CServe check: walks the service's menus through its
// Telnet gateway to the mail menu, reads the number of waiting messages
// there and logs off with BYE.
class TJACServeCheckMailActionDlg : public TTelnetTerminalDlg {
public:
    enum : short {
        StateHostPrompt = 3,
        StateUserId = 4,
        StatePassword = 5,
        StateMainMenu = 6,
        StateMailPrompt = 7,
        StateMailMenu = 8,
        StateDone = 9,
        StateClosed = 10,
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
    // The count read in this run becomes the action's count, the one before
    // it the previous count.
    void CommitCount();

    TJobAction_CServeCheckMail& Check;
    short Count = 0;
    bool CountRead = false;
};

// One step of the menu dialogue: in `State`, a read that ends with `Prompt`
// is answered and `Status` reported.
struct TCServeMenuStep {
    short State;
    const char* Prompt;
    const char* Status;
};

// The step that a read (its trailing blanks cut) takes in `state`, or null
// when the read does not end with that state's prompt.
const TCServeMenuStep* FindMenuStep(short state, const char* text, std::size_t count);

// The number after the mail menu's "1 READ mail, " (blanks skipped, a sign,
// digits; 0 without digits), kept within 0 to 32767; false when the text is
// not in the read.
bool FindMailCount(const char* text, std::size_t count, short& messages);
