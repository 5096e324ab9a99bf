#pragma once

#include "actions/frame/actiondlg.h"
#include "platform/win32/process/process.h"

#include <string>

namespace owl {
class TStatic;
}
class TJobAction_RunProgram;

// Status dialog of Run External Program: starts the program on its first
// timer tick and, when the action says so, looks once a tick whether it has
// ended. Cancel ends the dialog and leaves a started program running.
class TJARunProgramActionDlg : public TActionDlg {
public:
    // States.
    static constexpr short StateStart = 1;
    static constexpr short StateWaiting = 3;
    static constexpr short StateDone = 4;

    explicit TJARunProgramActionDlg(TJobAction_RunProgram& action);
    // Releases the process handles.
    ~TJARunProgramActionDlg() override;

    void SetupWindow() override;
    void EvTimer(win32::UINT timerId) override;
    void CmCancel() override;

    short GetState() const { return State; }
    const std::string& GetCommandLine() const { return CommandLine; }

    // The tick interval (1000 ms); tests shorten it.
    static win32::UINT TickInterval;

private:
    // The status line and the frame's step outlets.
    void Report(const std::string& text);
    // The error through SetStatus (with a message box unless errors are
    // ignored), the report, then the end with 2.
    void Fail(int line, const std::string& text);
    void StartProgram();
    void CheckProgram();

    short State = StateStart;
    std::string CommandLine;
    owl::TStatic* StatusLine;
    TJobAction_RunProgram& Program;
    win32::PROCESS_INFORMATION ProcessInfo;
};
