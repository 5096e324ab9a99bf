/*
 * Edits a Telnet Group's settings. The constructor binds the controls and fills them from the
 * action under its lock. SetupWindow then prepares the port controls and greys the fields of
 * unticked steps. CloseWindow with OK checks the port, then writes every field back trimmed of
 * trailing blanks. Each enable box re-runs EnableSteps when clicked, so its fields follow its tick
 * at once.
 */
#include "actions/net/telnet_group_dialog.h"

#include "actions/net/telnet_group.h"
#include "platform/owl/control.h"
#include "resources/telnet_dialogs.h"

#include <string>

namespace {

constexpr const char* ModuleName = "jatlntsd";
constexpr win32::DWORD HelpTopic = 1078;
// Limits count the terminating zero.
constexpr unsigned AnswerLimit = 81;
constexpr unsigned PromptLimit = 21;

enum : int {
    IdHostname = 501,
    IdUsername = 502,
    IdPassword = 503,
    IdPort = 504,
    IdPortSpin = 505,
    IdDefaultPort = 506,
    IdCommandPrompt = 507,
    IdUsernamePrompt = 508,
    IdPasswordPrompt = 509,
    IdEnablePassword = 510,
    IdEnableLogoff = 511,
    IdExitString = 512,
    IdEnableUsername = 513,
    IdThirdPrompt = 514,
    IdThird = 515,
    IdEnableOptional = 516,
};

// Each enable box and the fields it governs.
struct TStep {
    int Box;
    int Fields[2];
};
constexpr TStep Steps[] = {
    {IdEnableUsername, {IdUsername, IdUsernamePrompt}},
    {IdEnablePassword, {IdPassword, IdPasswordPrompt}},
    {IdEnableOptional, {IdThird, IdThirdPrompt}},
    {IdEnableLogoff, {IdExitString, 0}},
};

std::string TrimTrailingBlanks(std::string text) {
    // find_last_not_of gives npos for an all-blank or empty string, and npos + 1 wraps to 0, so
    // the whole text is erased. Worked: "abc  " keeps 3 characters and becomes "abc"; "   "
    // becomes empty.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace

// The port edit and its spin control share one help topic.
const THelpTable TJATelnetSuperDlg::HelpTable = {
    {IdHostname, 1159},       {IdDefaultPort, 1160},    {IdPort, 1161},
    {IdPortSpin, 1161},       {IdCommandPrompt, 1162},  {IdUsernamePrompt, 1163},
    {IdUsername, 1165},       {IdPasswordPrompt, 1164}, {IdPassword, 1166},
};

TJATelnetSuperDlg::TJATelnetSuperDlg(owl::TWindow* parent, TJobAction_TelnetSuper& action)
    : TPortDialog(parent, resources::IDD_TELNETGROUP, IdPort, IdPortSpin, IdDefaultPort, 23),
      Action(action) {
    for (int id : {IdHostname, IdUsername, IdPassword, IdThird, IdExitString})
        Elements.Bind(new owl::TEdit(this, id, AnswerLimit));
    for (int id : {IdCommandPrompt, IdUsernamePrompt, IdPasswordPrompt, IdThirdPrompt})
        Elements.Bind(new owl::TEdit(this, id, PromptLimit));
    for (const TStep& step : Steps) {
        Elements.Bind(new owl::TCheckBox(this, step.Box));
        // Every box calls the same handler, which re-reads all four boxes.
        OnCommand(step.Box, [this] { EnableSteps(); });
    }
    OnCommand(win32::IDHELP, [this] { CmHelp(); });

    // The lock is held while all controls are filled, so the dialog starts from one consistent set
    // of values.
    std::lock_guard guard(Action.Lock);
    Elements.Element(IdHostname).SetString(Action.Hostname);
    LoadPort(Action.Port);
    Elements.Element(IdCommandPrompt).SetString(Action.CommandPrompt);
    Elements.Element(IdUsernamePrompt).SetString(Action.UsernamePrompt);
    Elements.Element(IdUsername).SetString(Action.Username);
    Elements.Element(IdEnableUsername).SetBool(Action.UsernameFlag);
    Elements.Element(IdPasswordPrompt).SetString(Action.PasswordPrompt);
    Elements.Element(IdPassword).SetString(Action.Password);
    Elements.Element(IdEnablePassword).SetBool(Action.PasswordFlag);
    Elements.Element(IdThirdPrompt).SetString(Action.ThirdPrompt);
    Elements.Element(IdThird).SetString(Action.Third);
    Elements.Element(IdEnableOptional).SetBool(Action.ThirdFlag);
    Elements.Element(IdExitString).SetString(Action.ExitString);
    Elements.Element(IdEnableLogoff).SetBool(Action.ExitFlag);
}

void TJATelnetSuperDlg::SetupWindow() {
    TPortDialog::SetupWindow();
    SetupPort();
    // Runs after the base and port setup, so the loaded ticks decide which fields start greyed.
    EnableSteps();
}

void TJATelnetSuperDlg::EnableSteps() {
    for (const TStep& step : Steps) {
        const bool enabled = IsDlgButtonChecked(step.Box);
        for (int field : step.Fields) {
            if (field != 0)
                EnableControl(field, enabled);
        }
    }
}

void TJATelnetSuperDlg::CloseWindow(int retVal) {
    // If AcceptPort rejects the port, the close is skipped and the dialog stays open.
    if (retVal == win32::IDOK && !AcceptPort())
        return;
    TPortDialog::CloseWindow(retVal);
    // Cancel, or any other result, closes without touching the action.
    if (retVal != win32::IDOK)
        return;
    // Every text field, the password included, loses its trailing blanks; a field of only blanks
    // is stored empty.
    auto text = [this](int id) { return TrimTrailingBlanks(Elements.Element(id).GetString()); };
    auto flag = [this](int id) { return static_cast<unsigned char>(Elements.Element(id).GetBool() ? 1 : 0); };
    std::lock_guard guard(Action.Lock);
    Action.Hostname = text(IdHostname);
    Action.CommandPrompt = text(IdCommandPrompt);
    Action.UsernamePrompt = text(IdUsernamePrompt);
    Action.Username = text(IdUsername);
    Action.PasswordPrompt = text(IdPasswordPrompt);
    Action.Password = text(IdPassword);
    Action.ThirdPrompt = text(IdThirdPrompt);
    Action.Third = text(IdThird);
    Action.ExitString = text(IdExitString);
    // StoredPort supplies the port value the port controls hold.
    Action.Port = StoredPort();
    Action.UsernameFlag = flag(IdEnableUsername);
    Action.PasswordFlag = flag(IdEnablePassword);
    Action.ThirdFlag = flag(IdEnableOptional);
    Action.ExitFlag = flag(IdEnableLogoff);
}

void TJATelnetSuperDlg::EvHelp(const win32::HELPINFO& info) {
    ShowContextHelp(GetHandle(), HelpTable, info.iCtrlId, ModuleName);
}

void TJATelnetSuperDlg::CmHelp() {
    ShowHelpTopic(GetHandle(), HelpTopic);
}

int TJobAction_TelnetSuper::EditProperties(owl::TWindow* parent) {
    resources::RegisterTelnetDialogResources();
    TJATelnetSuperDlg dialog(parent, *this);
    return dialog.Execute() == win32::IDOK ? 1 : 2;
}
