// The main window's switches, connection commands, hot list and status
// resets.
#include "app/job_commands.h"
#include "app/main_client.h"
#include "app/message_dialog.h"
#include "app/program_state.h"
#include "app/statistics_thread.h"
#include "app/version_dialog.h"
#include "engine/job.h"
#include "engine/scheduler.h"
#include "engine/settings.h"
#include "platform/owl/decframe.h"
#include "platform/owl/gadgets.h"
#include "platform/owl/popupmenu.h"
#include "resources/ids.h"

namespace {

// The text both Reset overloads write into a status; each also sets the last-run status to 1.
const char* const ResetText = "No Errors...";

owl::UINT Mark(bool on) {
    return on ? owl::MF_CHECKED : owl::MF_UNCHECKED;
}

// The status text is written inside the action's own lock, and SetLastRunStatus is called only
// after that lock has been released.
void Reset(TJobAction& action) {
    {
        std::lock_guard guard(action.Lock);
        action.Status = ResetText;
    }
    action.SetLastRunStatus(1);
}

// The status and the last-run status are set in two separate locked steps. Between them, another
// holder of job.Lock can see the new text next to the old last-run status.
void Reset(TJob& job) {
    {
        std::lock_guard guard(job.Lock);
        job.Status.Set(ResetText);
    }
    std::lock_guard guard(job.Lock);
    job.LastRunStatus.Set(1);
}

// Copies raw pointers to the job's top-level actions under the job's lock. Callers can then loop
// over them and reset each one without holding job.Lock.
std::vector<TJobAction*> ActionsOf(TJob& job) {
    std::vector<TJobAction*> actions;
    std::lock_guard guard(job.Lock);
    for (const auto& action : job.Actions)
        actions.push_back(action.get());
    return actions;
}

// Resets only the actions ChildrenNow returns, one level deep, because Reset itself does not
// recurse.
void ResetChildren(TJobAction& action) {
    for (TJobAction* child : action.ChildrenNow())
        Reset(*child);
}

}  // namespace

// Registers the handler and enabler for each status command. The hot list loop binds ids
// CM_HOTLIST_BASE+1 to CM_HOTLIST_BASE+CM_TRAYITEMS_MAX, each lambda capturing its own n. For
// example, CM_HOTLIST_BASE+3 runs CmHotListJob(3), which reads HotListTable[2]. Every hot list
// item shares the same enabler.
void TQuillanDlgClient::SetupStatusCommands() {
    OnCommand(resources::CM_HIDEWHENICON, [this] { CmHideWhenIcon(); });
    OnCommandEnable(resources::CM_HIDEWHENICON, [this](owl::TCommandEnabler& ce) {
        ce.Enable(true);
        CheckFrameMenuItem(resources::CM_HIDEWHENICON, AppSettings().HideIcon.Get());
    });
    OnCommand(resources::CM_ABORTDISCONNECT, [this] { CmAbortDisconnect(); });
    // The enabler requires a nonzero IdleSince, and CmAbortDisconnect sets it to zero. So once the
    // command has run, the item is disabled until IdleSince is set again.
    OnCommandEnable(resources::CM_ABORTDISCONNECT, [](owl::TCommandEnabler& ce) {
        ce.Enable(JobRunning == 0 && ActiveDisconnect != nullptr && IsDialUpConnected() &&
                  IdleSince != bcl::TTime(0));
    });
    for (int n = 1; n <= resources::CM_TRAYITEMS_MAX; ++n) {
        OnCommand(resources::CM_HOTLIST_BASE + n, [this, n] { CmHotListJob(n); });
        OnCommandEnable(resources::CM_HOTLIST_BASE + n,
                        [this](owl::TCommandEnabler& ce) { CeHotListJob(ce); });
    }
    OnCommand(resources::CM_SHOWLASTSTATUS, [this] { CmShowLastStatus(); });
    OnCommandEnable(resources::CM_SHOWLASTSTATUS, [this](owl::TCommandEnabler& ce) {
        ce.Enable(true);
        CheckFrameMenuItem(resources::CM_SHOWLASTSTATUS, AppSettings().ShowStatus.Get());
    });
    OnCommand(resources::CM_CLEARLASTSTATUS, [this] { CmClearLastStatus(); });
    OnCommandEnable(resources::CM_CLEARLASTSTATUS,
                    [this](owl::TCommandEnabler& ce) { ce.Enable(SelectedJob != nullptr); });
    OnCommand(resources::CM_CLEARALLSTATUS, [this] { CmClearAllStatus(); });
    OnCommandEnable(resources::CM_CLEARALLSTATUS,
                    [](owl::TCommandEnabler& ce) { ce.Enable(true); });
    OnCommand(resources::CM_VERSIONMENU, [this] { ShowVersionNotice(); });
    OnCommand(resources::CM_VERSIONBUTTON, [this] { ShowVersionNotice(); });
    OnCommand(resources::CM_MESSAGEMENU, [this] { ShowImportantMessage(); });
    OnCommand(resources::CM_MESSAGEBUTTON, [this] { ShowImportantMessage(); });
    OnCommandEnable(resources::CM_VERSIONMENU,
                    [this](owl::TCommandEnabler& ce) { CeVersionMenu(ce); });
    OnCommandEnable(resources::CM_VERSIONBUTTON,
                    [this](owl::TCommandEnabler& ce) { CeVersionButton(ce); });
    OnCommandEnable(resources::CM_MESSAGEMENU,
                    [this](owl::TCommandEnabler& ce) { CeMessageMenu(ce); });
    OnCommandEnable(resources::CM_MESSAGEBUTTON,
                    [this](owl::TCommandEnabler& ce) { CeMessageButton(ce); });
}

// The qualified call runs the frame's base TWindow handler rather than its override; the override
// would ask this client first. Only commands with no control window (menus, accelerators) are
// passed up; control notifications stop here.
bool TQuillanDlgClient::EvCommand(owl::UINT id, owl::HWND hWndCtl, owl::UINT notifyCode) {
    if (owl::TWindow::EvCommand(id, hWndCtl, notifyCode))
        return true;
    // The frame's own handlers only: the frame asks its client first.
    owl::TWindow* frame = GetParent();
    return hWndCtl == 0 && frame && frame->IsWindow() &&
           frame->owl::TWindow::EvCommand(id, hWndCtl, notifyCode);
}

// Reruns the gadget's command enabler so its state follows the current flags. It does nothing
// without a toolbar or a gadget with that id.
void TQuillanDlgClient::RequeryToolButton(int id) {
    if (ToolBar)
        if (owl::TGadget* g = ToolBar->GadgetWithId(id))
            g->CommandEnable();
}

// The empty scope only waits until Lock is free; nothing is held while the rest runs. The flags
// and pending notices are cleared before the dialog opens. The dialog is destroyed before both
// toolbar buttons are requeried, so they disable once nothing is pending.
void TQuillanDlgClient::ShowVersionNotice() {
    { owl::TCriticalSection::Lock lock(Lock); }
    if (StatThread) {
        StatThread->ClearNewReleaseFlag();
        StatThread->ClearNewBetaFlag();
    }
    PendingReleaseNotice = 0;
    PendingBetaNotice = 0;
    {
        TVersionDlg dialog(StatThread.get(), this, resources::IDD_VERSIONINFO);
        dialog.Execute();
    }
    RequeryToolButton(resources::CM_VERSIONBUTTON);
    RequeryToolButton(resources::CM_MESSAGEBUTTON);
}

// Follows the same order as ShowVersionNotice but clears only the message flag and the message
// notice. It still requeries both buttons.
void TQuillanDlgClient::ShowImportantMessage() {
    { owl::TCriticalSection::Lock lock(Lock); }
    if (StatThread)
        StatThread->ClearNewMessageFlag();
    PendingMessageNotice = 0;
    {
        TMessageDlg dialog(StatThread.get(), this, resources::IDD_CURRENTMESSAGE);
        dialog.Execute();
    }
    RequeryToolButton(resources::CM_VERSIONBUTTON);
    RequeryToolButton(resources::CM_MESSAGEBUTTON);
}

// "CC" is the table's entry count, so the menus are enabled once any reply has been entered.
bool TQuillanDlgClient::HasCurrentInfo() const {
    return StatThread && StatThread->GetCurrentInfoInt("CC") > 0;
}

// The menu is enabled whenever the table has entries, but checked only while a release or beta
// notice is pending. It also requeries the toolbar button so the button follows the menu.
void TQuillanDlgClient::CeVersionMenu(owl::TCommandEnabler& ce) {
    { owl::TCriticalSection::Lock lock(Lock); }
    ce.Enable(HasCurrentInfo());
    CheckFrameMenuItem(resources::CM_VERSIONMENU, PendingReleaseNotice || PendingBetaNotice);
    RequeryToolButton(resources::CM_VERSIONBUTTON);
}

// The button is enabled only while a notice is pending, and it keeps the menu's check mark in step
// with itself.
void TQuillanDlgClient::CeVersionButton(owl::TCommandEnabler& ce) {
    { owl::TCriticalSection::Lock lock(Lock); }
    const bool pending = PendingReleaseNotice || PendingBetaNotice;
    ce.Enable(pending);
    CheckFrameMenuItem(resources::CM_VERSIONMENU, pending);
}

void TQuillanDlgClient::CeMessageMenu(owl::TCommandEnabler& ce) {
    { owl::TCriticalSection::Lock lock(Lock); }
    ce.Enable(HasCurrentInfo());
    CheckFrameMenuItem(resources::CM_MESSAGEMENU, PendingMessageNotice != 0);
    RequeryToolButton(resources::CM_MESSAGEBUTTON);
}

void TQuillanDlgClient::CeMessageButton(owl::TCommandEnabler& ce) {
    { owl::TCriticalSection::Lock lock(Lock); }
    ce.Enable(PendingMessageNotice != 0);
    CheckFrameMenuItem(resources::CM_MESSAGEMENU, PendingMessageNotice != 0);
}

// Does nothing when the parent is not a TDecoratedFrame, has no window yet, or has no menu.
void TQuillanDlgClient::CheckFrameMenuItem(int id, bool checked) {
    auto* frame = dynamic_cast<owl::TDecoratedFrame*>(GetParent());
    if (frame && frame->IsWindow())
        if (owl::TMenu* menu = frame->GetMenu())
            menu->CheckMenuItem(id, Mark(checked));
}

// When ShowPendingNotices returns true, the command is consumed and the setting is not toggled.
// Most of the commands below follow this pattern.
void TQuillanDlgClient::CmHideWhenIcon() {
    { owl::TCriticalSection::Lock lock(Lock); }
    if (ShowPendingNotices(*this))
        return;
    TRegValBool& hide = AppSettings().HideIcon;
    hide.Set(!hide.Get());
    CheckFrameMenuItem(resources::CM_HIDEWHENICON, hide.Get());
}

// Zeroing IdleSince also disables this command through its enabler. ShowPendingNotices' result is
// ignored here, so the reset happens either way.
void TQuillanDlgClient::CmAbortDisconnect() {
    { owl::TCriticalSection::Lock lock(Lock); }
    IdleSince = bcl::TTime(0);
    ShowPendingNotices(*this);
}

// n is 1-based, and an n outside the table is ignored. The stored entry is narrowed to short and
// matched against job ids. Only the first matching job is considered: it starts only when no job
// is running and it is not busy. When no job matches, nothing happens.
void TQuillanDlgClient::CmHotListJob(int n) {
    { owl::TCriticalSection::Lock lock(Lock); }
    if (ShowPendingNotices(*this))
        return;
    if (n < 1 || std::size_t(n) > HotListTable.size())
        return;
    const short id = short(HotListTable[std::size_t(n) - 1]);
    for (TJob* job : JobList) {
        if (job->GetId() != id)
            continue;
        if (JobRunning || IsJobBusy(job))
            return;
        SetStatusText("Manually running job...");
        StartJob(job);
        return;
    }
}

// The same test applies to every hot list item whatever its n: the scheduler slot is open, the
// selected job is not running in it, and no job is running.
void TQuillanDlgClient::CeHotListJob(owl::TCommandEnabler& ce) {
    const TJobSlot& slot = GetScheduler().Slot;
    const bool slotFree =
        slot.IsOpen() && !(SelectedJob && slot.IsRunning(SelectedJob)) && JobRunning == 0;
    ce.Enable(slotFree);
}

// The job tree is refreshed after the toggle so the shown status columns follow the new setting.
void TQuillanDlgClient::CmShowLastStatus() {
    { owl::TCriticalSection::Lock lock(Lock); }
    if (ShowPendingNotices(*this))
        return;
    TRegValBool& show = AppSettings().ShowStatus;
    show.Set(!show.Get());
    CheckFrameMenuItem(resources::CM_SHOWLASTSTATUS, show.Get());
    RefreshJobTree();
}

// There are three cases. With a child selected, the child and its children are reset, and the
// selected action is saved. With only an action selected, that action and its children are reset.
// Otherwise the job's top-level actions (not their children) and the job are reset, and the whole
// job is saved.
void TQuillanDlgClient::CmClearLastStatus() {
    { owl::TCriticalSection::Lock lock(Lock); }
    if (ShowPendingNotices(*this))
        return;
    TJob* job = SelectedJob;
    if (!job)
        return;
    if (SelectedChild) {
        ResetChildren(*SelectedChild);
        Reset(*SelectedChild);
        job->SaveAction(SelectedAction);
    } else if (SelectedAction) {
        ResetChildren(*SelectedAction);
        Reset(*SelectedAction);
        job->SaveAction(SelectedAction);
    } else {
        for (TJobAction* action : ActionsOf(*job))
            Reset(*action);
        Reset(*job);
        job->SaveToRegistry();
    }
    UpdateJobNode(*job, true, true);
}

// Unlike the single-job case, this also resets the children of every top-level action. Each job is
// saved and its tree node redrawn in turn.
void TQuillanDlgClient::CmClearAllStatus() {
    { owl::TCriticalSection::Lock lock(Lock); }
    if (ShowPendingNotices(*this))
        return;
    for (TJob* job : JobList) {
        Reset(*job);
        for (TJobAction* action : ActionsOf(*job)) {
            Reset(*action);
            ResetChildren(*action);
        }
        job->SaveToRegistry();
        UpdateJobNode(*job, true, true);
    }
}
