/*
 * Implements the Linkbot properties dialog. Two edit fields and three option radio buttons are
 * bound and then filled from the action while its lock is held. The browse buttons run a file
 * chooser for each field, and each chooser's settings persist in a static record. On OK the
 * trimmed texts and the selected option go back into the action. EditProperties turns the dialog's
 * OK into 1 and any other result into 2.
 */
#include "actions/local/linkbot_dialog.h"

#include "actions/frame/action_frame.h"
#include "actions/local/linkbot.h"
#include "platform/owl/control.h"
#include "platform/owl/opensave.h"
#include "platform/win32/winhelp.h"
#include "resources/archive_dialogs.h"

#include <memory>

namespace {

constexpr int IdExeFile = 1901;
constexpr int IdConfigFile = 1902;
constexpr int IdBrowseExe = 1903;
constexpr int IdBrowseConfig = 1904;
constexpr int IdFirstOption = 1906;  // options 1 to 3
constexpr unsigned TextLimit = 128;  // 127 characters and the terminating zero
constexpr win32::DWORD HelpTopic = 1072;
constexpr win32::DWORD OFN_SHOWHELP = 0x00000010;
constexpr win32::DWORD OFN_EXPLORER = 0x00080000;

struct TChooser {
    int EditId;
    const char* Title;
    const char* Filter;
};
// Each entry pairs an edit field's id with the title and filter of its chooser.
constexpr TChooser Choosers[2] = {
    {IdExeFile, "Select Linkbot Program File", "Program Files (*.exe)|*.exe|All Files (*.*)|*.*|"},
    {IdConfigFile, "Select Linkbot Report File",
     "Linkbot Report Files (*.bot)|*.bot|All Files (*.*)|*.*|"},
};

std::string TrimTrailingBlanks(std::string text) {
    // An empty or all-blank text gives npos, and npos + 1 wraps to 0, so the whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace

TJALinkbotDlg::TJALinkbotDlg(owl::TWindow* parent, TJobAction_Linkbot& action)
    : TTDialog(parent, resources::IDD_LINKBOT), Action(action) {
    Elements.Bind(new owl::TEdit(this, IdExeFile, TextLimit));
    Elements.Bind(new owl::TEdit(this, IdConfigFile, TextLimit));
    for (int n = 0; n < 3; ++n)
        Elements.Bind(new owl::TRadioButton(this, IdFirstOption + n));
    {
        std::lock_guard guard(Action.Lock);
        Elements.Element(IdExeFile).SetString(Action.ExeFile);
        Elements.Element(IdConfigFile).SetString(Action.ConfigFile);
        // Exactly one button is checked when ProgramOpt is 1, 2 or 3; any other value leaves all
        // three clear.
        for (int n = 0; n < 3; ++n)
            Elements.Element(IdFirstOption + n).SetBool(Action.ProgramOpt == n + 1);
    }
    OnCommand(IdBrowseExe, [this] { Browse(0); });
    OnCommand(IdBrowseConfig, [this] { Browse(1); });
    OnCommand(win32::IDHELP, [this] { CmHelp(); });
}

void TJALinkbotDlg::Browse(int which) {
    // Each chooser keeps its folder and file for the program's life.
    static std::unique_ptr<owl::TOpenSaveDialog::TData> kept[2];
    const TChooser& chooser = Choosers[which];
    // The record is created on first use with an empty name; on every call the field's text then
    // replaces that name.
    if (!kept[which]) {
        kept[which] = std::make_unique<owl::TOpenSaveDialog::TData>(
            OFN_EXPLORER | owl::OFN_FILEMUSTEXIST | owl::OFN_PATHMUSTEXIST | owl::OFN_HIDEREADONLY |
                OFN_SHOWHELP,
            chooser.Filter, "", "");
    }
    // The controls are read first, so a path typed into the field seeds the chooser.
    TransferData(owl::tdGetData);
    kept[which]->FileName = Elements.Element(chooser.EditId).GetString();
    owl::TFileOpenDialog dialog(this, *kept[which], 0, chooser.Title);
    if (dialog.Execute() != win32::IDOK)
        return;
    Elements.Element(chooser.EditId).SetString(kept[which]->FileName);
    TransferData(owl::tdSetData);
}

void TJALinkbotDlg::CloseWindow(int retVal) {
    // The base closes the dialog first; the field values are read after that and kept only on OK.
    TTDialog::CloseWindow(retVal);
    if (retVal != win32::IDOK)
        return;
    std::lock_guard guard(Action.Lock);
    Action.ExeFile = TrimTrailingBlanks(Elements.Element(IdExeFile).GetString());
    Action.ConfigFile = TrimTrailingBlanks(Elements.Element(IdConfigFile).GetString());
    // All three buttons are checked in turn: if none is set, ProgramOpt keeps its old value, and
    // if several are set, the last one wins.
    for (int n = 0; n < 3; ++n) {
        if (Elements.Element(IdFirstOption + n).GetBool())
            Action.ProgramOpt = short(n + 1);
    }
}

void TJALinkbotDlg::EvHelp(const win32::HELPINFO& info) {
    ShowActionControlHelp(GetHandle(), info.iCtrlId);
}

void TJALinkbotDlg::CmHelp() {
    ShowHelpTopic(GetHandle(), HelpTopic);
}

int TJobAction_Linkbot::EditProperties(owl::TWindow* parent) {
    resources::RegisterArchiveDialogResources();
    TJALinkbotDlg dialog(parent, *this);
    return dialog.Execute() == win32::IDOK ? 1 : 2;
}
