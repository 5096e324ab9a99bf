#pragma once

#include "actions/frame/action_frame.h"
#include "dialogs/framework.h"
#include "platform/owl/updown.h"

class TJobAction_FTPSuper;

// Properties of an FTP group: server, login, port and proxy name.
class TJAFTPSuperDlg : public TTDialog {
public:
    TJAFTPSuperDlg(owl::TWindow* parent, TJobAction_FTPSuper& action);

    void SetupWindow() override;
    // OK copies the fields into the action; nothing is validated.
    void CloseWindow(int retVal = 1) override;
    void EvHelp(const win32::HELPINFO& info) override;
    void CmHelp();

    static const THelpTable HelpTable;
    // What the Anonymous Login box fills in as the password.
    static constexpr const char* AnonymousPassword = "guest@example.com";

private:
    void AnonymousClicked();
    void DefaultPortClicked();
    void ProxyClicked();
    // The port spin keeps to 1..255: a step outside is refused.
    bool PortSpinRefuses(const win32::NMUPDOWN& notice) const;
    void EnableControl(int id, bool enable);

    TJobAction_FTPSuper& Action;
    owl::TUpDown* PortSpin;
};
