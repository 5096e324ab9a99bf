#pragma once

#include "platform/owl/thread.h"

#include <vector>

class TJob;
class TQuillanDlgClient;

// The job slot: only one job runs at a time, whoever asks. The job runs on
// the calling (UI) thread; the thread body does nothing.
class TJobThread : public owl::TThread {
public:
    explicit TJobThread(TQuillanDlgClient* owner) : Owner(owner) {}
    ~TJobThread() override;

    // Runs the job when the slot is free; false when another job holds it.
    // A refused job is kept (once) to run when the slot frees, so that a
    // run asked for meanwhile is not lost.
    bool RunJob(TJob* job);
    bool IsRunning(const TJob* job) const;
    TJob* GetCurrentJob() const;
    // The job kept longest, taken out of the wait; null when none waits.
    TJob* TakeWaitingJob();
    // A job about to be deleted no longer waits.
    void ForgetWaitingJob(const TJob* job);

protected:
    int Run() override { return 0; }

private:
    TQuillanDlgClient* Owner;
    owl::TCriticalSection Lock;
    TJob* CurrentJob = nullptr;
    std::vector<TJob*> Waiting;
};
