/*
 * Runs a job: it refuses a job already on the run stack, brings up the connection its settings
 * call for, runs each action that connection allows in list order, then records the result and, on
 * success, starts the after-run work. ActiveConnection, ActiveDisconnect and ConnectedByJob carry
 * a connection from one run to the next, so a later job with the same method and connection name
 * uses it without connecting again.
 */
#include "engine/action_type.h"
#include "engine/closing.h"
#include "engine/job.h"
#include "engine/job_host.h"
#include "engine/job_list.h"
#include "engine/macro.h"
#include "engine/report.h"
#include "engine/settings.h"

#include <algorithm>

namespace {

constexpr const char* Module = "job";
constexpr short MailCheckPop3 = 5;
constexpr short MailCheckCServe = 22;
constexpr short NetConnectMethodDefault = 5;

TNetConnectSettings* ConnectSettingsOf(TJobAction* action) {
    return dynamic_cast<TNetConnectSettings*>(action);
}

// An out-of-range type gets mask 0, so the run loop skips that action under any connection.
unsigned short RunMaskOf(short type) {
    if (type < 0 || type >= ActionTypeCount)
        return 0;
    return static_cast<unsigned short>(ActionTypeTable[type].RunMask);
}

// Keeps the run stack and the job's running mark right on every way out.
class TRunScope {
public:
    // Restores the outer job when a nested run, such as a follow-up started from AfterRun, ends by
    // return or by exception.
    TRunScope(TJob* job, std::atomic<int>& depth) : Previous(CurrentJob), Depth(depth) {
        CurrentJob = job;
        ++Depth;
    }
    ~TRunScope() {
        CurrentJob = Previous;
        --Depth;
    }

private:
    TJob* Previous;
    std::atomic<int>& Depth;
};

}  // namespace

bool TJob::IsRunning() const {
    return RunDepth > 0;
}

// CurrentAction is set under the lock only for the span of Execute, so CancelCurrentAction reaches
// the action that is running and nothing once it returns.
short TJob::RunAction(owl::TWindow* parent, TJobAction* action) {
    {
        std::lock_guard guard(Lock);
        CurrentAction = action;
    }
    int result = action->Execute(parent);
    {
        std::lock_guard guard(Lock);
        CurrentAction = nullptr;
    }
    return static_cast<short>(result);
}

void TJob::CancelCurrentAction() {
    TJobAction* action = GetCurrentAction();
    if (action)
        action->Cancel();
}

void TJob::ScheduleRetry() {
    long snooze = AppSettings().JobSnooze.Get();
    bcl::TTime next = bcl::TTime() + snooze;
    std::lock_guard guard(Lock);
    NextRun = next;
    TimesChanged();
}

void TJob::ReleaseConnection(owl::TWindow* parent) {
    if (!ActiveDisconnect)
        return;
    // The connection is this job's when the held disconnect is its disconnect slot or the held
    // connection is its connect slot; a connection made by another job is left up.
    TJobAction* const connect = BuiltConnectAction();
    // An unbuilt slot never made the connection.
    if (ActiveDisconnect != BuiltDisconnectAction() && (!connect || ActiveConnection != connect))
        return;
    TJobAction* disconnect = ActiveDisconnect;
    ConnectedByJob = 0;
    ActiveConnection = nullptr;
    ActiveDisconnect = nullptr;
    disconnect->Execute(parent);
}

// Returns 1 on success, 2 when already running or cut short by the program closing, and otherwise
// the failed connect's result or the result of the last action run.
short TJob::Run(owl::TWindow* parent) {
    // A job already on the run stack (through follow-up jobs or Run
    // Existing Job) would run itself without end.
    if (IsRunning()) {
        SetStatus(Module, 240, "Job already running...", 0);
        return 2;
    }
    TRunScope scope(this, RunDepth);
    SetJobStartTime(bcl::TTime());

    std::string line = "Running Job [" + GetDescription() + "]";
    LogIfEnabled(line);
    SetStatus(Module, 247, line, 0);

    std::vector<TJobAction*> actions;
    {
        std::lock_guard guard(Lock);
        LastRunStatus.Set(1);
        for (const auto& action : Actions)
            actions.push_back(action.get());
    }
    for (TJobAction* action : actions) {
        std::lock_guard guard(action->Lock);
        action->Status = "Preparing to run...";
        action->LastRunStatus = 1;
    }

    // Method 5 takes the program-wide default connection, but keeps this
    // job's choice of using an existing connection.
    TJobAction* settingsAction = GetConnectAction();
    // GetConnectAction builds the slot on first use. The host's default replaces it only for
    // method 5, so own is non-null whenever settings is.
    TNetConnectSettings* own = ConnectSettingsOf(settingsAction);
    if (own && own->GetMethod() == NetConnectMethodDefault) {
        TJobHost* host = GetJobHost();
        TJobAction* fallback = host ? host->GetDefaultConnection() : nullptr;
        if (ConnectSettingsOf(fallback))
            settingsAction = fallback;
    }
    TNetConnectSettings* settings = ConnectSettingsOf(settingsAction);
    // The mask decides which actions this run may execute; with no connect settings it is 0 and
    // every action is skipped.
    const unsigned short mask = settings ? settings->GetConnectionMask() : 0;

    if (settings) {
        TNetConnectSettings* held = ConnectSettingsOf(ActiveConnection);
        // A held connection made with another method or another connection name is hung up with
        // the disconnect action held beside it before this job connects.
        if (ActiveConnection && (!held || held->GetMethod() != settings->GetMethod() ||
                                 held->GetConnectionName() != settings->GetConnectionName())) {
            ConnectedByJob = 0;
            TJobAction* disconnect = ActiveDisconnect;
            if (disconnect)
                RunAction(parent, disconnect);
            ActiveConnection = nullptr;
            ActiveDisconnect = nullptr;
        }
        // The chosen settings become the held connection and this job's disconnect slot the way to
        // end it; the connect runs with this job's UseExisting, and the settings get their own
        // value back afterwards.
        if (!ActiveConnection) {
            ConnectedByJob = 0;
            ActiveConnection = settingsAction;
            ActiveDisconnect = GetDisconnectAction();
            const bool savedUseExisting = settings->GetUseExisting();
            settings->SetUseExisting(own->GetUseExisting());
            short result = RunAction(parent, settingsAction);
            settings->SetUseExisting(savedUseExisting);
            // On failure the disconnect slot runs, nothing stays held, and a retry is set at
            // JobSnooze from now.
            if (result == 1) {
                ConnectedByJob = 1;
            } else {
                if (TJobAction* disconnect = GetDisconnectAction())
                    RunAction(parent, disconnect);
                ActiveConnection = nullptr;
                ActiveDisconnect = nullptr;
                ScheduleRetry();
                std::string status = settingsAction->GetStatusText();
                {
                    std::lock_guard guard(Lock);
                    Status.Set(status);
                    LastRunStatus.Set(result);
                }
                // The result is part of the record: the save comes after it.
                SaveToRegistry();
                return result;
            }
        }
    }

    SetLastRun(bcl::TTime());
    SaveToRegistry();

    // Stays 1 when no action matches the mask; otherwise it holds the result of the last action
    // run, so without StopOnFailure a later success hides an earlier failure.
    short result = 1;
    bool stopOnFailure;
    {
        std::lock_guard guard(Lock);
        stopOnFailure = StopOnFailure.Get();
    }
    for (TJobAction* action : actions) {
        // Example: a mask of 2 (method 3) skips an action whose run mask is 1 and runs one whose
        // mask is 3.
        if ((RunMaskOf(action->GetType()) & mask) == 0)
            continue;
        // A closing program runs nothing more, and a run it cut short is no
        // success.
        if (ProgramClosing()) {
            result = 2;
            SetStatus(Module, 322, "Job stopped: the program is closing...", 0);
            break;
        }
        SetStatus(Module, 324, "Running Action: " + action->GetDescription(), 0);
        result = RunAction(parent, action);
        if (result == 1) {
            SetStatus(Module, 334, "Action Succeeded!", 0);
        } else {
            SetStatus(Module, 329, "Action Failed!", 0);
            if (stopOnFailure)
                break;
        }
    }

    IdleSince = AppSettings().ConnTimeOut.Get() == 0 ? bcl::TTime(0) : bcl::TTime();
    ComputeNextRun(false);
    // Only a successful run gets the after-run work: mail notices and follow-up jobs.
    if (result == 1) {
        AfterRun(parent);
        SetStatus(Module, 346, "Completed Successfully...", 0);
    }
    {
        std::lock_guard guard(Lock);
        LastRunStatus.Set(result);
    }
    // The result is part of the record: the save comes after it.
    SaveToRegistry();
    if (TJobHost* host = GetJobHost())
        host->UpdateJobNode(*this, true, true);
    return result;
}

// Every action's AfterJobRun is called: the connect slot first, then the list actions in order,
// then the disconnect slot last. The two Get calls build any missing slot here.
void TJob::AfterRun(owl::TWindow* parent) {
    std::vector<TJobAction*> actions;
    {
        std::lock_guard guard(Lock);
        for (const auto& action : Actions)
            actions.push_back(action.get());
    }
    if (TJobAction* connect = GetConnectAction())
        connect->AfterJobRun(parent);
    for (TJobAction* action : actions)
        action->AfterJobRun(parent);
    if (TJobAction* disconnect = GetDisconnectAction())
        disconnect->AfterJobRun(parent);

    std::vector<short> followUps;
    bool showBox = false;
    std::string wave;
    // Only mail checks of type 5 or 22 that found messages count. Each queues its follow-up job
    // even when its count is unchanged. Only a changed count can raise the box, if Notify is set,
    // and give the first non-empty wave file.
    for (TJobAction* action : actions) {
        short type = action->GetType();
        auto* mail = dynamic_cast<TMailCheckResult*>(action);
        if ((type != MailCheckPop3 && type != MailCheckCServe) || !mail)
            continue;
        short messages = mail->GetMessages();
        if (messages == 0)
            continue;
        followUps.push_back(mail->GetRunJobId());
        if (messages != mail->GetPreviousMessages()) {
            if (mail->GetNotify())
                showBox = true;
            if (wave.empty())
                wave = mail->GetWaveFile();
        }
    }

    if (!wave.empty() || showBox)
        if (TJobHost* host = GetJobHost())
            host->NotifyNewMail(wave, showBox);

    // Ids of 0 and repeats are skipped, so two checks naming job 7 start it once; this job is
    // never restarted, and a loop back to a job still running stops at Run's check.
    std::vector<short> started;
    for (short id : followUps) {
        if (id == 0 || std::find(started.begin(), started.end(), id) != started.end())
            continue;
        started.push_back(id);
        TJob* found = FindJobById(id);
        if (found && found != this)
            found->Run(parent);
    }
}
