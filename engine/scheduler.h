#pragma once

#include "platform/owl/thread.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace owl {
class TWindow;
}
class TJob;

// A run asked for by a job's name (the command line, another copy) that
// waits for the scheduler's next choice. One waits at a time: a later
// request takes the place of an earlier one.
class TRunRequest {
public:
    void Ask(const std::string& name) { Name = name; }
    bool IsPending() const { return Name.has_value(); }
    // The name asked for, taken out of the wait; none when nothing waits.
    std::optional<std::string> Take();

private:
    std::optional<std::string> Name;
};

// The job slot: only one job runs at a time, whoever asks. The job runs on
// the calling (UI) thread.
class TJobSlot {
public:
    // Runs the job over `parent` when the slot is free; false when another
    // job holds it. A refused job is kept (once) to run when the slot frees,
    // so that a run asked for meanwhile is not lost.
    bool RunJob(TJob* job, owl::TWindow* parent);
    bool IsRunning(const TJob* job) const;
    TJob* GetCurrentJob() const;
    // The job kept longest, taken out of the wait; null when none waits.
    TJob* TakeWaitingJob();
    // A job about to be deleted no longer waits.
    void ForgetWaitingJob(const TJob* job);
    // A closing program has no slot: nothing more is run through it.
    void Close() { Open = false; }
    bool IsOpen() const { return Open; }

    // Told true when a run takes the slot and false when it leaves it (the
    // program icon's animation).
    std::function<void(bool running)> OnRunning;

private:
    owl::TCriticalSection Lock;
    TJob* CurrentJob = nullptr;
    std::vector<TJob*> Waiting;
    bool Open = true;
};

// Which job runs next: the due-job scan, run requests by name and the one-job
// slot. The program's timer calls Tick; the run a tick chooses goes through
// the program's message loop to the slot.
class TScheduler {
public:
    // What one timer tick decided.
    struct TTick {
        // One tick of four is slow: only it chooses a job, and the program's
        // other periodic work runs on it.
        bool Slow = false;
        // Slow ticks so far, this one included.
        short SlowCount = 0;
        // The job to run now, or null.
        TJob* Chosen = nullptr;
        // A requested name no job has; the request is dropped.
        std::optional<std::string> UnknownName;
    };

    // A job is chosen only on a slow tick while `enabled` and no job runs:
    // a waiting run request first, else the first due job.
    TTick Tick(bool enabled);
    // The first due job of JobList, or null.
    TJob* FindDueJob();

    TRunRequest Requests;
    TJobSlot Slot;

private:
    short TimerTickCount = 0;
    short SlowTickCount = 0;
    // What the last scan that found no due job saw: while no job's times
    // changed, the list is the same and the earliest next run has not
    // passed, a scan would find none again.
    struct TQuietScan {
        std::uint64_t Version = 0;
        std::size_t Count = 0;
        const void* List = nullptr;
        std::uint64_t Until = 0;
        bool Valid = false;
    } QuietScan;
};
