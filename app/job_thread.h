#pragma once

#include "platform/owl/thread.h"

class TJob;
class TQuillanDlgClient;

// The job slot: only one job runs at a time, whoever asks. The job runs on
// the calling (UI) thread; the thread body does nothing.
class TJobThread : public owl::TThread {
public:
    explicit TJobThread(TQuillanDlgClient* owner) : Owner(owner) {}
    ~TJobThread() override;

    // Runs the job when the slot is free; false when another job holds it.
    bool RunJob(TJob* job);
    bool IsRunning(const TJob* job) const;
    TJob* GetCurrentJob() const;

protected:
    int Run() override { return 0; }

private:
    TQuillanDlgClient* Owner;
    owl::TCriticalSection Lock;
    TJob* CurrentJob = nullptr;
};
