#include "app/job_thread.h"

#include "app/main_client.h"
#include "engine/job.h"

TJobThread::~TJobThread() = default;

bool TJobThread::RunJob(TJob* job) {
    {
        owl::TCriticalSection::Lock lock(Lock);
        if (CurrentJob)
            return false;
        CurrentJob = job;
        JobRunning = 1;
        // Disarmed until the run computes its next run.
        job->SetNextRun(job->GetLastRun());
        Owner->SetAnimateMain(true);
    }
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
