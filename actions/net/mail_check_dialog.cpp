/*
 * Builds one properties dialog that serves both mail-check kinds, and a TKind table picks the
 * resource, the control ids, the default port, the text limit, the help data and the wave-file
 * fallback. The constructor binds the controls and fills them from the action under its lock.
 * SetupWindow then enables the dependent controls, and CloseWindow writes the edited values back
 * only on OK, after the port has been accepted. EditProperties on either action returns 1 for OK
 * and 2 otherwise.
 */
#include "actions/net/mail_check_dialog.h"

#include "actions/net/cserve_check.h"
#include "actions/net/mail_check.h"
#include "actions/net/pop3_check.h"
#include "dialogs/job_chooser.h"
#include "platform/owl/control.h"
#include "platform/owl/listbox.h"
#include "platform/owl/opensave.h"
#include "platform/owl/regkey.h"
#include "resources/mail_dialogs.h"

#include <memory>

namespace {

// Offsets are added to TKind::FirstId; no control sits at offset 6.
enum : int {
    OffHostname = 0,
    OffUsername = 1,
    OffPassword = 2,
    OffPort = 3,
    OffPortSpin = 4,
    OffDefaultPort = 5,
    OffPlayWave = 7,
    OffWaveFile = 8,
    OffPopup = 9,
    OffRunJob = 10,
    OffJobList = 11,
    OffChooser = 12,
};

constexpr win32::DWORD OFN_SHOWHELP = 0x00000010;
constexpr win32::DWORD OFN_EXPLORER = 0x00080000;
// The wave-file edit has this limit for both kinds, unlike the other texts, which use
// TKind::TextLimit.
constexpr unsigned WaveFileLimit = 255;

std::string TrimTrailingBlanks(std::string text) {
    // Only spaces are trimmed, so "abc  " becomes "abc". For all-space text find_last_not_of gives
    // npos, and npos + 1 wraps to 0, so everything is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Reads the system's MediaPath registry value; a missing key, a failed query or a type other than
// REG_SZ gives an empty string.
std::string MediaPath() {
    const owl::TRegKey key(win32::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                           win32::KEY_READ, owl::TRegKey::NoCreate);
    std::string path;
    if (key.IsOpen()) {
        win32::DWORD type = 0;
        std::vector<win32::BYTE> data;
        if (key.QueryValue("MediaPath", &type, data) == win32::ERROR_SUCCESS && type == win32::REG_SZ)
            path.assign(data.begin(), data.end());
    }
    // The raw data carries its terminating NUL, so the text is cut at the first NUL.
    return path.substr(0, path.find('\0'));
}

// POP3: default port 110 and texts of up to 128 characters including the terminator. Each help
// pair starts with a control id from FirstId to FirstId + 12, and the chooser may start in the
// media folder.
const TMailCheckDlg::TKind POP3Kind = {
    resources::IDD_POP3CHECKMAIL, 1301, 110, 128, "japop3cm", 1067,
    {{1301, 1090}, {1306, 1093}, {1304, 1094}, {1305, 1094}, {1302, 1091}, {1303, 1092},
     {1308, 1007}, {1313, 1097}, {1309, 1097}, {1310, 1095}, {1311, 1096}, {1312, 1098}},
    true,
};

// The second mail kind: default port 23, a text limit of 81 and no media-folder fallback.
const TMailCheckDlg::TKind CServeKind = {
    resources::IDD_CSERVECHECKMAIL, 3401, 23, 81, "jacs", 1066,
    {{3401, 1080}, {3406, 1081}, {3404, 1082}, {3405, 1082}, {3402, 1083}, {3403, 1084},
     {3408, 1085}, {3409, 1088}, {3413, 1088}, {3410, 1086}, {3411, 1087}, {3412, 1089}},
    false,
};

}  // namespace

// The port edit, its spin, the default box and the default port are handed to TPortDialog, which
// owns port entry and checking.
TMailCheckDlg::TMailCheckDlg(owl::TWindow* parent, TMailCheckAction& action, const TKind& kind)
    : TPortDialog(parent, kind.ResId, kind.FirstId + OffPort, kind.FirstId + OffPortSpin,
                  kind.FirstId + OffDefaultPort, kind.DefaultPort),
      Action(action),
      Kind(kind) {
    for (int offset : {OffHostname, OffUsername, OffPassword})
        Elements.Bind(new owl::TEdit(this, Id(offset), Kind.TextLimit));
    Elements.Bind(new owl::TEdit(this, Id(OffWaveFile), WaveFileLimit));
    for (int offset : {OffPlayWave, OffPopup, OffRunJob})
        Elements.Bind(new owl::TCheckBox(this, Id(offset)));
    Elements.Bind(new owl::TComboBox(this, Id(OffJobList)));
    // Ticking or unticking the wave or job box re-enables the controls that depend on it.
    OnCommand(Id(OffPlayWave), [this] { EnableDependents(); });
    OnCommand(Id(OffRunJob), [this] { EnableDependents(); });
    OnCommand(Id(OffChooser), [this] { ChooseWaveFile(); });
    OnCommand(win32::IDHELP, [this] { CmHelp(); });

    // The action's lock is held while the controls are filled. The wave box shows ticked exactly
    // when WaveFile is non-empty, and the job box exactly when RunJobId is non-zero.
    std::lock_guard guard(Action.Lock);
    Elements.Element(Id(OffHostname)).SetString(Action.Hostname);
    Elements.Element(Id(OffUsername)).SetString(Action.Username);
    Elements.Element(Id(OffPassword)).SetString(Action.Password);
    LoadPort(Action.Port);
    Elements.Element(Id(OffPlayWave)).SetBool(!Action.WaveFile.empty());
    Elements.Element(Id(OffWaveFile)).SetString(Action.WaveFile);
    Elements.Element(Id(OffPopup)).SetBool(Action.Notify != 0);
    Elements.Element(Id(OffRunJob)).SetBool(Action.RunJobId != 0);
    FillJobChooser(Elements.Element(Id(OffJobList)).GetComboBoxData(), Action.RunJobId);
}

void TMailCheckDlg::SetupWindow() {
    TPortDialog::SetupWindow();
    SetupPort();
    // This runs once the controls exist, so their first enabled state matches the boxes loaded in
    // the constructor.
    EnableDependents();
}

void TMailCheckDlg::EnableDependents() {
    const bool wave = IsDlgButtonChecked(Id(OffPlayWave));
    EnableControl(Id(OffWaveFile), wave);
    EnableControl(Id(OffChooser), wave);
    EnableControl(Id(OffJobList), IsDlgButtonChecked(Id(OffRunJob)));
}

void TMailCheckDlg::ChooseWaveFile() {
    // Kept for the program's life, so the folder chosen last time stays.
    static std::unique_ptr<owl::TOpenSaveDialog::TData> data;
    if (!data) {
        data = std::make_unique<owl::TOpenSaveDialog::TData>(
            OFN_EXPLORER | owl::OFN_PATHMUSTEXIST | owl::OFN_HIDEREADONLY | OFN_SHOWHELP,
            "Wave Files (*.wav)|*.wav|", "", "wav");
    }
    // Pulls the controls' current text into the transfer data first, so a file name typed but not
    // yet saved is the chooser's start.
    TransferData(owl::tdGetData);
    std::string start = Elements.Element(Id(OffWaveFile)).GetString();
    if (start.empty() && Kind.MediaPathFallback)
        start = MediaPath();
    data->FileName = start;
    owl::TFileOpenDialog chooser(this, *data, 0, "Select Wave File To Play When New Mail");
    // On a cancelled chooser the wave-file edit keeps its text.
    if (chooser.Execute() != win32::IDOK)
        return;
    Elements.Element(Id(OffWaveFile)).SetString(data->FileName);
    // Pushes the chosen name back into the controls.
    TransferData(owl::tdSetData);
}

void TMailCheckDlg::CloseWindow(int retVal) {
    // OK with a port that AcceptPort refuses leaves the dialog open; any other result closes
    // without touching the action.
    if (retVal == win32::IDOK && !AcceptPort())
        return;
    TPortDialog::CloseWindow(retVal);
    if (retVal != win32::IDOK)
        return;
    auto text = [this](int offset) { return TrimTrailingBlanks(Elements.Element(Id(offset)).GetString()); };
    std::lock_guard guard(Action.Lock);
    Action.Hostname = text(OffHostname);
    Action.Username = text(OffUsername);
    Action.Password = text(OffPassword);
    Action.Port = StoredPort();
    // An unticked wave box clears WaveFile, which is also what shows the box unticked next time.
    Action.WaveFile = Elements.Element(Id(OffPlayWave)).GetBool() ? text(OffWaveFile) : std::string();
    Action.Notify = Elements.Element(Id(OffPopup)).GetBool() ? 1 : 0;
    if (!Elements.Element(Id(OffRunJob)).GetBool()) {
        Action.RunJobId = 0;
        return;
    }
    const owl::TComboBoxData& list = Elements.Element(Id(OffJobList)).GetComboBoxData();
    // A ticked job box with no selection, or a selection that ChosenJobId cannot turn into an id,
    // leaves the previous RunJobId in place.
    if (list.GetSelIndex() < 0)
        return;
    if (const std::optional<short> chosen = ChosenJobId(list))
        Action.RunJobId = *chosen;
}

void TMailCheckDlg::EvHelp(const win32::HELPINFO& info) {
    ShowContextHelp(GetHandle(), Kind.Help, info.iCtrlId, Kind.Module);
}

void TMailCheckDlg::CmHelp() {
    ShowHelpTopic(GetHandle(), Kind.HelpTopic);
}

int TJobAction_POP3CheckMail::EditProperties(owl::TWindow* parent) {
    // The mail dialog resources are registered before the dialog is built from them.
    resources::RegisterMailDialogResources();
    TMailCheckDlg dialog(parent, *this, POP3Kind);
    return dialog.Execute() == win32::IDOK ? 1 : 2;
}

int TJobAction_CServeCheckMail::EditProperties(owl::TWindow* parent) {
    resources::RegisterMailDialogResources();
    TMailCheckDlg dialog(parent, *this, CServeKind);
    return dialog.Execute() == win32::IDOK ? 1 : 2;
}
