#include "actions/frame/action_frame.h"
#include "actions/local/run_job.h"
#include "engine/job.h"
#include "engine/job_list.h"

namespace {

constexpr const char* SourceModule = "jarunjob";

}  // namespace

// The other job's own result does not fail this action; its after-run work
// is part of its run.
int TJobAction_RunJob::Execute(owl::TWindow* parent) {
    ExecutePrologue(*this, UsageRunExistingJob);
    TJob* job = FindJobById(GetRunJobId());
    if (job == nullptr) {
        SetLastRunStatus(2);
        return 2;
    }
    // A job on the run stack (this one, or one that led here) would only be
    // refused by its own run; that is no success of this action.
    if (job->IsRunning()) {
        SetStatus(SourceModule, 118, "Job already running...", 0);
        SetLastRunStatus(2);
        return 2;
    }
    if (job->Run(parent) == 1)
        job->ComputeNextRun(false);
    SetLastRunStatus(1);
    return 1;
}
