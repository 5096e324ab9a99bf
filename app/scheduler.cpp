#include <algorithm>
#include <cstdio>

#include "app/command_line.h"
#include "app/dropbox_dde.h"
#include "app/dropbox_thread.h"
#include "app/job_thread.h"
#include "app/main_client.h"
#include "app/messages.h"
#include "app/program_state.h"
#include "app/statistics_thread.h"
#include "app/usage_report.h"
#include "engine/closing.h"
#include "engine/job.h"
#include "engine/job_host.h"
#include "engine/main_link.h"
#include "engine/settings.h"
#include "platform/owl/gadgets.h"
#include "resources/ids.h"

namespace {

constexpr owl::UINT SchedulerTimerId = 1;

}  // namespace

void TQuillanDlgClient::EvTimer(owl::UINT timerId) {
    if (timerId != SchedulerTimerId) {
        owl::TWindow::EvTimer(timerId);
        return;
    }
    // A one-shot timer: a slow tick never queues a second one.
    KillTimer(SchedulerTimerId);
    struct TRearm {
        TQuillanDlgClient* Client;
        ~TRearm() {
            if (Client->IsWindow())
                Client->ArmTimer();
        }
    } rearm{this};

    if (!ThreadsStarted) {
        ThreadsStarted = true;
        Started = true;
        for (owl::TThread* t : std::initializer_list<owl::TThread*>{
                 StatThread.get(), IconThread.get(), DDEThread.get(), JobThread.get(),
                 DropBoxThread.get()})
            if (t)
                t->Start();
        return;
    }
    if (JobRunning)
        PostMessage(WM_QL_RUNSTATUS, 0, 0);

    ++TimerTickCount;
    if (TimerTickCount % 4 != 0)
        return;
    ++SlowTickCount;

    if (SchedulerEnabled && !JobRunning) {
        TJob* chosen = nullptr;
        std::size_t count = JobList.size();
        if (RunRequestPending) {
            for (std::size_t i = 0; i < count && i < JobList.size(); ++i) {
                if (JobList[i]->GetDescription() == RunRequestName) {
                    chosen = JobList[i];
                    break;
                }
            }
            // A name no job has is dropped after one scan.
            if (!chosen)
                ReportUnknownRunRequest(RunRequestName);
            RunRequestPending = false;
            RunRequestName.clear();
        } else if (JobThread) {
            chosen = FindDueJob();
        }
        if (chosen) {
            PostMessage(WM_QL_RUNJOB, 0, owl::LPARAM(chosen));
            return;
        }
    }

    if (SlowTickCount % 60 == 0 && StatThread) {
        PendingReleaseNotice = StatThread->GetNewReleaseFlag() ? 1 : 0;
        PendingBetaNotice = StatThread->GetNewBetaFlag() ? 1 : 0;
        RequeryToolButton(resources::CM_VERSIONBUTTON);
        PendingMessageNotice = StatThread->GetNewMessageFlag() ? 1 : 0;
        RequeryToolButton(resources::CM_MESSAGEBUTTON);
        return;
    }
    if (SlowTickCount % 10 == 0 && StatThread) {
        const bool quiet = StatThread->GetCurrentInfoInt("CC") != 0 && bcl::TDate() < NextReportDate &&
                           AppSettings().Survey01.Get() == "S";
        // Only over a connection that is up already; nothing is dialled.
        // A request with no information host to go to is the thread's to drop.
        if (!quiet && StatThread->CheckConnection()) {
            StatThread->RequestExchange();
            return;
        }
    }
    if (DropBoxThread && PendingDropBoxEntry != 0) {
        DropBoxThread->Kick();
        return;
    }
    if (DDEThread && DdeRegisterRequest) {
        DdeRegisterRequest = 0;
        DDEThread->Kick();
        return;
    }
    IdleHangUp();
}

TJob* TQuillanDlgClient::FindDueJob() {
    // The time in whole seconds, once per scan: it does not change within a
    // walk that takes microseconds.
    const bcl::ClockTy now = bcl::TTime().Seconds();
    const std::uint64_t version = TJob::TimesVersion();
    if (QuietScan.Valid && QuietScan.Version == version && QuietScan.Count == JobList.size() &&
        QuietScan.List == JobList.data() && now <= QuietScan.Until)
        return nullptr;
    // A job becomes due by time alone once now passes its next run, if that
    // lies after its last run; the earliest such next run bounds the quiet.
    std::uint64_t until = ~std::uint64_t(0);
    for (std::size_t i = 0; i < JobList.size(); ++i) {
        TJob* job = JobList[i];
        bcl::ClockTy next, last;
        {
            std::lock_guard lock(job->Lock);
            next = job->NextRun.Seconds();
            last = job->LastRun.Seconds();
        }
        if (next > last) {
            if (now > next)
                return job;
            until = std::min(until, next);
        }
    }
    QuietScan = {version, JobList.size(), JobList.data(), until, true};
    return nullptr;
}

void TQuillanDlgClient::IdleHangUp() {
    if (!ActiveDisconnect || JobRunning)
        return;
    if (IdleSince == bcl::TTime(0)) {
        SetStatusText("Idle (Still Connected)...");
        return;
    }
    if (!IsDialUpConnected()) {
        // A link the program did not dial (direct, or one it found up) is not
        // hung up again and again: the held references are cleared once.
        ActiveConnection = nullptr;
        ActiveDisconnect = nullptr;
        ConnectedByJob = 0;
        SetStatusText("Idle...");
        return;
    }
    long long remaining = (long long)AppSettings().ConnTimeOut.Get() +
                          (long long)IdleSince.Seconds() - (long long)bcl::TTime().Seconds();
    if (remaining >= 1) {
        char text[64];
        std::snprintf(text, sizeof text, "Disconnecting in %d seconds...", int(remaining));
        SetStatusText(text);
        return;
    }
    // An exchange in flight keeps the line 5 s more.
    if (StatThread && StatThread->IsBusy()) {
        IdleSince = bcl::TTime(IdleSince.Seconds() + 5);
        return;
    }
    PostMessage(WM_QL_DISCONNECT, 0, 0);
}

void TQuillanDlgClient::StartJob(TJob* job) {
    // Runs queued before an orderly close began are not started.
    if (ProgramClosing())
        return;
    JobRunning = 1;
    if (StatusBar)
        if (owl::TGadget* g = StatusBar->GadgetWithId(resources::CM_STOPJOBBUTTON))
            g->CommandEnable();
    bool ran = true;
    if (JobThread) {
        ran = JobThread->RunJob(job);
        if (ran)
            CountUsage(3);
    }
    if (ran)
        JobRunning = 0;
    UpdateJobNode(*job, true, true);

    ShowMailIcon(true);
    // A job asked for while this one ran comes next, through the message
    // loop like any run request.
    if (ran && JobThread)
        if (TJob* next = JobThread->TakeWaitingJob())
            PostMessage(WM_QL_RUNJOB, 0, owl::LPARAM(next));
    if (ran && RunUnwound)
        RunUnwound();
}
