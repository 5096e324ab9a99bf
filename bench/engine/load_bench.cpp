/*
 * Times two things: loading 1,000 stored jobs of ten actions each from a private registry file,
 * and repeated next-run computation over 10,000 jobs held in memory. FillStore works once per
 * process: it points QUILLAN_REGISTRY at a fresh temporary folder, registers the action kinds and
 * saves the jobs. Both benchmarks call it first, so the second uses the same store, its jobs
 * numbered 2000 upwards beside the saved 1 to 1000, and deletes them from the registry at its end.
 */
#include "actions/local/kinds.h"
#include "actions/net/kinds.h"
#include "engine/action_type.h"
#include "engine/job.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int JobCount = 1000;
constexpr int ActionsPerJob = 10;

// A private store filled once with 1,000 jobs of ten Log File Entry actions.
void FillStore() {
    // A static flag makes later calls return at once, whichever benchmark runs first.
    static bool filled = false;
    if (filled)
        return;
    filled = true;
    char dir[] = "/tmp/quillan-bench-XXXXXX";
    // mkdtemp swaps XXXXXX for unique characters; if no folder can be made, the run aborts.
    if (!mkdtemp(dir))
        std::abort();
    // The store path is set before the kinds are registered and any job is saved.
    setenv("QUILLAN_REGISTRY", (std::string(dir) + "/registry.db").c_str(), 1);
    RegisterNetActionKinds();
    RegisterLocalActionKinds();
    for (int j = 1; j <= JobCount; ++j) {
        TJob job(static_cast<short>(j));
        job.Description.Set("Job " + std::to_string(j));
        job.Period.Set(4);
        job.FltDOW.Set(0x7F);
        job.SetPassword("password");
        for (int a = 1; a <= ActionsPerJob; ++a) {
            auto action = CreateJobAction(24, job.KeyPath(), static_cast<short>(a * 64));
            action->SetStatus("bench", a, "Entry " + std::to_string(a), 0);
            job.Actions.push_back(std::move(action));
        }
        job.SaveToRegistry();
    }
}

void BM_Load1000JobsOf10Actions(benchmark::State& state) {
    FillStore();
    for (auto _ : state) {
        // Each iteration builds and loads all 1,000 jobs from scratch, inside the timed span.
        std::vector<std::unique_ptr<TJob>> jobs;
        jobs.reserve(JobCount);
        for (int j = 1; j <= JobCount; ++j) {
            jobs.push_back(std::make_unique<TJob>(static_cast<short>(j)));
            jobs.back()->LoadFromRegistry();
        }
        // Only the last job is checked; it must come back with all ten actions.
        if (jobs.back()->Actions.size() != ActionsPerJob)
            state.SkipWithError("actions missing");
        // Destroying the jobs is kept out of the timing.
        state.PauseTiming();
        jobs.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Load1000JobsOf10Actions)->Unit(benchmark::kMillisecond)->Iterations(3);

// The member function itself over 10,000 jobs, their settings already read
// (as after start-up): locks, copies and the computation.
void BM_JobComputeNextRun10000Jobs(benchmark::State& state) {
    FillStore();
    std::vector<std::unique_ptr<TJob>> jobs;
    for (int i = 0; i < 10000; ++i) {
        // Numbers 2000 to 11999 stay clear of the stored jobs 1 to 1000.
        jobs.push_back(std::make_unique<TJob>(static_cast<short>(2000 + i)));
        TJob& job = *jobs.back();
        job.Period.Set(static_cast<short>(i % 8));
        job.Hour.Set(static_cast<short>(i % 24));
        // Period 7 gets minutes 5 to 124, the others 0 to 59; for example, i = 7 gives period 7,
        // minute 12.
        job.Minute.Set(static_cast<short>(job.Period.Get() == 7 ? 5 + i % 120 : i % 60));
        job.Date.Set(static_cast<short>(1 + i % 31));
        job.DOW.Set(static_cast<short>(1 + i % 7));
        job.FltStartHour.Set(static_cast<short>(6 + i % 4));
        job.FltStopHour.Set(static_cast<short>(17 + i % 5));
        job.FltDOW.Set(i % 3 == 0 ? 0x3E : 0x7F);
        job.Randomizer.Set(i % 5 == 0);
        job.ComputeNextRun(true);  // reads the remaining settings
    }
    for (auto _ : state) {
        for (auto& job : jobs)
            job->ComputeNextRun(true);
    }
    // Removes these jobs from the shared store once timing ends.
    for (auto& job : jobs)
        job->DeleteFromRegistry();
}
BENCHMARK(BM_JobComputeNextRun10000Jobs)->Unit(benchmark::kMillisecond);

}  // namespace
