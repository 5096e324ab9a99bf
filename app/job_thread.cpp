/*
 * Keeps a single job slot. RunJob claims the slot under the lock, runs the job on the calling
 * thread with the lock released, then frees the slot. A different job asked for meanwhile is
 * queued once in Waiting. Callers drain that queue oldest first through TakeWaitingJob, and
 * ForgetWaitingJob removes a job before it is deleted. The lock guards the current job, the queue,
 * the running flag and the owner's main animation together.
 */
#include "app/job_thread.h"

#include "app/main_client.h"
#include "engine/job.h"
#include "engine/report.h"

#include <algorithm>
#include <string>

TJobThread::~TJobThread() = default;

bool TJobThread::RunJob(TJob* job) {
    std::string kept;
    bool taken = false;
    {
        owl::TCriticalSection::Lock lock(Lock);
        // A request for the job that is already running is dropped without being queued or logged.
        if (!CurrentJob) {
            taken = true;
            CurrentJob = job;
            JobRunning = 1;
            // Disarmed until the run computes its next run.
            job->SetNextRun(job->GetLastRun());
            Owner->SetAnimateMain(true);
        } else if (job != CurrentJob && std::find(Waiting.begin(), Waiting.end(), job) == Waiting.end()) {
            // Any job but the running one is kept once, however often it is
            // asked for meanwhile.
            Waiting.push_back(job);
            kept = "Run request for \"" + job->GetDescription() + "\" kept: it runs when \"" +
                   CurrentJob->GetDescription() + "\" has ended";
        }
    }
    // The log line is written after the lock is released, so the write does not hold up the slot.
    if (!taken) {
        if (!kept.empty())
            WriteLogLine(kept);
        return false;
    }
    // The job runs without the lock, so IsRunning, GetCurrentJob and the queue calls still get
    // answers during the run.
    job->Run(Owner);
    owl::TCriticalSection::Lock lock(Lock);
    Owner->SetAnimateMain(false);
    JobRunning = 0;
    CurrentJob = nullptr;
    return true;
}

bool TJobThread::IsRunning(const TJob* job) const {
    owl::TCriticalSection::Lock lock(Lock);
    return CurrentJob && CurrentJob == job;
}

TJob* TJobThread::GetCurrentJob() const {
    owl::TCriticalSection::Lock lock(Lock);
    return CurrentJob;
}

TJob* TJobThread::TakeWaitingJob() {
    owl::TCriticalSection::Lock lock(Lock);
    if (Waiting.empty())
        return nullptr;
    TJob* job = Waiting.front();
    Waiting.erase(Waiting.begin());
    return job;
}

void TJobThread::ForgetWaitingJob(const TJob* job) {
    owl::TCriticalSection::Lock lock(Lock);
    Waiting.erase(std::remove(Waiting.begin(), Waiting.end(), job), Waiting.end());
}
