/*
 * Ties mail actions to the tray. Tray menu items launch an email program action, and
 * MailStateOfJobs scans every job's actions for waiting mail and new mail. ShowMailIcon uses that
 * state to show or remove the tray mail icon and to set its flashing. NotifyNewMail plays a sound
 * and shows a message box when asked to.
 */
#include "app/job_commands.h"
#include "app/main_client.h"
#include "app/program_commands.h"
#include "engine/job.h"
#include "engine/job_host.h"
#include "engine/main_link.h"
#include "engine/report.h"
#include "engine/settings.h"
#include "platform/owl/mciwave.h"
#include "platform/win32/msgbox.h"
#include "resources/ids.h"

namespace {

constexpr short TypePop3 = 5;
constexpr short TypeSendReceive = 7;

}  // namespace

void TQuillanDlgClient::SetupMailCommands() {
    // Items 1 to CM_TRAYITEMS_MAX are always enabled; CmEmailProgram itself drops numbers beyond
    // EmailProgramTable.
    for (int n = 1; n <= resources::CM_TRAYITEMS_MAX; ++n) {
        OnCommand(resources::CM_MAILITEM_BASE + n, [this, n] { CmEmailProgram(n); });
        OnCommandEnable(resources::CM_MAILITEM_BASE + n,
                        [](owl::TCommandEnabler& ce) { ce.Enable(true); });
    }
}

void TQuillanDlgClient::CmEmailProgram(int n) {
    { owl::TCriticalSection::Lock lock(Lock); }
    if (ShowPendingNotices(*this))
        return;
    if (n < 1 || std::size_t(n) > EmailProgramTable.size())
        return;
    // Each table entry packs the job id in its high 16 bits and the action id in its low 16, so
    // 0x00120140 names action 0x0140 of job 0x0012. Both are cast to short, the type the ids are
    // stored as.
    const std::uint32_t entry = EmailProgramTable[n - 1];
    const auto actionId = short(entry & 0xFFFF);
    const auto jobId = short(entry >> 16);
    for (TJob* job : JobList) {
        if (job->GetId() != jobId)
            continue;
        // If several actions share the id, the last one found is used.
        TJobAction* found = nullptr;
        {
            std::lock_guard lock(job->Lock);
            for (auto& action : job->Actions)
                if (action->GetId() == actionId)
                    found = action.get();
        }
        // Only the first job with the id is searched. If the action there is missing or is not an
        // email program action, nothing happens.
        auto* email = dynamic_cast<TEmailProgramAction*>(found);
        if (!email)
            return;
        email->LaunchProgram();
        job->SaveAction(found);
        // The action's own line loses its new-mail mark too.
        UpdateJobNode(*job, true, true);
        ShowMailIcon();
        return;
    }
}

void TQuillanDlgClient::NotifyNewMail(const std::string& waveFile, bool showBox) {
    if (!waveFile.empty())
        owl::TMciWaveAudio(waveFile).Play();
    if (showBox)
        win32::MessageBox(0, "You have new messages!", ProgramTitle,
                          win32::MB_OK | win32::MB_ICONINFORMATION | win32::MB_SETFOREGROUND);
}

// Waiting is set by a POP3 check that has messages or by a send/receive action's new mail; NewMail
// is set only by the latter. A send/receive action that is not an email program action asks
// SendReceiveNewMail, and counts as having no new mail when that is unset.
TMailState MailStateOfJobs() {
    TMailState state;
    for (TJob* job : JobList) {
        std::vector<TJobAction*> actions;
        {
            std::lock_guard lock(job->Lock);
            for (auto& action : job->Actions)
                actions.push_back(action.get());
        }
        for (TJobAction* action : actions) {
            const short type = action->GetType();
            if (type == TypePop3)
                if (auto* mail = dynamic_cast<TMailCheckResult*>(action))
                    if (mail->GetMessages() > 0)
                        state.Waiting = true;
            if (type == TypeSendReceive) {
                state.SendReceive = true;
                auto* email = dynamic_cast<TEmailProgramAction*>(action);
                if (email ? email->GetNewMail()
                          : SendReceiveNewMail && SendReceiveNewMail(*action))
                    state.Waiting = state.NewMail = true;
            }
        }
    }
    return state;
}

void TQuillanDlgClient::ShowMailIcon(bool flashAlways) {
    // The icon stays while mail waits and is removed otherwise. When nothing waits and flashAlways
    // is false, the flashing is left as it was. When a POP3 result waits and send/receive actions
    // exist but none has new mail, the flashing stops.
    const TMailState mail = MailStateOfJobs();
    ::UpdateTrayIcon(mail.Waiting ? TrayAdd : TrayDelete, TrayIconMail, std::nullopt);
    // Mail found by a check alone flashes; with send/receive actions only
    // their new mail does.
    if (mail.Waiting || flashAlways)
        SetAnimateMail((mail.NewMail || !mail.SendReceive) && AppSettings().FlashMailIcon.Get());
}
