/*
 * Edits an FTP group's login. The constructor copies the action's fields into bound controls under
 * the action's lock, and the check boxes enable, disable or prefill the fields they govern. On OK,
 * CloseWindow validates the port and writes the trimmed values back. Help comes from a per-control
 * context table and a single topic for the Help button.
 */
#include "actions/ftp/group_dialog.h"

#include "actions/ftp/group.h"
#include "dialogs/port_dialog.h"
#include "platform/owl/control.h"
#include "platform/owl/updown.h"
#include "platform/win32/window.h"
#include "resources/ftp_dialogs.h"

#include <cstdlib>

namespace {

constexpr const char* ModuleName = "jafsdlg";
constexpr win32::DWORD HelpTopic = 1071;
constexpr unsigned FieldLimit = 81;  // 80 characters and the terminating zero
constexpr short DefaultPort = 21;

enum : int {
    IdHostname = 601,
    IdUsername = 602,
    IdPassword = 603,
    IdPort = 604,
    IdPortSpin = 605,
    IdDefaultPort = 606,
    IdAnonymous = 607,
    IdAccount = 608,
    IdUseProxy = 609,
    IdProxyHost = 610,
};

constexpr const char* AnonymousUser = "Anonymous";

// Removes trailing spaces only. An all-blank string becomes empty: find_last_not_of gives npos,
// and npos + 1 wraps to 0.
std::string TrimTrailingBlanks(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace

// Context-help id for each control; the port box and its spin share one.
const THelpTable TJAFTPSuperDlg::HelpTable = {
    {IdHostname, 1105}, {IdAnonymous, 1106},   {IdUsername, 1107}, {IdPassword, 1108},
    {IdAccount, 1109},  {IdDefaultPort, 1110}, {IdPort, 1111},     {IdPortSpin, 1111},
    {IdUseProxy, 1112}, {IdProxyHost, 1113},
};

// Controls are filled before the window exists, and SetupWindow then sets their enabled states
// from the check boxes. Anonymous is checked only when the stored user is exactly "Anonymous", and
// Default Port only when the port is 21. The WM_NOTIFY handler returns 1 for a spin step
// PortSpinRefuses rejects, which makes the up-down control drop that step.
TJAFTPSuperDlg::TJAFTPSuperDlg(owl::TWindow* parent, TJobAction_FTPSuper& action)
    : TTDialog(parent, resources::IDD_FTPGROUP), Action(action) {
    for (int id : {IdHostname, IdUsername, IdPassword, IdAccount, IdProxyHost})
        Elements.Bind(new owl::TEdit(this, id, FieldLimit));
    Elements.Bind(new owl::TEdit(this, IdPort, PortFieldLimit));
    PortSpin = new owl::TUpDown(this, IdPortSpin);
    for (int id : {IdAnonymous, IdDefaultPort, IdUseProxy})
        Elements.Bind(new owl::TCheckBox(this, id));
    {
        std::lock_guard guard(Action.Lock);
        Elements.Element(IdHostname).SetString(Action.Hostname);
        Elements.Element(IdAnonymous).SetBool(Action.Username == AnonymousUser);
        Elements.Element(IdUsername).SetString(Action.Username);
        Elements.Element(IdPassword).SetString(Action.Password);
        Elements.Element(IdAccount).SetString(Action.Account);
        Elements.Element(IdDefaultPort).SetBool(Action.Port == DefaultPort);
        // Ports above 32767 sit in the 16-bit field as negative numbers.
        Elements.Element(IdPort).SetInt(static_cast<unsigned short>(Action.Port));
        Elements.Element(IdUseProxy).SetBool(!Action.ProxyHost.empty());
        Elements.Element(IdProxyHost).SetString(Action.ProxyHost);
    }
    OnCommand(IdAnonymous, [this] { AnonymousClicked(); });
    OnCommand(IdDefaultPort, [this] { DefaultPortClicked(); });
    OnCommand(IdUseProxy, [this] { ProxyClicked(); });
    OnCommand(win32::IDHELP, [this] { CmHelp(); });
    OnMessage(win32::WM_NOTIFY, [this](win32::WPARAM, win32::LPARAM lParam) -> win32::LRESULT {
        const auto* header = reinterpret_cast<const win32::NMHDR*>(lParam);
        if (!header || header->code != win32::UDN_DELTAPOS ||
            header->idFrom != win32::UINT_PTR(IdPortSpin))
            return 0;
        return PortSpinRefuses(*reinterpret_cast<const win32::NMUPDOWN*>(lParam)) ? 1 : 0;
    });
}

// Refuses any step leaving 1 to 255; at 255 a delta of +1 gives 256 and is refused.
bool TJAFTPSuperDlg::PortSpinRefuses(const win32::NMUPDOWN& notice) const {
    const int next = notice.iPos + notice.iDelta;
    return next < 1 || next > 255;
}

void TJAFTPSuperDlg::EnableControl(int id, bool enable) {
    win32::EnableWindow(GetDlgItem(id), enable ? win32::TRUE : win32::FALSE);
}

void TJAFTPSuperDlg::SetupWindow() {
    TTDialog::SetupWindow();
    PortSpin->SetRange(1, 255);
    EnableControl(IdPort, !IsDlgButtonChecked(IdDefaultPort));
    const bool anonymous = IsDlgButtonChecked(IdAnonymous);
    for (int id : {IdUsername, IdPassword, IdAccount})
        EnableControl(id, !anonymous);
    EnableControl(IdProxyHost, IsDlgButtonChecked(IdUseProxy));
}

// Checking fills in the anonymous name and password and clears the account. Unchecking keeps
// whatever the fields hold and only enables them.
void TJAFTPSuperDlg::AnonymousClicked() {
    const bool anonymous = IsDlgButtonChecked(IdAnonymous);
    for (int id : {IdUsername, IdPassword, IdAccount})
        EnableControl(id, !anonymous);
    if (anonymous) {
        SetDlgItemText(IdUsername, AnonymousUser);
        SetDlgItemText(IdPassword, AnonymousPassword);
        SetDlgItemText(IdAccount, "");
    }
}

// Checking writes 21 into the box; unchecking leaves its value there for editing.
void TJAFTPSuperDlg::DefaultPortClicked() {
    const bool useDefault = IsDlgButtonChecked(IdDefaultPort);
    if (useDefault)
        SetDlgItemText(IdPort, std::to_string(DefaultPort));
    EnableControl(IdPort, !useDefault);
}

// Unchecking clears the host, so the stored ProxyHost is empty and the box comes back unchecked
// next time.
void TJAFTPSuperDlg::ProxyClicked() {
    const bool useProxy = IsDlgButtonChecked(IdUseProxy);
    if (!useProxy)
        SetDlgItemText(IdProxyHost, "");
    EnableControl(IdProxyHost, useProxy);
}

// An OK with a port that AcceptPortField rejects keeps the dialog open. The action is written only
// after the base close and only for OK, so Cancel leaves it untouched.
void TJAFTPSuperDlg::CloseWindow(int retVal) {
    if (retVal == win32::IDOK && !AcceptPortField(*this, IdPort))
        return;
    TTDialog::CloseWindow(retVal);
    if (retVal != win32::IDOK)
        return;
    std::lock_guard guard(Action.Lock);
    Action.Hostname = TrimTrailingBlanks(Elements.Element(IdHostname).GetString());
    Action.Username = TrimTrailingBlanks(Elements.Element(IdUsername).GetString());
    Action.Password = TrimTrailingBlanks(Elements.Element(IdPassword).GetString());
    Action.Account = TrimTrailingBlanks(Elements.Element(IdAccount).GetString());
    Action.ProxyHost = TrimTrailingBlanks(Elements.Element(IdProxyHost).GetString());
    Action.Port = StoredPortOf(Elements.Element(IdPort).GetInt());
}

void TJAFTPSuperDlg::EvHelp(const win32::HELPINFO& info) {
    ShowContextHelp(GetHandle(), HelpTable, info.iCtrlId, ModuleName);
}

void TJAFTPSuperDlg::CmHelp() {
    ShowHelpTopic(GetHandle(), HelpTopic);
}

// 1 when the dialog ended with OK, 2 for any other ending.
int TJobAction_FTPSuper::EditProperties(owl::TWindow* parent) {
    resources::RegisterFtpDialogResources();
    TJAFTPSuperDlg dialog(parent, *this);
    return dialog.Execute() == win32::IDOK ? 1 : 2;
}
