/*
 * Defines the program-wide state the header declares. The scheduler starts on, no notices or
 * requests are pending, and every main-window part is null.
 */
#include "app/program_state.h"

bool SchedulerEnabled = true;
unsigned char PendingReleaseNotice = 0;
unsigned char PendingBetaNotice = 0;
unsigned char PendingMessageNotice = 0;
std::atomic<std::int32_t> PendingDropBoxEntry{0};
std::atomic<unsigned char> DdeRegisterRequest{0};

owl::TDockableControlBar* ToolBar = nullptr;
owl::TStatusBar* StatusBar = nullptr;
TErrorBar* ErrorBar = nullptr;
owl::TGauge* ProgressGauge = nullptr;
TQuillanDlgClient* MainClient = nullptr;

std::function<bool()> DialUpConnectedProbe;

bool IsDialUpConnected() {
    // False while no probe is set.
    return DialUpConnectedProbe && DialUpConnectedProbe();
}
