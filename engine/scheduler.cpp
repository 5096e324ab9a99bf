#include "engine/scheduler.h"

#include "engine/job.h"
#include "engine/job_list.h"
#include "engine/report.h"
#include "engine/settings.h"

#include <algorithm>
#include <mutex>

std::optional<std::string> TRunRequest::Take() {
    std::optional<std::string> name;
    name.swap(Name);
    return name;
}

bool TJobSlot::RunJob(TJob* job, owl::TWindow* parent) {
    std::string kept;
    bool taken = false;
    {
        owl::TCriticalSection::Lock lock(Lock);
        if (!CurrentJob) {
            taken = true;
            CurrentJob = job;
            JobRunning = 1;
            // Disarmed until the run computes its next run.
            job->SetNextRun(job->GetLastRun());
            if (OnRunning)
                OnRunning(true);
        } else if (job != CurrentJob &&
                   std::find(Waiting.begin(), Waiting.end(), job) == Waiting.end()) {
            // Any job but the running one is kept once, however often it is
            // asked for meanwhile.
            Waiting.push_back(job);
            kept = "Run request for \"" + job->GetDescription() + "\" kept: it runs when \"" +
                   CurrentJob->GetDescription() + "\" has ended";
        }
    }
    if (!taken) {
        if (!kept.empty())
            WriteLogLine(kept);
        return false;
    }
    job->Run(parent);
    owl::TCriticalSection::Lock lock(Lock);
    if (OnRunning)
        OnRunning(false);
    JobRunning = 0;
    CurrentJob = nullptr;
    return true;
}

bool TJobSlot::IsRunning(const TJob* job) const {
    owl::TCriticalSection::Lock lock(Lock);
    return CurrentJob && CurrentJob == job;
}

TJob* TJobSlot::GetCurrentJob() const {
    owl::TCriticalSection::Lock lock(Lock);
    return CurrentJob;
}

TJob* TJobSlot::TakeWaitingJob() {
    owl::TCriticalSection::Lock lock(Lock);
    if (Waiting.empty())
        return nullptr;
    TJob* job = Waiting.front();
    Waiting.erase(Waiting.begin());
    return job;
}

void TJobSlot::ForgetWaitingJob(const TJob* job) {
    owl::TCriticalSection::Lock lock(Lock);
    Waiting.erase(std::remove(Waiting.begin(), Waiting.end(), job), Waiting.end());
}

TScheduler::TTick TScheduler::Tick(bool enabled) {
    TTick tick;
    ++TimerTickCount;
    if (TimerTickCount % 4 != 0)
        return tick;
    ++SlowTickCount;
    tick.Slow = true;
    tick.SlowCount = SlowTickCount;
    if (!enabled || JobRunning)
        return tick;
    if (std::optional<std::string> name = Requests.Take()) {
        tick.Chosen = FindJobByName(*name);
        // A name no job has is dropped after one scan.
        if (!tick.Chosen)
            tick.UnknownName = std::move(name);
    } else if (Slot.IsOpen()) {
        tick.Chosen = FindDueJob();
    }
    return tick;
}

TJob* TScheduler::FindDueJob() {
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
