/*
 * Runs an external program as a job action inside a ticking status dialog. The first timer tick
 * expands the stored program, arguments and starting directory, starts the process, and then
 * either ends the dialog at once or switches to waiting. Later ticks poll the process's exit code
 * until it has ended. The process handles stay in ProcessInfo for that polling and are closed when
 * the dialog is destroyed.
 */
#include "actions/local/run_program_window.h"

#include "actions/local/run_program.h"
#include "engine/error_text.h"
#include "engine/macro.h"
#include "engine/report.h"
#include "resources/program_dialogs.h"

namespace {

constexpr const char* SourceModule = "jarpadlg";
constexpr int StatusLineId = 2401;

// Works on a copy so the action keeps its unexpanded text for the next run.
std::string Expanded(const std::string& text) {
    std::string copy = text;
    ExpandMacros(copy);
    return copy;
}

}  // namespace

// Passed by reference to the base dialog, which re-reads it each time it arms the timer.
win32::UINT TJARunProgramActionDlg::TickInterval = 1000;

TJARunProgramActionDlg::TJARunProgramActionDlg(TJobAction_RunProgram& action)
    : TTickingActionDlg(action, resources::IDD_RUNPROGRAMSTATUS, SourceModule, StatusLineId, 0,
                        TickInterval),
      Program(action) {}

TJARunProgramActionDlg::~TJARunProgramActionDlg() {
    if (ProcessInfo.hThread)
        win32::CloseHandle(ProcessInfo.hThread);
    if (ProcessInfo.hProcess)
        win32::CloseHandle(ProcessInfo.hProcess);
}

void TJARunProgramActionDlg::Tick() {
    if (State == StateStart)
        StartProgram();
    else if (State == StateWaiting)
        CheckProgram();
}

void TJARunProgramActionDlg::CmCancel() {
    Report("User cancelled...");
    Destroy(win32::IDCANCEL);
}

void TJARunProgramActionDlg::StartProgram() {
    Report("Executing Program...");
    // The blank goes in also when there are no arguments.
    CommandLine = Expanded(Program.GetProgram()) + " " + Expanded(Program.GetCmdLine());
    const std::string startupDir = Expanded(Program.GetStartupDir());

    win32::STARTUPINFO startup;
    // Starting from this process's own startup information means modes outside the checked range
    // keep whatever show setting this process was given.
    win32::GetStartupInfo(&startup);
    const short mode = Program.GetMode();
    const int show[] = {0, 0, win32::SW_SHOWMINIMIZED, win32::SW_SHOWNORMAL,
                        win32::SW_SHOWMAXIMIZED};
    if (mode >= TJobAction_RunProgram::ModeMinimized &&
        mode <= TJobAction_RunProgram::ModeMaximized) {
        startup.dwFlags |= win32::STARTF_USESHOWWINDOW;
        // The table is indexed by the mode itself, so only modes inside the checked range reach
        // it.
        startup.wShowWindow = win32::WORD(show[mode]);
    }
    // An empty starting directory starts the program in ours.
    if (!win32::CreateProcess(nullptr, CommandLine.c_str(), true, 0, startupDir.c_str(), &startup,
                              &ProcessInfo)) {
        // Fail records the error with this module and 130, reports it and closes the dialog as
        // cancelled; the Windows error text is added as the cause.
        Fail(130, WithCause("Unable to execute " + CommandLine,
                            GetErrorText(std::int32_t(win32::GetLastError()))));
        return;
    }
    // Without waiting, the dialog ends as a success right after the start, and the process runs
    // on.
    if (!Program.GetWait()) {
        State = StateDone;
        Report("Successful...");
        Destroy(win32::IDOK);
        return;
    }
    Report("Waiting For Program To Finish...");
    State = StateWaiting;
}

void TJARunProgramActionDlg::CheckProgram() {
    win32::DWORD exitCode = 0;
    if (!win32::GetExitCodeProcess(ProcessInfo.hProcess, &exitCode)) {
        Fail(158, WithCause("Unable to GetExitCodeProcess()",
                            GetErrorText(std::int32_t(win32::GetLastError()))));
        return;
    }
    // Any exit code ends the wait with success; only a running program
    // reports STILL_ACTIVE here.
    if (exitCode == win32::STILL_ACTIVE)
        return;
    Report("Done...");
    State = StateDone;
    Report("Successful...");
    Destroy(win32::IDOK);
}

int TJobAction_RunProgram::Execute(owl::TWindow*) {
    resources::RegisterProgramDialogResources();
    return ExecuteInActionDlg<TJARunProgramActionDlg>(*this, UsageRunProgram, *this);
}
