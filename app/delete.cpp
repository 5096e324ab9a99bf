/*
 * Handles the Delete command for the job tree: enabling it, then removing a whole job, a top-level
 * action, a child inside a group action, or one Drop-Box queue entry, depending on which selection
 * ids are set. CmDelete checks that the selected job is still in JobList and not busy, and that
 * the action or child still belongs to its owner, then asks for confirmation. The tree node is
 * deleted first, then the job is told, then ownership is taken out of the locked owner list and
 * forgotten by JobTreeNodes; the object dies when that unique_ptr leaves scope. DeleteSelectedJob
 * does the same for a job and clears any selection fields that still point at it.
 */
#include "app/job_commands.h"
#include "app/main_client.h"
#include "engine/dropbox.h"
#include "engine/job.h"
#include "engine/report.h"
#include "engine/scheduler.h"
#include "engine/settings.h"
#include "platform/owl/treewind.h"
#include "platform/win32/registry/registry.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

// GetType() value for which a selected entry is removed from the Drop-Box queue rather than
// treated as a child action.
constexpr short TypeDropBox = 12;

// Takes the object out of its owner's list, keeping the others' order.
std::unique_ptr<TJobAction> TakeOut(TValueLock& lock,
                                    std::vector<std::unique_ptr<TJobAction>>& list,
                                    TJobAction* action) {
    // The lock covers both the search and the erase, so the list cannot change between finding the
    // object and removing it.
    std::lock_guard guard(lock);
    auto it = std::find_if(list.begin(), list.end(),
                           [action](const auto& item) { return item.get() == action; });
    // Returns null when the object is no longer in the list; callers then skip Forget.
    if (it == list.end())
        return nullptr;
    // Ownership moves to the caller, and the erase leaves no empty slot behind in the list.
    std::unique_ptr<TJobAction> taken = std::move(*it);
    list.erase(it);
    return taken;
}

}  // namespace

// Compares pointers under the job's lock; a null action is never held.
bool JobHoldsAction(TJob& job, const TJobAction* action) {
    std::lock_guard lock(job.Lock);
    return action && std::any_of(job.Actions.begin(), job.Actions.end(),
                                 [action](const auto& a) { return a.get() == action; });
}

// Same pointer check as JobHoldsAction, over a group action's children under the group's own lock.
bool GroupHoldsChild(TJobAction& group, const TJobAction* child) {
    std::lock_guard lock(group.Lock);
    return child && std::any_of(group.Children.begin(), group.Children.end(),
                                [child](const auto& c) { return c.get() == child; });
}

// With an action selected the command is enabled unless the job is busy; CmDelete rechecks
// everything before it deletes.
void TQuillanDlgClient::CeDelete(owl::TCommandEnabler& ce) {
    if (IsJobBusy(SelectedJob)) {
        ce.Enable(false);
    } else if (SelectedActionId == 0) {
        // With no action selected, a job id must be set and the job list must be non-empty.
        ce.Enable(SelectedJobId != 0 && !JobList.empty());
    } else {
        ce.Enable(true);
    }
}

void TQuillanDlgClient::CmDelete() {
    { owl::TCriticalSection::Lock lock(Lock); }
    // Any pending notice is shown instead, and the delete is dropped.
    if (ShowPendingNotices(*this))
        return;
    // A status line leaves the ids 0 (and the job of its parent selected).
    TJob* job = SelectedJob;
    // A stale pointer that is no longer in JobList, or a busy job, ends the command without asking
    // anything.
    if (SelectedJobId == 0 || !job ||
        std::find(JobList.begin(), JobList.end(), job) == JobList.end() || IsJobBusy(job))
        return;
    if (SelectedActionId == 0) {
        DeleteSelectedJob();
        return;
    }
    TJobAction* action = SelectedAction;
    // A stale or null action pointer is rejected before it is ever dereferenced.
    if (!JobHoldsAction(*job, action))
        return;
    const std::string question = "Are you sure you want to delete this action?";

    if (SelectedEntry != 0 && action->GetType() == TypeDropBox) {
        // The entry number is copied before the modal box, during which the selection fields may
        // change.
        std::uint32_t n = SelectedEntry;
        if (MessageBox(question, ProgramTitle, win32::MB_YESNO) != win32::IDYES)
            return;
        DropBoxQueue::Remove(n);
        owl::TTreeNode node = JobTree->GetSelection();
        // The tree node goes only if it is still selected and still carries this entry number as
        // its extra data.
        if (node && node.GetExtraData() == n)
            node.Delete();
        return;
    }

    if (SelectedChildId == 0) {
        if (MessageBox(question, ProgramTitle, win32::MB_YESNO) != win32::IDYES)
            return;
        // The node goes first: the tree then reports its new selection while
        // the action still exists.
        JobTreeNodes.ActionNode(*action).Delete();
        // The job is told while the action is still alive and in its list; only afterwards is
        // ownership taken out.
        job->DeleteAction(action);
        std::unique_ptr<TJobAction> gone = TakeOut(job->Lock, job->Actions, action);
        if (gone)
            JobTreeNodes.Forget(*gone);
        return;
    }

    // Same order as for a top-level action, but the child is removed from the group's own list
    // under the group's lock.
    TJobAction* child = SelectedChild;
    if (!GroupHoldsChild(*action, child))
        return;
    if (MessageBox(question, ProgramTitle, win32::MB_YESNO) != win32::IDYES)
        return;
    JobTreeNodes.ActionNode(*child).Delete();
    job->DeleteAction(child);
    std::unique_ptr<TJobAction> gone = TakeOut(action->Lock, action->Children, child);
    if (gone)
        JobTreeNodes.Forget(*gone);
}

void TQuillanDlgClient::DeleteSelectedJob() {
    // Rechecked here because the method can also be reached without CmDelete's own checks.
    if (SelectedJobId == 0 || SelectedActionId != 0)
        return;
    TJob* job = SelectedJob;
    if (!job)
        return;
    if (MessageBox("Are you sure you want to delete this job?", ProgramTitle, win32::MB_YESNO) !=
        win32::IDYES)
        return;
    // The selection may have moved while the box was up.
    auto it = std::find(JobList.begin(), JobList.end(), job);
    if (it == JobList.end() || IsJobBusy(job))
        return;
    // A connection this job holds is hung up through its own disconnect
    // action before that action goes.
    job->ReleaseConnection(this);
    JobTreeNodes.JobNode(*job).Delete();
    job->DeleteFromRegistry();
    // The scheduler drops the job so that it keeps no pointer to an object that is about to be
    // deleted.
    GetScheduler().Slot.ForgetWaitingJob(job);
    // The search is repeated instead of reusing the earlier iterator across the calls above.
    it = std::find(JobList.begin(), JobList.end(), job);
    if (it != JobList.end())
        JobList.erase(it);
    // The tree reports no new selection when its last node goes.
    if (SelectedJob == job) {
        SelectedJob = nullptr;
        SelectedAction = nullptr;
        SelectedChild = nullptr;
        SelectedJobId = SelectedActionId = SelectedChildId = 0;
        SelectedEntry = 0;
    }
    // Forgotten before the delete, while the reference is still valid; JobList held only a raw
    // pointer, so this delete ends the job.
    JobTreeNodes.Forget(*job);
    delete job;
}
