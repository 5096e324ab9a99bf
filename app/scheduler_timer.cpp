#include "app/dropbox_dde.h"
#include "app/dropbox_thread.h"
#include "app/main_client.h"
#include "app/messages.h"
#include "app/program_state.h"
#include "app/statistics_thread.h"
#include "app/usage_report.h"
#include "engine/closing.h"
#include "engine/job.h"
#include "engine/job_host.h"
#include "engine/main_link.h"
#include "engine/scheduler.h"
#include "engine/settings.h"
#include "platform/owl/gadgets.h"
#include "resources/ids.h"

#include <cstdio>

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
                 StatThread.get(), IconThread.get(), DDEThread.get(), DropBoxThread.get()})
            if (t)
                t->Start();
        return;
    }
    if (JobRunning)
        PostMessage(WM_QL_RUNSTATUS, 0, 0);

    const TScheduler::TTick tick = Scheduler->Tick(SchedulerEnabled);
    if (!tick.Slow)
        return;
    if (tick.UnknownName)
        ReportUnknownRunRequest(*tick.UnknownName);
    if (tick.Chosen) {
        PostMessage(WM_QL_RUNJOB, 0, owl::LPARAM(tick.Chosen));
        return;
    }

    if (tick.SlowCount % 60 == 0 && StatThread) {
        PendingReleaseNotice = StatThread->GetNewReleaseFlag() ? 1 : 0;
        PendingBetaNotice = StatThread->GetNewBetaFlag() ? 1 : 0;
        RequeryToolButton(resources::CM_VERSIONBUTTON);
        PendingMessageNotice = StatThread->GetNewMessageFlag() ? 1 : 0;
        RequeryToolButton(resources::CM_MESSAGEBUTTON);
        return;
    }
    if (tick.SlowCount % 10 == 0 && StatThread) {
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
    TJobSlot& slot = Scheduler->Slot;
    bool ran = true;
    if (slot.IsOpen()) {
        ran = slot.RunJob(job, this);
        if (ran)
            CountUsage(3);
    }
    if (ran)
        JobRunning = 0;
    UpdateJobNode(*job, true, true);

    ShowMailIcon(true);
    // A job asked for while this one ran comes next, through the message
    // loop like any run request.
    if (ran && slot.IsOpen())
        if (TJob* next = slot.TakeWaitingJob())
            PostMessage(WM_QL_RUNJOB, 0, owl::LPARAM(next));
    if (ran && RunUnwound)
        RunUnwound();
}
