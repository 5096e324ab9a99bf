/*
 * Handles three program-wide commands of the main window's client: copying the selected job under
 * a fresh random number, editing and storing the default connection, and editing the program
 * properties. After the properties, the tray icons are brought in line with the settings. Each
 * handler first takes and drops Lock, then returns when ShowPendingNotices returns true. The three
 * function objects let the program, or tests, supply the action-specific dialog and mail checks.
 */
#include "app/program_commands.h"

#include "app/job_commands.h"
#include "app/main_client.h"
#include "dialogs/properties_dialog.h"
#include "engine/action_type.h"
#include "engine/job.h"
#include "engine/job_host.h"
#include "engine/main_link.h"
#include "engine/report.h"
#include "engine/scheduler.h"
#include "engine/settings.h"
#include "platform/win32/messages.h"
#include "resources/ids.h"

#include <algorithm>
#include <mutex>
#include <set>

// While this is unset, CmDefaultConnection returns without showing a dialog or storing anything.
std::function<int(TJobAction&, owl::TWindow*)> DefaultConnectionDialog;
std::function<bool(TJobAction&)> SendReceiveNewMail;
std::function<void(bool)> AnimateMailIcon;

void TQuillanDlgClient::SetupProgramCommands() {
    OnCommand(resources::CM_PROGRAMPROPERTIES, [this] { CmProgramProperties(); });
    OnCommand(resources::CM_DEFAULTCONNECTION, [this] { CmDefaultConnection(); });
    OnCommand(resources::CM_COPYJOB, [this] { CmCopyJob(); });
    OnCommandEnable(resources::CM_COPYJOB, [this](owl::TCommandEnabler& ce) { CeCopyJob(ce); });
}

// Copy is offered only when the job slot is open, a job is selected that the slot is not running,
// no action is selected, no run is under way and the job list is not empty.
void TQuillanDlgClient::CeCopyJob(owl::TCommandEnabler& ce) {
    const TJobSlot& slot = GetScheduler().Slot;
    ce.Enable(slot.IsOpen() && !slot.IsRunning(SelectedJob) && SelectedJobId != 0 &&
              SelectedActionId == 0 && !JobRunning && !JobList.empty());
}

void TQuillanDlgClient::CmCopyJob() {
    { owl::TCriticalSection::Lock lock(Lock); }
    if (ShowPendingNotices(*this))
        return;
    TJob* source = SelectedJob;
    // The selection is checked against the list again, since it may have changed, and a busy job
    // is not copied.
    if (!source || !IsInJobList(source) || IsJobBusy(source))
        return;
    // Each id is read under its job's lock and cut to 16 bits, the width of the number drawn
    // below.
    std::set<std::uint16_t> used;
    for (TJob* job : JobList) {
        std::lock_guard lock(job->Lock);
        used.insert(std::uint16_t(job->GetId()));
    }
    // With every number taken the draw could never end.
    if (used.size() - used.count(0) >= 65535) {
        MessageBox("Every job number is in use: delete a job before adding another.", ProgramTitle,
                   win32::MB_OK | win32::MB_ICONHAND);
        return;
    }
    std::uint16_t id;
    do {
        int r = IdRandomSource();
        // Negative draws map without overflow: -1 gives 0 and INT_MIN gives INT_MAX. The result
        // lies in 1..65535, so 0 is never drawn; for example, 70000 gives 70000 % 65535 + 1 =
        // 4466.
        id = std::uint16_t((r < 0 ? -(r + 1) : r) % 65535 + 1);
    } while (used.count(id));

    // The copy takes the new id and the source's contents, then the source's last and next run
    // times are set on it as well.
    auto copy = std::make_unique<TJob>(short(id), *source);
    copy->SetLastRun(source->GetLastRun());
    copy->SetNextRun(source->GetNextRun());

    // The copy connects as the program's default connection does.
    if (DefaultConnection)
        if (std::unique_ptr<TJobAction> connect = CloneJobAction(*DefaultConnection)) {
            {
                std::lock_guard lock(connect->Lock);
                // The slot's own id (-64), which the record's key is named by.
                connect->Id = -64;
                connect->Type = 1;
            }
            copy->SetConnectAction(std::move(connect));
        }

    // AdoptNewJob takes ownership of the copy.
    AdoptNewJob(std::move(copy));
}

void TQuillanDlgClient::CmDefaultConnection() {
    { owl::TCriticalSection::Lock lock(Lock); }
    if (ShowPendingNotices(*this))
        return;
    if (!DefaultConnection)
        return;
    if (!DefaultConnectionDialog)
        return;
    // Stored and shown whatever the answer: after Cancel the store and the
    // tree still catch up with the default as it is held.
    DefaultConnectionDialog(*DefaultConnection, this);
    DefaultConnection->SaveToRegistry(AppKeyName);
    RefreshJobTree();
}

void TQuillanDlgClient::CmProgramProperties() {
    { owl::TCriticalSection::Lock lock(Lock); }
    if (ShowPendingNotices(*this))
        return;
    TAppSettings& s = AppSettings();
    // Each setting is copied into a local handed to the dialog; the settings themselves are
    // written back only after OK, so Cancel leaves them as they were.
    bool flashMailIcon = s.FlashMailIcon.Get();
    std::string password = s.Password.Get();
    bool noTrayIcon = s.NoTrayIcon.Get();
    bool ignoreErrors = s.IgnoreErrors.Get();
    std::string logFilename = s.LogFilename.Get();
    bool logAll = s.LogAll.Get();
    bool noSplash = s.NoSplash.Get();
    long randomizer = s.Randomizer.Get();
    long jobSnooze = s.JobSnooze.Get();
    long connTimeOut = s.ConnTimeOut.Get();
    TPropertiesDlg dialog(connTimeOut, jobSnooze, randomizer, noSplash, logAll, logFilename,
                          ignoreErrors, noTrayIcon, password, flashMailIcon, this,
                          resources::IDD_PROGRAMPROPERTIES);
    if (dialog.Execute() == win32::IDOK) {
        s.ConnTimeOut.Set(connTimeOut);
        s.JobSnooze.Set(jobSnooze);
        s.Randomizer.Set(randomizer);
        s.NoSplash.Set(noSplash);
        s.LogAll.Set(logAll);
        // A failure held on the main window was the old name's.
        if (logFilename != s.LogFilename.Get())
            ForgetLogFailure();
        s.LogFilename.Set(logFilename);
        s.IgnoreErrors.Set(ignoreErrors);
        s.NoTrayIcon.Set(noTrayIcon);
        s.Password.Set(password);
        s.FlashMailIcon.Set(flashMailIcon);
    }
    // Tray state is applied and the settings saved after Cancel too.
    ApplyTraySettings();
    SaveSettings();
}

void TQuillanDlgClient::ApplyTraySettings() {
    TAppSettings& s = AppSettings();
    if (s.NoTrayIcon.Get()) {
        // The tray service ignores every call while the option is set.
        s.NoTrayIcon.Set(false);
        ::UpdateTrayIcon(TrayDelete, TrayIconProgram, std::string());
        ::UpdateTrayIcon(TrayDelete, TrayIconMail, std::string());
        // Set back after the deletes, so the stored option ends unchanged.
        s.NoTrayIcon.Set(true);
        return;
    }
    ::UpdateTrayIcon(TrayAdd, TrayIconProgram, std::string());
    const TMailState mail = MailStateOfJobs();
    ::UpdateTrayIcon(mail.Waiting ? TrayAdd : TrayDelete, TrayIconMail, std::nullopt);
    // Animates when the flash option is on and either no send/receive action exists or one of them
    // has new mail.
    SetAnimateMail(s.FlashMailIcon.Get() && (!mail.SendReceive || mail.NewMail));
    ::UpdateTrayIcon(TrayModify, TrayIconProgram, std::nullopt);
    // On and off again puts the still program icon back.
    SetAnimateMain(true);
    SetAnimateMain(false);
}
