/*
 * Runs Linkbot URL Analysis in a ticking status dialog. The first tick builds the command line,
 * deletes any old marker file next to the program and starts the checker hidden. Later ticks look
 * for the marker, and finding it ends the dialog with OK. Errors end the dialog through Fail with
 * a code. A checker that exits without writing the marker fails once the grace period has passed.
 */
#include "actions/local/linkbot_window.h"

#include "actions/local/linkbot.h"
#include "engine/error_text.h"
#include "engine/report.h"
#include "platform/files/opener.h"
#include "resources/archive_dialogs.h"

namespace {

constexpr const char* SourceModule = "jaiiadlg";
constexpr int StatusTextId = 2001;
constexpr const char* MarkerName = "quillan.end";

}  // namespace

win32::UINT TJALinkbotActionDlg::TickInterval = 1000;
std::chrono::milliseconds TJALinkbotActionDlg::MarkerGrace{5000};

TJALinkbotActionDlg::TJALinkbotActionDlg(TJobAction_Linkbot& action)
    : TTickingActionDlg(action, resources::IDD_LINKBOTSTATUS, SourceModule, StatusTextId, 256,
                        TickInterval),
      Linkbot(action) {}

TJALinkbotActionDlg::~TJALinkbotActionDlg() {
    if (ProcessInfo.hProcess)
        win32::CloseHandle(ProcessInfo.hProcess);
}

void TJALinkbotActionDlg::Tick() {
    if (State == StateStart)
        StartChecker();
    else if (State == StateWaiting)
        CheckMarker();
}

void TJALinkbotActionDlg::CmCancel() {
    Report("User Cancelled...");
    Destroy(win32::IDCANCEL);
}

void TJALinkbotActionDlg::StartChecker() {
    Report("Executing Linkbot Program...");
    std::string exeFile;
    std::string configFile;
    short option;
    {
        std::lock_guard guard(Linkbot.Lock);
        exeFile = Linkbot.ExeFile;
        configFile = Linkbot.ConfigFile;
        option = Linkbot.ProgramOpt;
    }
    // For example, exe "c:/lb/lb.exe", option 2 and report "r.bot" give "\"c:/lb/lb.exe\" -2
    // \"r.bot\"", and the marker becomes c:/lb/quillan.end.
    CommandLine = "\"" + exeFile + "\" -" + std::to_string(option) + " \"" + configFile + "\"";
    // Only '/' is taken as a folder separator; a path without one gives the bare marker name.
    const size_t slash = exeFile.rfind('/');
    MarkerPath = (slash == std::string::npos ? "" : exeFile.substr(0, slash + 1)) + MarkerName;
    // Gone before the start, so that a quick checker's marker is never
    // taken for an old one, nor an old one for its. A name the opener
    // refuses is left alone, and so is the checker.
    std::string why;
    // A failed removal counts as an error only when the remover also gives a reason.
    if (files::Remove(MarkerPath, why) != 0 && !why.empty()) {
        Fail(161, "Unable to remove " + MarkerPath + " (" + why + ")");
        return;
    }

    win32::STARTUPINFO startup;
    startup.dwFlags = win32::STARTF_USESHOWWINDOW;
    startup.wShowWindow = win32::SW_HIDE;
    if (!win32::CreateProcess(nullptr, CommandLine.c_str(), false, 0, nullptr, &startup,
                              &ProcessInfo)) {
        Fail(112, WithCause("Unable to execute " + CommandLine,
                            GetErrorText(std::int32_t(win32::GetLastError()))));
        return;
    }
    Report("Waiting For Linkbot To Finish...");
    State = StateWaiting;
}

void TJALinkbotActionDlg::CheckMarker() {
    int error = 0;
    std::string why;
    // A marker that can be opened means success, whatever state the process is in.
    if (const files::TFd marker(files::OpenForReading(MarkerPath, error, why)); marker) {
        Report("Done...");
        State = StateDone;
        Report("Successful...");
        Destroy(win32::IDOK);
        return;
    }
    // A marker the opener refuses never becomes one.
    if (!why.empty()) {
        Fail(162, "Unable to read " + MarkerPath + " (" + why + ")");
        return;
    }
    // A checker that has ended gets a short grace for its marker to show,
    // then the wait is over.
    win32::DWORD exitCode = win32::STILL_ACTIVE;
    win32::GetExitCodeProcess(ProcessInfo.hProcess, &exitCode);
    if (exitCode == win32::STILL_ACTIVE)
        return;
    // Ended and EndedAt record the first tick that found the process gone, and the grace counts
    // from that tick. With a 1000 ms tick and a 5000 ms grace, Fail runs about five ticks later.
    const auto now = std::chrono::steady_clock::now();
    if (!Ended) {
        Ended = true;
        EndedAt = now;
    }
    if (now - EndedAt >= MarkerGrace)
        Fail(160, "Linkbot ended without writing " + MarkerPath + "...");
}

int TJobAction_Linkbot::Execute(owl::TWindow*) {
    resources::RegisterArchiveDialogResources();
    return ExecuteInActionDlg<TJALinkbotActionDlg>(*this, UsageLinkbot, *this);
}
