#pragma once

#include "dialogs/help_tables.h"
#include "platform/win32/types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class TJobAction;

// What every action kind shares when it runs: the prologue and epilogue of
// Execute, the usage counters and the step report (the help tables: dialogs/help_tables.h).
// Stored values go through TActionKey (engine/action_key.h): plain texts without a
// terminating zero, numbers as DWORDs, passwords enciphered in whole blocks.

// Positions of the kinds in the usage counter table.
enum TUsagePosition : int {
    UsageNone = -1,  // kinds that count nothing
    UsageCServeCheckMail = 6,
    UsagePOP3CheckMail = 7,
    UsageCompressFile = 8,
    UsageDecompressFile = 9,
    UsageFtpDropBox = 10,
    UsageFtpGroup = 11,
    UsageFtpDeleteFile = 12,
    UsageFtpDownloadFile = 13,
    UsageFtpMakeDirectory = 14,
    UsageFtpRemoveDirectory = 15,
    UsageFtpRenameFile = 16,
    UsageFtpSyncDirectory = 17,
    UsageFtpUploadFile = 18,
    UsageLinkbot = 19,
    UsageLogFileEntry = 20,
    UsagePopupMessage = 21,
    UsageRunExistingJob = 22,
    UsageRunProgram = 23,
    UsageSndRcvEmail = 24,
    UsageTelnetGroup = 25,
    UsageTelnetCommand = 26,
    UsageTimeSync = 27,
    UsageWeatherWallpaper = 28,
    UsageComicWallpaper = 29,  // shared with the anti-virus updater
    UsageSetUserVariable = 30,
};

// The program-wide counting the kinds report to (the application installs
// its own, which keeps the counters' limit and lock; empty: nothing is
// counted).
void SetUsageCounter(std::function<void(int position)> count);
// Hands the position to the installed counting; UsageNone counts nothing.
void RaiseUsageCounter(int position);

// Prologue of Execute: raises the kind's counter, sets the action's progress
// and the status-bar gauge to 0.
void ExecutePrologue(TJobAction& action, int usagePosition);
// Epilogue: stores the result as the action's last result, progress and
// gauge back to 0; returns the result.
int ExecuteEpilogue(TJobAction& action, int result);

// A group's children from `first` on, which a failed run of the group did
// not reach: each takes the failure that stopped them and result 2, so that
// none of them reads as a success.
void MarkChildrenNotRun(TJobAction& group, std::size_t first, const std::string& failure);
// A child the group ran without a result of its own: it reads as the
// factory builds it, whatever an earlier run left.
void MarkChildRun(TJobAction& child);

// Work without a window: the counter, the work, then the epilogue (progress
// is reset only after the work).
template <class Work>
int ExecuteWithoutWindow(TJobAction& action, int usagePosition, Work&& work) {
    RaiseUsageCounter(usagePosition);
    const int result = std::forward<Work>(work)();
    return ExecuteEpilogue(action, result);
}

// Where a step's text goes.
enum TStepOutlet : unsigned {
    StepStatusText = 1,  // the action's status text, under its lock
    StepStatusLine = 2,  // the main window's status line (SetStatusText)
    StepTrayTip = 4,     // the idle tray icon's tip
    StepAll = 7,
};
void ReportStep(TJobAction& action, const std::string& text, unsigned outlets = StepAll);
// The action's progress field and the status-bar gauge.
void ReportProgress(TJobAction& action, short percent);
// The idle tray icon with an empty tip (the program title shows): what a
// status window or status dialog leaves behind.
void ResetTrayTip();
