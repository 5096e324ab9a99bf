/*
 * The send/receive e-mail properties dialog. It fills the path, the parameters, the program list
 * (selecting the row of Version) and both switches from the action. CanClose lets OK through only
 * for programs marked Accepted. CloseWindow copies the fields back under the Lock only when OK was
 * pressed and passed that check. HelpTable maps control ids to context-help topics. EditProperties
 * registers the dialog resources, runs the dialog and returns 1 on OK, otherwise 2.
 */
#include "actions/local/email_dialog.h"

#include "actions/local/email.h"
#include "actions/local/email_programs.h"
#include "actions/local/executable_chooser.h"
#include "platform/owl/control.h"
#include "platform/owl/listbox.h"
#include "platform/win32/msgbox.h"
#include "resources/program_dialogs.h"

#include <memory>

namespace {

constexpr const char* SourceModule = "jaedremd";
constexpr int IdPath = 1501;
constexpr int IdBrowse = 1502;
constexpr int IdParameters = 1503;
constexpr int IdProgram = 1504;
constexpr int IdLeaveOpen = 1505;
constexpr int IdRunIfOpen = 1506;
constexpr unsigned TextLimit = 127;
constexpr win32::DWORD HelpTopic = 1077;

}  // namespace

const THelpTable TJASndRcvEmailDlg::HelpTable = {{IdPath, 1153},      {IdBrowse, 1153},
                                                 {IdParameters, 1154}, {IdProgram, 1152},
                                                 {IdLeaveOpen, 1156},  {IdRunIfOpen, 1155}};

TJASndRcvEmailDlg::TJASndRcvEmailDlg(owl::TWindow* parent, TJobAction_SndRcvEmail& action)
    : TTDialog(parent, resources::IDD_SNDRCVEMAIL), Action(action) {
    Elements.Bind(new owl::TComboBox(this, IdProgram));
    Elements.Bind(new owl::TEdit(this, IdPath, TextLimit));
    Elements.Bind(new owl::TEdit(this, IdParameters, TextLimit));
    Elements.Bind(new owl::TCheckBox(this, IdRunIfOpen));
    Elements.Bind(new owl::TCheckBox(this, IdLeaveOpen));
    // Each getter takes Lock itself, so these calls come before the locked block below.
    Elements.Element(IdPath).SetString(Action.GetPath());
    Elements.Element(IdParameters).SetString(Action.GetParameters());
    {
        std::lock_guard guard(Action.Lock);
        owl::TComboBoxData& list = Elements.Element(IdProgram).GetComboBoxData();
        list.Clear();
        // Rows are 1-based to match Version: Version 3 selects "Pegasus Mail v2.42".
        for (int row = 1; row <= EmailProgramCount; ++row)
            list.AddString(EmailPrograms[row - 1].ListText, row == Action.Version);
        Elements.Element(IdRunIfOpen).SetBool(Action.RunIfOpen != 0);
        Elements.Element(IdLeaveOpen).SetBool(Action.LeaveOpen != 0);
    }
    OnCommand(IdBrowse, [this] { ChooseProgram(); });
    OnCommand(win32::IDHELP, [this] { CmHelp(); });
}

bool TJASndRcvEmailDlg::CanClose() {
    TransferData(owl::tdGetData);
    const std::string selected = Elements.Element(IdProgram).GetComboBoxData().GetSelection();
    // The selection must equal the text of an accepted row; an empty selection or an unaccepted
    // program gets the message and the dialog stays open.
    for (const TEmailProgram& program : EmailPrograms) {
        if (program.Accepted && selected == program.ListText) {
            // The flag records that this OK passed the check, for CloseWindow to test.
            Confirmed = TTDialog::CanClose();
            return Confirmed;
        }
    }
    win32::MessageBox(GetHandle(), EmailUnderDevelopmentText, "Quillan for Win95", win32::MB_OK);
    return false;
}

void TJASndRcvEmailDlg::ChooseProgram() {
    // The static record keeps the chooser's state between opens of this dialog within the process.
    static std::unique_ptr<owl::TOpenSaveDialog::TData> record;
    ChooseExecutable(*this, IdPath, "Select Email Executable", record);
}

void TJASndRcvEmailDlg::CloseWindow(int retVal) {
    // Cleared first so that a close not preceded by a passing CanClose writes nothing.
    Confirmed = false;
    TTDialog::CloseWindow(retVal);
    if (retVal != win32::IDOK || !Confirmed)
        return;
    std::lock_guard guard(Action.Lock);
    Action.Path = TrimTrailingBlanks(Elements.Element(IdPath).GetString());
    Action.Parameters = TrimTrailingBlanks(Elements.Element(IdParameters).GetString());
    const std::string selected = Elements.Element(IdProgram).GetComboBoxData().GetSelection();
    // When no row matches, Version keeps its value.
    for (int row = 1; row <= EmailProgramCount; ++row) {
        if (selected == EmailPrograms[row - 1].ListText)
            Action.Version = short(row);
    }
    Action.LeaveOpen = Elements.Element(IdLeaveOpen).GetBool() ? 1 : 0;
    Action.RunIfOpen = Elements.Element(IdRunIfOpen).GetBool() ? 1 : 0;
}

void TJASndRcvEmailDlg::EvHelp(const win32::HELPINFO& info) {
    ShowContextHelp(GetHandle(), HelpTable, info.iCtrlId, SourceModule);
}

void TJASndRcvEmailDlg::CmHelp() {
    ShowHelpTopic(GetHandle(), HelpTopic);
}

int TJobAction_SndRcvEmail::EditProperties(owl::TWindow* parent) {
    resources::RegisterProgramDialogResources();
    TJASndRcvEmailDlg dialog(parent, *this);
    return dialog.Execute() == win32::IDOK ? 1 : 2;
}
