// Start-up of the real program, headless, on a private store of 10, 1,000 or
// 10,000 jobs (three Log File Entry actions each): from exec to the first run
// request served (the "Running Job [...]" log line of `quillan -run:NAME`, the
// last job), resident memory then, and the program's CPU (wait4).
//   bench_engine --benchmark_filter=StartUp
// QUILLAN_PROGRAM names another build of the program (an older one, to compare
// side by side on a busy machine).
#include "actions/local/kinds.h"
#include "actions/net/kinds.h"
#include "bench/support/private_folder.h"
#include "engine/action_type.h"
#include "engine/job.h"
#include "engine/settings.h"
#include "platform/win32/registry/registry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int ActionsPerJob = 3;
// A program that has not served the request by then counts as failed.
constexpr auto ServeBound = std::chrono::seconds(120);

// The same text becomes both the saved description and the -run: argument, so the two match.
std::string JobName(int j) {
    return "Job " + std::to_string(j);
}

// The store of `jobs` jobs, made once per size; none is due (On Demand).
std::string StoreOf(int jobs, const std::string& log) {
    const std::string& folder = benchsupport::PrivateFolder("startup");
    const std::string file = folder + "/store-" + std::to_string(jobs) + ".db";
    // An existing store is reused as is; the jobs and settings are written only when it is
    // created.
    if (std::filesystem::exists(file))
        return file;
    // Settings and registry are closed both before switching QUILLAN_REGISTRY and after writing,
    // bracketing all work on the new file.
    ExitAppSettings();
    win32::RegistryClose();
    setenv("QUILLAN_REGISTRY", file.c_str(), 1);
    RegisterNetActionKinds();
    RegisterLocalActionKinds();
    // All job saves go into one transaction, committed with true.
    win32::RegBeginTransaction();
    for (int j = 1; j <= jobs; ++j) {
        TJob job{short(j)};
        job.Description.Set(JobName(j));
        job.Period.Set(1);
        // An action that cannot be created is left out, not stored.
        for (int a = 1; a <= ActionsPerJob; ++a)
            if (auto action = CreateJobAction(24, job.KeyPath(), short(a * 0x40)))
                job.Actions.push_back(std::move(action));
        job.SaveToRegistry();
    }
    win32::RegEndTransaction(true);
    // The settings are stored in the same file. The log path given here is the one the benchmark
    // later polls.
    AppSettings().NoSplash.Set(true);
    AppSettings().LogAll.Set(true);
    AppSettings().Survey01.Set("REFUSED");
    AppSettings().LogFilename.Set(log);
    ExitAppSettings();
    win32::RegistryClose();
    return file;
}

// Reads a line such as "VmRSS:   12345 kB": atol skips the spaces and stops at " kB", giving
// 12345. It returns 0 when the field or file cannot be read.
long StatusKiB(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + key.size());
    return 0;
}

// Rereads the whole log on every call; returns false while the file does not yet exist.
bool LogHas(const std::string& log, const std::string& text) {
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line))
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

void BM_StartUpToFirstRunServed(benchmark::State& state) {
    // The job count, 10, 1000 or 10000, also picks the store and the job asked for.
    const int jobs = int(state.range(0));
    const std::string& folder = benchsupport::PrivateFolder("startup");
    const std::string log = folder + "/quillan-" + std::to_string(jobs) + ".log";
    const std::string store = StoreOf(jobs, log);
    const std::string runtime = folder + "/run";
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    const std::string name = JobName(jobs);
    // The job asked for is the last one saved.
    const std::string served = "Running Job [" + name + "]";
    double rssMiB = 0, peakMiB = 0, cpuMs = 0;
    for (auto _ : state) {
        // The old log is removed so a line from an earlier run cannot count.
        std::filesystem::remove(log);
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        // The child sets its environment, silences stdout and stderr, and execs the program. A
        // non-empty QUILLAN_PROGRAM variable overrides the built-in path.
        if (pid == 0) {
            setenv("QUILLAN_REGISTRY", store.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::freopen("/dev/null", "w", stdout);
            ::freopen("/dev/null", "w", stderr);
            const char* other = std::getenv("QUILLAN_PROGRAM");
            const char* program = other && *other ? other : QUILLAN_PROGRAM;
            const std::string run = "-run:" + name;
            execl(program, program, run.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        bool ok = false;
        // Polls every 1 ms until the line appears, the child exits, or 120 s pass.
        while (std::chrono::steady_clock::now() - start < ServeBound) {
            if (LogHas(log, served)) {
                ok = true;
                break;
            }
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Memory is read before the kill, while the process should still be running.
        rssMiB = StatusKiB(pid, "VmRSS") / 1024.0;
        peakMiB = StatusKiB(pid, "VmHWM") / 1024.0;
        ::kill(pid, SIGTERM);
        int status = 0;
        rusage usage{};
        // wait4 reaps the child and gives its CPU up to exit, shutdown after SIGTERM included.
        wait4(pid, &status, 0, &usage);
        // Milliseconds; for example, 1 s plus 250000 µs gives 1000 + 250 = 1250.
        cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
        if (!ok) {
            state.SkipWithError("the run request was not served");
            break;
        }
        // Manual time is the wall time from fork to the logged line.
        state.SetIterationTime(elapsed);
    }
    // The counters hold the last iteration's values; with Iterations(1), that is the run itself.
    state.counters["rss_MiB"] = rssMiB;
    state.counters["peak_MiB"] = peakMiB;
    state.counters["cpu_ms_to_exit"] = cpuMs;
}

// Used as statistics over a benchmark's repetitions.
double Min(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}
double Max(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

// Ten single-run repetitions per job count, with only median, mean, spread, minimum and maximum
// reported.
BENCHMARK(BM_StartUpToFirstRunServed)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->Repetitions(10)
    ->ComputeStatistics("min", Min)
    ->ComputeStatistics("max", Max)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
