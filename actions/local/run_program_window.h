#pragma once

#include "actions/local/ticking_window.h"
#include "platform/win32/process/process.h"

#include <string>

class TJobAction_RunProgram;

// Status dialog of Run External Program: starts the program on its first
// timer tick and, when the action says so, looks once a tick whether it has
// ended. Cancel ends the dialog and leaves a started program running.
class TJARunProgramActionDlg : public TTickingActionDlg {
public:
    // States.
    static constexpr short StateStart = 1;
    static constexpr short StateWaiting = 3;
    static constexpr short StateDone = 4;

    explicit TJARunProgramActionDlg(TJobAction_RunProgram& action);
    // Releases the process handles.
    ~TJARunProgramActionDlg() override;

    void CmCancel() override;

    short GetState() const { return State; }
    const std::string& GetCommandLine() const { return CommandLine; }

    // The tick interval (1000 ms); tests shorten it.
    static win32::UINT TickInterval;

protected:
    void Tick() override;

private:
    void StartProgram();
    void CheckProgram();

    short State = StateStart;
    std::string CommandLine;
    TJobAction_RunProgram& Program;
    win32::PROCESS_INFORMATION ProcessInfo;
};
