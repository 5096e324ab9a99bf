/*
 * Holds the steps that every action run shares. A usage counter callback sits behind a lock, and
 * the prologue and epilogue reset progress around a run. Helpers mark a group's children after a
 * run, and step text and progress go to the action, the status line and the tray. SetUsageCounter
 * installs the counter, and each RaiseUsageCounter reads it.
 */
#include "actions/frame/action_frame.h"

#include "engine/action.h"
#include "engine/main_link.h"
#include "engine/report.h"
#include "platform/win32/messages.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

namespace {

std::mutex counterLock;
std::function<void(int)> counter;

}  // namespace

void SetUsageCounter(std::function<void(int position)> count) {
    std::lock_guard<std::mutex> guard(counterLock);
    counter = std::move(count);
}

void RaiseUsageCounter(int position) {
    if (position == UsageNone)
        return;
    std::function<void(int)> count;
    {
        std::lock_guard<std::mutex> guard(counterLock);
        // The callback is copied under the lock and called outside it. A slow counter, or one that
        // calls SetUsageCounter itself, then neither blocks other raisers nor deadlocks.
        count = counter;
    }
    if (count)
        count(position);
}

void ExecutePrologue(TJobAction& action, int usagePosition) {
    RaiseUsageCounter(usagePosition);
    action.SetProgressValue(0);
    SetProgress(0);
}

int ExecuteEpilogue(TJobAction& action, int result) {
    // The result is stored as a short, and the results 1 and 2 fit.
    action.SetLastRunStatus(static_cast<short>(result));
    action.SetProgressValue(0);
    SetProgress(0);
    return result;
}

void MarkChildrenNotRun(TJobAction& group, std::size_t first, const std::string& failure) {
    // This works on a snapshot of the children, and a first index at or past its size marks
    // nothing. Example: with 5 children and first 3, children 3 and 4 are marked.
    std::vector<TJobAction*> notRun = group.ChildrenNow();
    if (first >= notRun.size())
        return;
    for (auto child = notRun.begin() + std::ptrdiff_t(first); child != notRun.end(); ++child) {
        // Each child's fields are written under that child's own lock, as ReportStep does for
        // status text.
        std::lock_guard guard((*child)->Lock);
        (*child)->Status = failure;
        (*child)->LastRunStatus = 2;
    }
}

void MarkChildRun(TJobAction& child) {
    std::lock_guard guard(child.Lock);
    child.Status = "No errors...";
    child.LastRunStatus = 1;
}

void ReportStep(TJobAction& action, const std::string& text, unsigned outlets) {
    if (outlets & StepStatusText) {
        std::lock_guard guard(action.Lock);
        action.Status = text;
    }
    if (outlets & StepStatusLine)
        SetStatusText(text);
    if (outlets & StepTrayTip)
        UpdateTrayIcon(TrayModify, TrayIconProgram, text);
}

void ReportProgress(TJobAction& action, short percent) {
    action.SetProgressValue(percent);
    SetProgress(percent);
}

void ResetTrayTip() {
    UpdateTrayIcon(TrayModify, TrayIconProgram, std::string());
}
