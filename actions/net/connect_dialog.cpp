/*
 * Builds the connect properties dialog. It binds radio buttons for the method, check boxes, two
 * credential edits and the entry combo box, fills them from the action, and on OK copies them back
 * under the action's Lock. The entry list comes from the Dial-Up Networking phone book through
 * RasEnumEntries. Clicking Dial-Up shows the entry, user name and password controls, and the other
 * method buttons hide them. SetupWindow hides the program-default button for the program-wide
 * settings, and each Use Default box switches its edit off.
 */
#include "actions/net/connect_dialog.h"

#include "actions/net/connect.h"
#include "actions/net/ras_errors.h"
#include "engine/report.h"
#include "platform/owl/control.h"
#include "platform/owl/listbox.h"
#include "platform/ras/ras.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/window.h"
#include "resources/net_dialogs.h"

#include <vector>

namespace {

constexpr const char* SourceModule = "jantcnnd";
constexpr win32::DWORD HelpTopic = 1031;
constexpr unsigned CredentialLimit = 41;  // 40 characters and the terminating zero

enum : int {
    IdDirect = 201,
    IdDialUp = 203,
    IdEntry = 205,
    IdUsername = 206,
    IdDefUsername = 207,
    IdPassword = 208,
    IdDefPassword = 209,
    IdUseExisting = 210,
    IdCompuServe = 211,
    IdNoNetwork = 212,
    IdProgramDefault = 213,
    IdOnlyExisting = 214,
    IdEntryLabel = 221,
    IdUsernameLabel = 222,
    IdPasswordLabel = 223,
};

// The method radio buttons in the order OK reads them.
struct TMethodButton {
    int Id;
    short Method;
};
// OK takes the first checked button in this order. With none checked, Method stays as it was.
constexpr TMethodButton MethodButtons[] = {
    {IdProgramDefault, TJobAction_NetConnect::MethodDefault},
    {IdDirect, TJobAction_NetConnect::MethodDirect},
    {IdDialUp, TJobAction_NetConnect::MethodDialUp},
    {IdCompuServe, TJobAction_NetConnect::MethodCompuServe},
    {IdNoNetwork, TJobAction_NetConnect::MethodNone},
};

// These are shown and enabled only while Dial-Up is the chosen method.
constexpr int DialUpControls[] = {IdEntryLabel, IdEntry,         IdUsernameLabel, IdDefUsername,
                                  IdUsername,   IdPasswordLabel, IdDefPassword,   IdPassword};

// Only spaces are trimmed: "Work  " becomes "Work". For an empty or all-space text,
// find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is erased.
std::string TrimTrailingBlanks(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace

// Keyed by the control ids above; EvHelp looks up the clicked control's id here.
const THelpTable TJANetConnectDlg::HelpTable = {
    {213, 1019}, {201, 1008}, {203, 1035}, {212, 1017}, {210, 1060}, {214, 1061},
    {205, 1055}, {206, 1056}, {208, 1057}, {207, 1059}, {209, 1058},
};

TJANetConnectDlg::TJANetConnectDlg(owl::TWindow* parent, TJobAction_NetConnect& action, int resId,
                                   bool programDefault)
    : TTDialog(parent, resId), Action(action), ProgramDefault(programDefault) {
    for (const TMethodButton& button : MethodButtons)
        Elements.Bind(new owl::TRadioButton(this, button.Id));
    for (int id : {IdUseExisting, IdOnlyExisting, IdDefUsername, IdDefPassword})
        Elements.Bind(new owl::TCheckBox(this, id));
    Elements.Bind(new owl::TEdit(this, IdUsername, CredentialLimit));
    Elements.Bind(new owl::TEdit(this, IdPassword, CredentialLimit));
    Elements.Bind(new owl::TComboBox(this, IdEntry));

    {
        // The flags are read together under the lock. GetUsername and GetPassword take Lock
        // themselves, so they are called after this block closes.
        std::lock_guard guard(Action.Lock);
        for (const TMethodButton& button : MethodButtons)
            Elements.Element(button.Id).SetBool(Action.Method == button.Method);
        Elements.Element(IdUseExisting).SetBool(Action.UseExisting != 0);
        Elements.Element(IdOnlyExisting).SetBool(Action.OnlyExisting != 0);
        Elements.Element(IdDefUsername).SetBool(Action.DefUsername != 0);
        Elements.Element(IdDefPassword).SetBool(Action.DefPassword != 0);
    }
    Elements.Element(IdUsername).SetString(Action.GetUsername());
    Elements.Element(IdPassword).SetString(Action.GetPassword());
    FillPhoneBook();

    // ShowDialUpControls enables every dial-up control, edits included, so UpdateEdits must follow
    // to disable the edits whose Use Default box is checked.
    OnCommand(IdDialUp, [this] {
        ShowDialUpControls(true);
        UpdateEdits();
    });
    for (int id : {IdProgramDefault, IdDirect, IdCompuServe, IdNoNetwork})
        OnCommand(id, [this] { ShowDialUpControls(false); });
    OnCommand(IdDefUsername, [this] { UpdateEdits(); });
    OnCommand(IdDefPassword, [this] { UpdateEdits(); });
    OnCommand(win32::IDHELP, [this] { CmHelp(); });
}

void TJANetConnectDlg::FillPhoneBook() {
    owl::TComboBoxData& list = Elements.Element(IdEntry).GetComboBoxData();
    list.Clear();
    // The first call has room for one record. When that is too small, size comes back as the bytes
    // needed.
    std::vector<ras::RASENTRYNAME> entries(1);
    win32::DWORD size = ras::kEntryNameSize;
    win32::DWORD count = 0;
    win32::DWORD rc = ras::RasEnumEntries(nullptr, nullptr, entries.data(), &size, &count);
    if (rc == ras::ERROR_BUFFER_TOO_SMALL) {
        // Rounds up to whole records: a size worth 2.5 records gives 3.
        entries.resize((size + ras::kEntryNameSize - 1) / ras::kEntryNameSize);
        size = win32::DWORD(entries.size()) * ras::kEntryNameSize;
        count = 0;
        // Not reported; its records are read only when it succeeded.
        rc = ras::RasEnumEntries(nullptr, nullptr, entries.data(), &size, &count);
        if (rc != 0)
            return;
    } else if (rc != 0 && rc != ras::ERROR_CANNOT_OPEN_PHONEBOOK) {
        std::string text;
        // A non-zero result means no text was found for the code.
        if (GetRasErrorText(rc, text) != 0)
            text = "Undefined RasEnumEntries Error.";
        win32::MessageBox(0, text, ProgramTitle, win32::MB_ICONSTOP);
        return;
    }
    // At this point a non-zero rc can only be ERROR_CANNOT_OPEN_PHONEBOOK.
    if (rc != 0)
        return;
    // Caps the count at the vector's size, so no record past its end is read.
    if (count > entries.size())
        count = win32::DWORD(entries.size());
    const std::string current = Action.GetConnectionName();
    for (win32::DWORD i = 0; i < count; ++i)
        list.AddString(entries[i].szEntryName, entries[i].szEntryName == current);
}

void TJANetConnectDlg::SetupWindow() {
    TTDialog::SetupWindow();
    // For the program-wide settings, the program-default button is hidden and disabled, so it
    // cannot be chosen.
    if (ProgramDefault) {
        win32::ShowWindow(GetDlgItem(IdProgramDefault), win32::SW_HIDE);
        win32::EnableWindow(GetDlgItem(IdProgramDefault), win32::FALSE);
    }
    const short method = Action.GetMethod();
    // A method outside 1 to 5 leaves the dial-up controls as the resource shows them.
    if (method == TJobAction_NetConnect::MethodDialUp)
        ShowDialUpControls(true);
    else if (method >= TJobAction_NetConnect::MethodDirect &&
             method <= TJobAction_NetConnect::MethodDefault)
        ShowDialUpControls(false);
    UpdateEdits();
}

void TJANetConnectDlg::ShowDialUpControls(bool show) {
    for (int id : DialUpControls) {
        win32::ShowWindow(GetDlgItem(id), show ? win32::SW_SHOW : win32::SW_HIDE);
        win32::EnableWindow(GetDlgItem(id), show ? win32::TRUE : win32::FALSE);
    }
}

void TJANetConnectDlg::UpdateEdits() {
    win32::EnableWindow(GetDlgItem(IdUsername),
                        IsDlgButtonChecked(IdDefUsername) ? win32::FALSE : win32::TRUE);
    win32::EnableWindow(GetDlgItem(IdPassword),
                        IsDlgButtonChecked(IdDefPassword) ? win32::FALSE : win32::TRUE);
}

void TJANetConnectDlg::CloseWindow(int retVal) {
    TTDialog::CloseWindow(retVal);
    // Only OK copies anything back; any other close leaves the action untouched.
    if (retVal != win32::IDOK)
        return;
    std::lock_guard guard(Action.Lock);
    for (const TMethodButton& button : MethodButtons) {
        if (Elements.Element(button.Id).GetBool()) {
            Action.Method = button.Method;
            break;
        }
    }
    Action.UseExisting = Elements.Element(IdUseExisting).GetBool() ? 1 : 0;
    Action.OnlyExisting = Elements.Element(IdOnlyExisting).GetBool() ? 1 : 0;
    // Entry, user name and password lose their trailing spaces. The entry is the combo box's
    // selection as it stands.
    Action.Entry = TrimTrailingBlanks(Elements.Element(IdEntry).GetComboBoxData().GetSelection());
    Action.Username = TrimTrailingBlanks(Elements.Element(IdUsername).GetString());
    Action.Password = TrimTrailingBlanks(Elements.Element(IdPassword).GetString());
    Action.DefUsername = Elements.Element(IdDefUsername).GetBool() ? 1 : 0;
    Action.DefPassword = Elements.Element(IdDefPassword).GetBool() ? 1 : 0;
}

void TJANetConnectDlg::EvHelp(const win32::HELPINFO& info) {
    // The clicked control's id picks its help entry from HelpTable.
    ShowContextHelp(GetHandle(), HelpTable, info.iCtrlId, SourceModule);
}

void TJANetConnectDlg::CmHelp() {
    ShowHelpTopic(GetHandle(), HelpTopic);
}

int TJobAction_NetConnect::RunPropertiesDialog(TJobAction_NetConnect& action, owl::TWindow* parent,
                                               bool programDefault) {
    // The net dialog resources are registered before the dialog is built from IDD_NETCONNECT.
    resources::RegisterNetDialogResources();
    TJANetConnectDlg dialog(parent, action, resources::IDD_NETCONNECT, programDefault);
    return dialog.Execute() == win32::IDOK ? 1 : 2;
}

int TJobAction_NetConnect::EditProperties(owl::TWindow* parent) {
    // These are a job's own settings, so the program-default choice stays visible.
    return RunPropertiesDialog(*this, parent, false);
}
