#pragma once

#include "actions/local/ticking_window.h"
#include "platform/win32/process/process.h"

#include <chrono>
#include <string>

class TJobAction_Linkbot;

// Status dialog of Linkbot URL Analysis: starts the checker on the first
// tick, then looks once a tick for the end marker it writes. The only other
// way out is Cancel, which leaves the checker running.
class TJALinkbotActionDlg : public TTickingActionDlg {
public:
    // States.
    static constexpr short StateStart = 1;
    static constexpr short StateWaiting = 2;
    static constexpr short StateDone = 3;

    explicit TJALinkbotActionDlg(TJobAction_Linkbot& action);
    // Lets go of the checker: it is reaped whenever it ends.
    ~TJALinkbotActionDlg() override;

    void CmCancel() override;

    short GetState() const { return State; }
    const std::string& GetCommandLine() const { return CommandLine; }
    const std::string& GetMarkerPath() const { return MarkerPath; }

    // The tick interval (1000 ms) and how long a marker may lag behind the
    // checker's end (5 s); tests shorten both.
    static win32::UINT TickInterval;
    static std::chrono::milliseconds MarkerGrace;

protected:
    void Tick() override;

private:
    void StartChecker();
    void CheckMarker();

    short State = StateStart;
    std::string CommandLine;
    std::string MarkerPath;
    TJobAction_Linkbot& Linkbot;
    win32::PROCESS_INFORMATION ProcessInfo;
    // When the checker was first seen ended without its marker.
    std::chrono::steady_clock::time_point EndedAt;
    bool Ended = false;
};
