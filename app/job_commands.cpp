/*
 * Handles the job-tree commands for adding a job, editing the properties of a job, action or group
 * child, running a job by hand and adding an action, together with the enablers that grey these
 * commands out. Each handler first waits on the client lock and lets pending notices take the
 * command over. It then checks that the selection (the Selected pointers and ids set by the tree
 * selection code) still names live objects and that the job is not busy. New jobs and actions get
 * random ids unused among their siblings, are edited in their dialog, saved to the registry, then
 * listed and added to the tree.
 */
#include "app/job_commands.h"

#include "app/main_client.h"
#include "app/program_state.h"
#include "dialogs/job_dialog.h"
#include "dialogs/password_dialog.h"
#include "dialogs/select_action_dialog.h"
#include "engine/action_key.h"
#include "engine/action_type.h"
#include "engine/dropbox.h"
#include "engine/job.h"
#include "engine/report.h"
#include "engine/scheduler.h"
#include "engine/settings.h"
#include "platform/owl/treewind.h"
#include "platform/win32/registry/registry.h"
#include "resources/ids.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

// Yields any int: NonNegativeRandom folds negative results into the non-negative range, so a
// replacement may return negatives.
std::function<int()> IdRandomSource = [] { return std::rand(); };

// Gates each command: when any of the three flags is set, nothing else happens. The version notice
// shows once for either the release flag or the beta flag.
bool ShowPendingNotices(TQuillanDlgClient& client) {
    if (!PendingReleaseNotice && !PendingBetaNotice && !PendingMessageNotice)
        return false;
    if (PendingReleaseNotice || PendingBetaNotice)
        client.ShowVersionNotice();
    if (PendingMessageNotice)
        client.ShowImportantMessage();
    return true;
}

namespace {

constexpr short TypeDropBox = 12;
const char* const Disabled = "DISABLED: ";

// Maps a negative draw r to -(r + 1) rather than -r, so the most negative int becomes the largest
// int instead of overflowing; -1 gives 0 and -5 gives 4.
int NonNegativeRandom() {
    int r = IdRandomSource();
    return r < 0 ? -(r + 1) : r;
}

// A selection pointer may outlive its job, so it is looked up in JobList by address before it is
// used.
bool IsOneOf(TJob* job) {
    for (TJob* j : JobList)
        if (j == job)
            return true;
    return false;
}

}  // namespace

bool TQuillanDlgClient::IsJobBusy(TJob* job) {
    // A job run nested inside another run counts as running too.
    const TJobSlot& slot = GetScheduler().Slot;
    // Every job counts as busy while the scheduler's slot is not open, even a null job; otherwise
    // a null job is never busy.
    return !slot.IsOpen() || (job && (slot.IsRunning(job) || job->IsRunning()));
}

// The job-delete id and the generic delete id share one handler and one enabler.
void TQuillanDlgClient::SetupJobCommands() {
    OnCommand(resources::CM_ADDJOB, [this] { CmAddJob(); });
    OnCommand(resources::CM_PROPERTIES, [this] { CmProperties(); });
    OnCommandEnable(resources::CM_PROPERTIES,
                    [this](owl::TCommandEnabler& ce) { CeProperties(ce); });
    OnCommand(resources::CM_RUNJOB, [this] { CmRunJob(); });
    OnCommandEnable(resources::CM_RUNJOB, [this](owl::TCommandEnabler& ce) { CeRunJob(ce); });
    OnCommand(resources::CM_ADDACTION, [this] { CmAddAction(); });
    OnCommandEnable(resources::CM_ADDACTION, [this](owl::TCommandEnabler& ce) { CeAddAction(ce); });
    for (int id : {resources::CM_DELETEJOB, resources::CM_DELETE}) {
        OnCommand(id, [this] { CmDelete(); });
        OnCommandEnable(id, [this](owl::TCommandEnabler& ce) { CeDelete(ce); });
    }
}

int TQuillanDlgClient::EditJobProperties(owl::TWindow* parent, TJob& job) {
    TJobDlg dialog(&job, parent, resources::IDD_JOBPROPERTIES);
    return dialog.Execute();
}

// Like the other commands, it starts by taking and at once releasing the client lock, so it waits
// for whoever holds that lock to finish before reading shared state.
void TQuillanDlgClient::CmAddJob() {
    { owl::TCriticalSection::Lock lock(Lock); }
    if (ShowPendingNotices(*this))
        return;
    // Ids are compared as 16-bit unsigned values, so a job whose short id is -1 counts as 65535.
    std::set<std::uint16_t> used;
    for (TJob* job : JobList)
        used.insert(std::uint16_t(job->GetId()));
    // Id 0 is never handed out, so only the 65535 ids from 1 upward can run out, and a used 0 is
    // not counted against them. This check is what lets the draw loop below end.
    if (used.size() - used.count(0) >= 65535) {
        MessageBox("Every job number is in use: delete a job before adding another.", ProgramTitle,
                   win32::MB_OK | win32::MB_ICONHAND);
        return;
    }
    std::uint16_t id;
    do {
        // Draws 1 to 65535: a draw of 0 gives 1 and a draw of 65534 gives 65535. It redraws until
        // the id is free.
        id = std::uint16_t(NonNegativeRandom() % 65535 + 1);
    } while (used.count(id));

    auto job = std::make_unique<TJob>(short(id));
    // The new job starts with the program's default connection.
    if (DefaultConnection) {
        std::unique_ptr<TJobAction> copy = CloneJobAction(*DefaultConnection);
        if (copy) {
            // The slot's own id (-64), which the record's key is named by.
            copy->Id = -64;
            job->SetConnectAction(std::move(copy));
        }
    }
    // Then the method becomes "the default connection" (5). The job knows its
    // settings only as a connect action of some kind, so the method goes in
    // through the action's own record.
    if (TJobAction* connect = job->GetConnectAction()) {
        // Order matters: the save makes the action's key with its cloned settings, the write
        // overrides one value in that key, and the reload brings the in-memory action in line with
        // it.
        const std::string jobPath = job->KeyPath();
        connect->SaveToRegistry(jobPath);
        TActionKey(connect->KeyPath(jobPath), TActionKey::Create).WriteNumber("Method", 5);
        connect->LoadFromRegistry(jobPath);
    }
    AdoptNewJob(std::move(job));
}

void TQuillanDlgClient::AdoptNewJob(std::unique_ptr<TJob> job) {
    // Ownership passes to JobList only after the dialog is accepted; on cancel the unique_ptr
    // frees the job when the function returns.
    if (job->EditProperties(this) != win32::IDOK) {
        // Building the job made its key: nothing of it may stay behind.
        job->DeleteFromRegistry();
        return;
    }
    job->SaveToRegistry();
    job->ComputeNextRun(false);
    // JobList holds raw pointers, so the job is released from the unique_ptr before it is listed.
    // The tree then gets its nodes and the new root is expanded.
    TJob* added = job.release();
    JobList.push_back(added);
    FillJobTree(added);
}

void TQuillanDlgClient::CmProperties() {
    { owl::TCriticalSection::Lock lock(Lock); }
    if (ShowPendingNotices(*this))
        return;
    if (SelectedJobId == 0)
        return;  // nothing, or a status line
    TJob* job = SelectedJob;
    // Does nothing, without a message, for a stale selection or for a job that is running or
    // waiting on a closed slot.
    if (!job || !IsOneOf(job) || IsJobBusy(job))
        return;
    bool protect;
    {
        // EnablePW is read under the job's lock. The lock is released before the password dialog
        // opens, so it is not held while the user types.
        std::lock_guard lock(job->Lock);
        protect = job->EnablePW.Get();
    }
    if (protect) {
        std::string typed;
        if (RunPasswordDialog(this, typed) != win32::IDOK)
            return;
        // A wrong password ends the command without a message.
        if (typed != job->GetPassword())
            return;
    }
    // Action id 0 means the job node itself is selected. The job is saved and rescheduled whether
    // or not its dialog was accepted.
    if (SelectedActionId == 0) {
        job->EditProperties(this);
        job->SaveToRegistry();
        job->ComputeNextRun(false);
        owl::TTreeNode node = JobTreeNodes.JobNode(*job);
        if (node)
            node.SetText(JobNodeText(job));
        return;
    }
    TJobAction* action = SelectedAction;
    if (!JobHoldsAction(*job, action))
        return;
    short type = action->GetType();
    // A type outside the table gets run mask 0 and is always labelled disabled. This label matches
    // the prefix AddJobNodes gives when it fills the tree.
    short runMask = type >= 0 && type < ActionTypeCount ? ActionTypeTable[type].RunMask : 0;
    std::string label = (runMask & JobConnectionMask(job)) == 0 ? Disabled : "";
    // Edits the target, saves it through the job and relabels its node. A child gets its group's
    // label, as in the tree fill.
    auto edit = [&](TJobAction* target) {
        target->EditProperties(this);
        job->SaveAction(target);
        owl::TTreeNode node = JobTreeNodes.ActionNode(*target);
        if (node)
            node.SetText(label + target->GetDescription());
    };
    // A drop-box queue entry has no dialog: its formatted text is shown in a message box instead.
    if (SelectedEntry != 0 && type == TypeDropBox) {
        std::optional<DropBoxEntry> entry = DropBoxQueue::ReadEntry(SelectedEntry);
        if (entry)
            win32::MessageBox(0, DropBoxQueue::FormatEntry(*entry), ProgramTitle, win32::MB_OK);
        return;
    }
    if (SelectedChildId == 0) {
        edit(action);
        return;
    }
    // The child is checked against the group's current children first, so a child removed since it
    // was selected is not edited.
    if (GroupHoldsChild(*action, SelectedChild))
        edit(SelectedChild);
}

void TQuillanDlgClient::CeProperties(owl::TCommandEnabler& ce) {
    // Follows the same selection levels as CmProperties: job, action, queue entry, then group
    // child. A null job with a nonzero id still reaches IsJobBusy, which then reports only a
    // closed slot.
    if (SelectedJobId == 0 || IsJobBusy(SelectedJob)) {
        ce.Enable(false);
    } else if (SelectedActionId == 0) {
        ce.Enable(!JobList.empty());
    } else if (SelectedEntry != 0) {
        ce.Enable(false);  // a queue entry has no properties of its own
    } else if (SelectedChildId == 0) {
        ce.Enable(SelectedAction && SelectedAction->HasProperties());
    } else {
        ce.Enable(SelectedChild && SelectedChild->HasProperties());
    }
}

void TQuillanDlgClient::CmRunJob() {
    { owl::TCriticalSection::Lock lock(Lock); }
    if (ShowPendingNotices(*this))
        return;
    if (SelectedJobId == 0)
        return;  // nothing, or a status line
    TJob* job = SelectedJob;
    // A set JobRunning refuses the run outright, before the scheduler slot is asked.
    if (JobRunning || !job || !IsOneOf(job) || IsJobBusy(job))
        return;
    SetStatusText("Manually running job...");
    StartJob(job);
}

void TQuillanDlgClient::CeRunJob(owl::TCommandEnabler& ce) {
    // Only a job node (job id set, no action id) can be run by hand, and only while no job is
    // running.
    if (IsJobBusy(SelectedJob)) {
        ce.Enable(false);
    } else if (SelectedJobId != 0 && SelectedActionId == 0) {
        ce.Enable(!JobList.empty() && JobRunning == 0);
    } else {
        ce.Enable(false);
    }
}

int TQuillanDlgClient::ChooseActionType(short category, unsigned short mask, int& type) {
    int count = 0, last = 0;
    // Walks the table up to the first entry with a negative Category. It counts the types offered
    // for this category and connection mask and remembers the last one.
    for (short code = 0; ActionTypeTable[code].Category >= 0; ++code) {
        if (IsActionTypeOffered(code, category, mask)) {
            ++count;
            last = code;
        }
    }
    if (count == 0) {
        MessageBox(
            "There are no actions available which can be used with your current connection "
            "settings.  Please check both the Job Connection properties and the Default "
            "Connection properties and make sure that they are set properly.",
            ProgramTitle, win32::MB_OK);
        return win32::IDCANCEL;
    }
    // With a single choice the dialog is skipped and that type is written to type directly.
    if (count == 1) {
        type = last;
        return win32::IDOK;
    }
    // With several choices the selection dialog decides. Its Execute result is passed back, and
    // callers go on only on IDOK.
    TJASelectDlg dialog(category, mask, type, this, resources::IDD_ACTIONSELECT);
    return dialog.Execute();
}

void TQuillanDlgClient::CmAddAction() {
    { owl::TCriticalSection::Lock lock(Lock); }
    if (ShowPendingNotices(*this))
        return;
    if (SelectedJobId == 0)
        return;  // nothing, or a status line
    TJob* job = SelectedJob;
    if (!job || !IsOneOf(job) || IsJobBusy(job))
        return;
    unsigned short mask = JobConnectionMask(job);
    TJobAction* group = nullptr;
    // Category 2 is used for actions added at the job's top level.
    short category = 2;
    // The new action goes into the selected action only when that action's type has a child
    // category and at least one type of it is offered for the mask. Otherwise it is added at the
    // top level, even with an action selected.
    if (SelectedActionId != 0 && JobHoldsAction(*job, SelectedAction)) {
        short type = SelectedAction->GetType();
        short childCategory =
            type >= 0 && type < ActionTypeCount ? ActionTypeTable[type].ChildCategory : 0;
        for (short code = 0; childCategory > 0 && ActionTypeTable[code].Category >= 0; ++code) {
            if (IsActionTypeOffered(code, childCategory, mask)) {
                group = SelectedAction;
                category = childCategory;
                break;
            }
        }
    }
    int kind = 0;
    if (ChooseActionType(category, mask, kind) != win32::IDOK)
        return;

    // Sibling ids are gathered under the lock of whichever object holds the list, the group or the
    // job.
    std::set<std::uint16_t> used;
    {
        TJobAction* owner = group;
        std::unique_lock lock(owner ? owner->Lock : job->Lock);
        auto& list = owner ? owner->Children : job->Actions;
        for (auto& a : list)
            used.insert(std::uint16_t(a->Id));
    }
    std::uint16_t id;
    if (group) {
        // Group children use ids 1 to 63, the six low bits of the tree's item data. When 63 ids
        // are already used, the group is full.
        if (used.size() >= 63) {
            MessageBox("This group already holds as many actions as it can.", ProgramTitle,
                       win32::MB_OK | win32::MB_ICONHAND);
            return;
        }
        do {
            // Draws 1 to 63 and redraws until the id is free.
            id = std::uint16_t(NonNegativeRandom() % 63 + 1);
        } while (used.count(id));
    } else {
        // Top-level ids are multiples of 64 from 64 to 0xFEC0 (64 × 1019), which keeps their low
        // six bits free for child ids. Only used ids of that form count toward the 1019 limit.
        std::size_t taken = 0;
        for (std::uint16_t u : used)
            if (u >= 0x40 && u <= 0xFEC0 && u % 64 == 0)
                ++taken;
        if (taken >= 1019) {
            MessageBox("This job already holds as many actions as it can.", ProgramTitle,
                       win32::MB_OK | win32::MB_ICONHAND);
            return;
        }
        do {
            // A draw of 0 gives 64 and a draw of 1018 gives 0xFEC0; it redraws until the id is
            // free.
            id = std::uint16_t(64 * (NonNegativeRandom() % 1019 + 1));
        } while (used.count(id));
    }
    // A child's key lies under its group's key, which lies under the job's key.
    std::string keyPath = group ? group->KeyPath(job->KeyPath()) : job->KeyPath();
    std::unique_ptr<TJobAction> created = CreateJobAction(short(kind), keyPath, short(id));
    if (!created)
        return;
    // On a failed create or a cancelled dialog, the new action is dropped without entering any
    // list.
    if (created->EditProperties(this) != win32::IDOK)
        return;
    // The raw pointer is taken before the unique_ptr moves into the list. It stays valid because
    // the list then owns the object.
    TJobAction* action = created.get();
    if (group) {
        std::lock_guard lock(group->Lock);
        group->Children.push_back(std::move(created));
    } else {
        std::lock_guard lock(job->Lock);
        job->Actions.push_back(std::move(created));
    }
    job->SaveAction(action);

    owl::TTreeNode parentNode =
        group ? JobTreeNodes.ActionNode(*group) : JobTreeNodes.JobNode(*job);
    if (!parentNode)
        return;
    // Builds the item data the tree selection decodes: the job id in the high 16 bits, then either
    // the group's top ten bits with the child id, or the top-level id alone. Job 0x0012, group
    // 0x0140 and child 5 give 0x00120145.
    std::uint32_t data = std::uint32_t(std::uint16_t(job->GetId())) << 16;
    data |= group ? (std::uint16_t(group->GetId()) & 0xFFC0) | id : id;
    owl::TTreeNode node = parentNode.AddChild(action->GetDescription(), 0, 1, data);
    // The new node gets no status line here, so an empty status node is kept.
    JobTreeNodes.Keep(*action, node, owl::TTreeNode());
    JobTree->SetFirstVisible(node);
    // A new top-level drop-box action shows its queue entries at once, with the images of an
    // enabled action.
    if (!group && kind == TypeDropBox)
        FillEntries(job, action, node, false);
}

void TQuillanDlgClient::CeAddAction(owl::TCommandEnabler& ce) {
    // Enabled on a job node, or on a top-level action whose type has a child category. Never
    // enabled on a group child or a queue entry.
    if (SelectedJobId == 0 || IsJobBusy(SelectedJob)) {
        ce.Enable(false);
    } else if (SelectedActionId == 0) {
        ce.Enable(!JobList.empty());
    } else if (SelectedChildId == 0 && SelectedEntry == 0) {
        short type = SelectedAction ? SelectedAction->GetType() : 0;
        ce.Enable(SelectedAction && type >= 0 && type < ActionTypeCount &&
                  ActionTypeTable[type].ChildCategory > 0);
    } else {
        ce.Enable(false);
    }
}
