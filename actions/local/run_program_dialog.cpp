/*
 * Implements the Run External Program properties dialog. The constructor fills three text fields,
 * the wait check box and the four-entry mode list from the action's getters. On OK, the trimmed
 * texts, the wait state and the mode, found by its text, go back through the action's setters
 * under the action's Lock. The chooser button and Help are bound to commands.
 */
#include "actions/local/run_program_dialog.h"

#include "actions/local/executable_chooser.h"
#include "actions/local/run_program.h"
#include "platform/owl/control.h"
#include "platform/owl/listbox.h"
#include "resources/program_dialogs.h"

#include <memory>

namespace {

// Help module name used for F1 on the controls.
constexpr const char* SourceModule = "jarpdlg";
constexpr int IdCmdLine = 2301;
constexpr int IdChooser = 2302;
constexpr int IdWait = 2303;
constexpr int IdMode = 2304;
constexpr int IdProgram = 2305;
constexpr int IdStartupDir = 2306;
// Text limit shared by the program, command line and starting directory fields.
constexpr unsigned TextLimit = 256;
constexpr win32::DWORD HelpTopic = 1076;

}  // namespace

// Index i holds the text of mode i + 1, so the order must follow the ModeDefault to ModeMaximized
// constants.
const char* const TJARunProgramDlg::ModeTexts[4] = {
    "Default", "Minimized (Background)", "Normal/Restored (Foreground)", "Maximized (Foreground)"};

// The command line field and the chooser share one F1 context; the program and starting directory
// fields have no entry here.
const THelpTable TJARunProgramDlg::HelpTable = {
    {IdCmdLine, 1149}, {IdChooser, 1149}, {IdWait, 1150}, {IdMode, 1151}};

TJARunProgramDlg::TJARunProgramDlg(owl::TWindow* parent, TJobAction_RunProgram& action)
    : TTDialog(parent, resources::IDD_RUNPROGRAM), Action(action) {
    Elements.Bind(new owl::TEdit(this, IdProgram, TextLimit));
    Elements.Bind(new owl::TEdit(this, IdCmdLine, TextLimit));
    Elements.Bind(new owl::TEdit(this, IdStartupDir, TextLimit));
    Elements.Bind(new owl::TCheckBox(this, IdWait));
    Elements.Bind(new owl::TComboBox(this, IdMode));
    {
        // Lock is held across all the reads, so the fields show one consistent state of the
        // action.
        std::lock_guard guard(Action.Lock);
        Elements.Element(IdProgram).SetString(Action.GetProgram());
        Elements.Element(IdCmdLine).SetString(Action.GetCmdLine());
        Elements.Element(IdStartupDir).SetString(Action.GetStartupDir());
        Elements.Element(IdWait).SetBool(Action.GetWait());
        const short mode = Action.GetMode();
        owl::TComboBoxData& list = Elements.Element(IdMode).GetComboBoxData();
        list.Clear();
        // The second argument marks the entry whose mode number equals the stored mode; a stored
        // mode outside 1 to 4 marks none.
        for (int i = 0; i < 4; ++i)
            list.AddString(ModeTexts[i], mode == i + 1);
    }
    OnCommand(IdChooser, [this] { ChooseProgram(); });
    OnCommand(win32::IDHELP, [this] { CmHelp(); });
}

void TJARunProgramDlg::ChooseProgram() {
    // Static, so one file dialog record is shared by every Run External Program dialog and kept
    // between openings.
    static std::unique_ptr<owl::TOpenSaveDialog::TData> record;
    ChooseExecutable(*this, IdProgram, "Select Program Executable", record);
}

void TJARunProgramDlg::CloseWindow(int retVal) {
    TTDialog::CloseWindow(retVal);
    if (retVal != win32::IDOK)
        return;
    std::lock_guard guard(Action.Lock);
    // Texts lose trailing spaces before they are stored.
    Action.SetProgram(TrimTrailingBlanks(Elements.Element(IdProgram).GetString()));
    Action.SetCmdLine(TrimTrailingBlanks(Elements.Element(IdCmdLine).GetString()));
    Action.SetStartupDir(TrimTrailingBlanks(Elements.Element(IdStartupDir).GetString()));
    Action.SetWait(Elements.Element(IdWait).GetBool());
    // The mode is matched by its text; with no selection or no match, the stored mode stays as it
    // was.
    const std::string selected = Elements.Element(IdMode).GetComboBoxData().GetSelection();
    for (int i = 0; i < 4; ++i) {
        if (selected == ModeTexts[i])
            Action.SetMode(short(i + 1));
    }
}

void TJARunProgramDlg::EvHelp(const win32::HELPINFO& info) {
    ShowContextHelp(GetHandle(), HelpTable, info.iCtrlId, SourceModule);
}

void TJARunProgramDlg::CmHelp() {
    ShowHelpTopic(GetHandle(), HelpTopic);
}

int TJobAction_RunProgram::EditProperties(owl::TWindow* parent) {
    resources::RegisterProgramDialogResources();
    TJARunProgramDlg dialog(parent, *this);
    // Returns 1 for OK and 2 for any other close.
    return dialog.Execute() == win32::IDOK ? 1 : 2;
}
