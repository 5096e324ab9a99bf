/*
 * Times how long a job's actions take to save to the registry and load back, using Google
 * Benchmark. MakeJobActions builds the same 50-action set for each benchmark, and every save goes
 * under the one key JobPath. Saving a new job times saves into a deleted key. Saving after a run
 * times saves over stored values. Loading rebuilds each action from its type and id. main points
 * the registry at a private file before it registers the action kinds and runs, then closes the
 * registry before it deletes that file's folder.
 */
#include "actions/ftp/kinds.h"
#include "actions/local/kinds.h"
#include "actions/net/kinds.h"
#include "engine/action_type.h"
#include "engine/report.h"
#include "platform/owl/regkey.h"
#include "platform/win32/registry/registry.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Every benchmark writes under this one key. DeleteJobKey removes its last part, "1234", from the
// parent key.
const std::string JobPath = "Software\\Merrowind\\Quillan.Application\\Jobs\\1234";

// A job-sized set of 50 actions: 40 top-level actions of every kind a job
// holds, an FTP Group with 5 children and a Telnet Group with 5 commands.
std::vector<std::unique_ptr<TJobAction>> MakeJobActions() {
    std::vector<short> topLevel;
    // Takes each type from 1 to 32 in category 2, except 3 and 15, which appear below only as
    // group parents.
    for (short type = 1; type <= 32; ++type) {
        if (ActionTypeTable[type].Category == 2 && type != 3 && type != 15) {
            topLevel.push_back(type);
        }
    }
    std::vector<std::unique_ptr<TJobAction>> actions;
    short id = 0x40;
    // Ids step by 0x40: 0x40, 0x80, and so on. After 38 actions the first group gets 38 × 0x40 =
    // 0x980 and the second gets 0x9C0.
    for (size_t i = 0; i < 38; ++i, id += 0x40) {
        actions.push_back(CreateJobAction(topLevel[i % topLevel.size()], JobPath, id));
    }
    // Each pair is a parent type and its child type. The five children, ids 1 to 5, are keyed
    // under the parent's own path.
    const short groups[][2] = {{15, 17}, {3, 4}};
    for (const auto& group : groups) {
        std::unique_ptr<TJobAction> parent = CreateJobAction(group[0], JobPath, id);
        for (short child = 1; child <= 5; ++child) {
            parent->AddChild(CreateJobAction(group[1], FormatKeyPath(JobPath, id), child));
        }
        actions.push_back(std::move(parent));
        id += 0x40;
    }
    for (auto& action : actions) {
        // A non-empty status gives every action one more value to write.
        action->Status = "Successful...";
    }
    return actions;
}

void DeleteJobKey() {
    owl::TRegKey jobs(win32::HKEY_CLASSES_ROOT, "Software\\Merrowind\\Quillan.Application\\Jobs");
    jobs.DeleteKey("1234");
}

// The first save of a new job: every value is written.
void SaveNewJobActions(benchmark::State& state) {
    const auto actions = MakeJobActions();
    for (auto _ : state) {
        // Deleting the key is left out of the time, so each timed pass writes into a key that does
        // not exist.
        state.PauseTiming();
        DeleteJobKey();
        state.ResumeTiming();
        for (const auto& action : actions) {
            action->SaveToRegistry(JobPath);
        }
    }
}
BENCHMARK(SaveNewJobActions)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The save after a run: each action's status changed, the rest is as stored.
void SaveRunJobActions(benchmark::State& state) {
    const auto actions = MakeJobActions();
    // This first save happens before the timed loop, so the loop only overwrites values that are
    // already stored.
    for (const auto& action : actions) {
        action->SaveToRegistry(JobPath);
    }
    int run = 0;
    for (auto _ : state) {
        ++run;
        for (const auto& action : actions) {
            // A status that differs on each pass makes sure something really changes.
            // LastRunStatus alternates: run 1 gives 2, run 2 gives 1.
            action->Status = "Run " + std::to_string(run);
            action->LastRunStatus = static_cast<short>(1 + run % 2);
            action->SaveToRegistry(JobPath);
        }
    }
}
BENCHMARK(SaveRunJobActions)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void LoadJobActions(benchmark::State& state) {
    const auto saved = MakeJobActions();
    std::vector<std::pair<short, short>> record;
    for (const auto& action : saved) {
        action->SaveToRegistry(JobPath);
        // Only the type and id are kept, so each timed load builds a fresh action and must read
        // everything back from the registry.
        record.emplace_back(action->GetType(), action->GetId());
    }
    for (auto _ : state) {
        size_t loaded = 0;
        for (const auto& [type, id] : record) {
            std::unique_ptr<TJobAction> action = CreateJobAction(type, JobPath, id);
            action->LoadFromRegistry(JobPath);
            // Counts each parent and its children: 40 top-level actions plus 2 × 5 children makes
            // 50.
            loaded += 1 + action->Children.size();
        }
        if (loaded != 50) {
            state.SkipWithError("not every action came back");
        }
    }
}
BENCHMARK(LoadJobActions)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // A registry of its own, never the user's.
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("quillan-bench-actions-" + std::to_string(getpid())))
                                .string();
    std::filesystem::create_directories(dir);
    // The last argument, 1, overwrites any QUILLAN_REGISTRY already set in the environment.
    setenv("QUILLAN_REGISTRY", (dir + "/registry.db").c_str(), 1);
    RegisterFtpActionKinds();
    RegisterNetActionKinds();
    RegisterLocalActionKinds();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The registry is closed before its folder is removed.
    win32::RegistryClose();
    std::filesystem::remove_all(dir);
    return 0;
}
