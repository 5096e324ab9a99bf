#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace owl {
class TDockableControlBar;
class TGauge;
class TStatusBar;
}  // namespace owl

class TErrorBar;
class TQuillanDlgClient;

// Program-wide state of the application. Plain values of the UI thread
// unless marked atomic.

// The scheduler: the due-job scan runs only while it is set (not stored).
extern bool SchedulerEnabled;
// Pending notices, copied from the statistics thread's table.
extern unsigned char PendingReleaseNotice;
extern unsigned char PendingBetaNotice;
extern unsigned char PendingMessageNotice;
// Work waiting for the Drop-Box intake thread, and a browser registration due.
extern std::atomic<std::int32_t> PendingDropBoxEntry;
extern std::atomic<unsigned char> DdeRegisterRequest;

// Whether the program holds a connection that it dialled itself. The
// dial-up service answers it; without one no link counts as dialled.
extern std::function<bool()> DialUpConnectedProbe;
bool IsDialUpConnected();

// The main window's parts, made by the application object.
extern owl::TDockableControlBar* ToolBar;
extern owl::TStatusBar* StatusBar;
extern TErrorBar* ErrorBar;
extern owl::TGauge* ProgressGauge;
extern TQuillanDlgClient* MainClient;
