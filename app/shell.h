#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "dialogs/help_path.h"
#include "engine/report.h"  // ProgramTitle
#include "platform/bcl/date.h"

namespace owl {
class TDockableControlBar;
class TGauge;
class TStatusBar;
}  // namespace owl

class TQuillanDlgClient;

// Program-wide state of the application shell. Plain values of the UI thread
// unless marked atomic.

// The program's version tag and the main window's class name.
inline constexpr const char* VersionTag = "v1.0d4";
inline constexpr const char* MainWindowClassName = "Merrowind Quillan";

// Private messages of the main window.
inline constexpr unsigned WM_QL_STATUSTEXT = 0x84D;
inline constexpr unsigned WM_QL_PROGRESS = 0x84E;
inline constexpr unsigned WM_QL_SAVEPERFORMANCE = 0x84F;
inline constexpr unsigned WM_QL_RUNJOB = 0x850;
inline constexpr unsigned WM_QL_DISCONNECT = 0x851;
inline constexpr unsigned WM_QL_RUNSTATUS = 0x852;
inline constexpr unsigned WM_QL_SETWALLPAPER = 0x853;
inline constexpr unsigned WM_QL_RUNJOBBYNAME = 0x854;
// Posted by worker threads: rebuild the job tree (on the UI thread).
inline constexpr unsigned WM_QL_REFRESHTREE = 0x855;
// The tray icons' callback message and ids.
inline constexpr unsigned WM_TRAYNOTIFY = 0x401;
inline constexpr unsigned TrayIdProgram = 1002;
inline constexpr unsigned TrayIdMail = 1003;

// The scheduler: the due-job scan runs only while it is set (not stored).
extern bool SchedulerEnabled;
// Pending notices, copied from the statistics thread's table.
extern unsigned char PendingReleaseNotice;
extern unsigned char PendingBetaNotice;
extern unsigned char PendingMessageNotice;
// Work waiting for the Drop-Box intake thread, and a browser registration due.
extern std::atomic<std::int32_t> PendingDropBoxEntry;
extern std::atomic<unsigned char> DdeRegisterRequest;

// Thirty usage counters, entries 1 to 30 in slots 0 to 29; a counting site
// adds 1 below 32767, and one that finds its counter full sets NextReportDate
// to today instead.
inline constexpr int UsageCounterCount = 30;
extern std::array<std::uint16_t, UsageCounterCount> UsageCounters;
void CountUsage(int entry);
// The two fields kept with the counters in the performance record.
extern bcl::TDate NextReportDate;
extern std::uint16_t ReportInterval;
// What the statistics exchange does to them, each under the lock that
// CountUsage takes, so that no count made meanwhile is lost: the report
// takes the counters and leaves entry 1 at 1 and the others at 0 in one
// step; the next report date moves on by the interval after a report.
std::array<std::uint16_t, UsageCounterCount> TakeUsageCounters();
void AdvanceNextReportDate();
// The installation id the exchange sends and the about box shows; made from
// two random halves when the stored one is 0, and kept in the store as
// "MachineId".
extern std::uint32_t MachineId;
void LoadMachineId();

// The record stored in the Performance value: "%08.8X:" of the report
// date's midnight, "%04.4X:" of the interval and of counters 1 to 29, and
// "%04.4X" of counter 30; 163 characters.
std::string FormatPerformanceRecord();
// Reads a stored record; false (and nothing changed) when it is shorter than
// 143 characters. A field without hexadecimal digits reads as 0.
bool ParsePerformanceRecord(const std::string& record);

// Whether the program holds a connection that it dialled itself. The
// dial-up service answers it; without one no link counts as dialled.
extern std::function<bool()> DialUpConnectedProbe;
bool IsDialUpConnected();

// The main window's parts, made by the application object.
extern owl::TDockableControlBar* ToolBar;
extern owl::TStatusBar* StatusBar;
extern owl::TStatusBar* ErrorBar;
extern owl::TGauge* ProgressGauge;
extern TQuillanDlgClient* MainClient;
