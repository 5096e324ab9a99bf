// Start-up and idle cost of the program with large stores, headless.
//   app_bench --benchmark_filter=Start    time to the first scheduler tick, resident memory
//   app_bench --benchmark_filter=Idle     CPU share and wake-ups of the headless
//                                         program with 10 and with 10,000
//                                         jobs beside a minimal Qt program with one
//                                         100 ms timer, each over a window of its own
//                                         while the others are held (SIGSTOP), in turn:
//                                         medians, min and max of QUILLAN_IDLE_ROUNDS
//                                         (10) rounds of QUILLAN_IDLE_SECONDS (6) each; beside a
//                                         second floor that holds a heap of the
//                                         program's size too; QUILLAN_IDLE_SETTLE
//                                         (6) seconds at least after the start
//                                         before the first round: with 70 the
//                                         clock has drawn every second once
#include "actions/ftp/kinds.h"
#include "actions/local/kinds.h"
#include "actions/net/kinds.h"
#include "app/application.h"
#include "app/main_client.h"
#include "app/main_frame.h"
#include "engine/action_type.h"
#include "engine/job.h"
#include "engine/settings.h"
#include "platform/win32/registry/registry.h"

#include <QApplication>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string Folder() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/quillan-bench-XXXXXX";
        std::string d = mkdtemp(tmpl);
        std::filesystem::create_directories(d + "/run");
        std::filesystem::permissions(d + "/run", std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (d + "/run").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (d + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (d + "/data").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return d;
    }();
    // Registered after the name is made, so it runs before the name is gone.
    static const bool cleanup = [] {
        return std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }) == 0;
    }();
    (void)cleanup;
    return dir;
}

// A store of `jobs` jobs of `actions` Log Entry actions each, none of them due
// (On Demand), made once per size.
void UseStore(int jobs, int actions) {
    std::string file =
        Folder() + "/store-" + std::to_string(jobs) + "x" + std::to_string(actions) + ".db";
    win32::RegistryClose();
    setenv("QUILLAN_REGISTRY", file.c_str(), 1);
    if (std::filesystem::exists(file))
        return;
    for (int j = 1; j <= jobs; ++j) {
        TJob job{short(j)};
        job.Description.Set("Job " + std::to_string(j));
        job.Period.Set(1);
        for (int a = 1; a <= actions; ++a) {
            short id = short(a * 0x40);
            std::unique_ptr<TJobAction> action = CreateJobAction(24, job.KeyPath(), id);
            if (action)
                job.Actions.push_back(std::move(action));
        }
        job.SaveToRegistry();
    }
    AppSettings().NoSplash.Set(false);
    AppSettings().Survey01.Set("REFUSED");
    AppSettings().Flush();
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

void Register() {
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterNetActionKinds();
    RegisterFtpActionKinds();
    RegisterLocalActionKinds();
}

void BM_StartToFirstTick(benchmark::State& state) {
    Register();
    int jobs = int(state.range(0));
    UseStore(jobs, 10);
    int argc = 1;
    char name[] = "quillan";
    char* argv[] = {name, nullptr};
    long rss = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto app = std::make_unique<TQuillanApp>(argc, argv);
        app->InitInstance();
        TQuillanDlgClient* client = app->GetClient();
        while (client && !client->AreThreadsStarted())
            app->WaitForMessages(5);
        auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(elapsed.count());
        rss = ResidentKiB();
        app->GetFrame()->CmExit();
        app->PumpWaitingMessages();
        app.reset();
        ExitAppSettings();
        win32::RegistryClose();
    }
    state.counters["jobs"] = jobs;
    state.counters["rss_MiB"] = double(rss) / 1024.0;
}
BENCHMARK(BM_StartToFirstTick)
    ->Arg(1000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// ---- idle cost: the real program, headless, measured from /proc ----

// Time on a CPU (the scheduler's count, ns exact) and voluntary context
// switches of one thread.
struct TThreadUse {
    double RunSeconds = 0;
    long long Wakeups = 0;
};
using TProcessUse = std::map<std::string, TThreadUse>;  // by thread id

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TProcessUse UseOf(pid_t pid) {
    TProcessUse use;
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        const std::string dir = task.path().string();
        TThreadUse& thread = use[task.path().filename().string()];
        unsigned long long ns = 0;
        std::sscanf(ReadText(dir + "/schedstat").c_str(), "%llu", &ns);
        thread.RunSeconds = double(ns) / 1e9;
        std::istringstream status(ReadText(dir + "/status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                thread.Wakeups = std::atoll(line.c_str() + 24);
    }
    return use;
}

// What the process used between two readings. A thread that ended in
// between took its count with it: only threads seen at the end are counted
// (from 0 when they began in between), so no round goes negative.
TThreadUse UsedBetween(const TProcessUse& before, const TProcessUse& after) {
    TThreadUse used;
    for (const auto& [tid, end] : after) {
        auto start = before.find(tid);
        used.RunSeconds += end.RunSeconds - (start != before.end() ? start->second.RunSeconds : 0);
        used.Wakeups += end.Wakeups - (start != before.end() ? start->second.Wakeups : 0);
    }
    return used;
}

// The program's anonymous memory (its heap, mostly), in KiB.
long AnonymousKiB(pid_t pid) {
    std::istringstream status(ReadText("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("RssAnon:", 0) == 0)
            return std::atol(line.c_str() + 8);
    return 0;
}

double IdleSeconds() {
    const char* text = std::getenv("QUILLAN_IDLE_SECONDS");
    return text ? std::atof(text) : 6.0;
}

int IdleSettleSeconds() {
    const char* text = std::getenv("QUILLAN_IDLE_SETTLE");
    return text ? std::max(1, std::atoi(text)) : 6;
}

int IdleRounds() {
    const char* text = std::getenv("QUILLAN_IDLE_ROUNDS");
    return text ? std::max(1, std::atoi(text)) : 10;
}

// Starts a child: the program (with the current store) or the floor.
pid_t StartChild(const std::function<void()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(127);
    }
    return pid;
}

void Stop(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    // One held for a window of another's takes the end only once let go.
    kill(pid, SIGCONT);
    int status = 0;
    // An orderly close takes seconds at most; one that hangs is killed.
    for (int waited = 0; waited < 200; ++waited) {
        if (waitpid(pid, &status, WNOHANG) != 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}

// The floor: a minimal Qt program, headless as the program runs here, whose
// only work is one 100 ms timer, as the program's scheduler timer. With
// heapKiB it first fills a heap of that size in small blocks and leaves it
// alone: on a virtual machine every wake-up of a large process costs more,
// whatever it does, and this floor shows how much.
void RunQtFloor(long heapKiB = 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "qt-floor";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    std::vector<std::unique_ptr<char[]>> heap;
    for (long i = 0; i < heapKiB * 1024 / 64; ++i) {
        heap.push_back(std::make_unique<char[]>(64));
        heap.back()[0] = char(i);
    }
    QTimer timer;
    timer.start(100);
    app.exec();
}

struct TSpread {
    double Median, Min, Max;
};

TSpread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

void Report(benchmark::State& state, const std::string& name, const std::vector<double>& values) {
    const TSpread spread = SpreadOf(values);
    state.counters[name] = spread.Median;
    state.counters[name + "_min"] = spread.Min;
    state.counters[name + "_max"] = spread.Max;
}

// One process's use over a window of its own, the others held: processes that
// wake in step share caches that are warm (the Qt libraries' code is the same
// memory in all of them), so measured side by side, whichever runs in step
// with another comes out cheaper, by as much as half.
struct TAlone {
    TThreadUse Used;
    double Wall = 1;
    double Percent() const { return 100.0 * Used.RunSeconds / Wall; }
    double WakeupsPerSecond() const { return double(Used.Wakeups) / Wall; }
};

TAlone UseAlone(pid_t pid, const std::vector<pid_t>& all, double seconds) {
    for (pid_t other : all)
        if (other != pid)
            kill(other, SIGSTOP);
    kill(pid, SIGCONT);
    // The ticks it missed while held come at once; they are not counted.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const TProcessUse before = UseOf(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    TAlone alone;
    alone.Used = UsedBetween(before, UseOf(pid));
    alone.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return alone;
}

// The program as a user starts it, with a store of state.range(0) jobs, and
// the Qt floor: per round each one's CPU time (scheduler's count, ns exact)
// as a share of the wall time, each over a window of its own, and the
// program's over the floor's.
void BM_IdleBesideQtFloor(benchmark::State& state) {
    const int jobs = int(state.range(0));
    UseStore(jobs, 1);
    ExitAppSettings();
    win32::RegistryClose();
    const pid_t program = StartChild([] {
        const char* path = QUILLAN_PROGRAM;
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(path, path, static_cast<char*>(nullptr));
    });
    const pid_t floor = StartChild([] { RunQtFloor(); });
    if (program < 0 || floor < 0) {
        state.SkipWithError("cannot start the processes");
        Stop(program);
        Stop(floor);
        return;
    }
    const double seconds = IdleSeconds();
    std::vector<double> programPercent, floorPercent, ratio, programWakeups, floorWakeups;
    std::vector<double> heapFloorPercent, heapRatio;
    pid_t heapFloor = -1;
    for (auto _ : state) {
        // The splash and the start settle first: a large store loads for
        // seconds, so wait for a quiet second (at most a minute more), then a
        // little more.
        const int settle = IdleSettleSeconds();
        for (int waited = 0; waited < settle + 60; ++waited) {
            const TProcessUse before = UseOf(program);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            if (UsedBetween(before, UseOf(program)).RunSeconds < 0.02 && waited >= settle)
                break;
        }
        const long anonKiB = AnonymousKiB(program);
        heapFloor = StartChild([anonKiB] { RunQtFloor(anonKiB); });
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const std::vector<pid_t> all{program, floor, heapFloor};
        for (int round = 0; round < IdleRounds(); ++round) {
            // In turn, starting with another one each round.
            std::vector<TAlone> used(all.size());
            for (std::size_t i = 0; i < all.size(); ++i) {
                const std::size_t k = (std::size_t(round) + i) % all.size();
                used[k] = UseAlone(all[k], all, seconds);
            }
            const double p = used[0].Percent();
            const double f = used[1].Percent();
            const double h = used[2].Percent();
            programPercent.push_back(p);
            floorPercent.push_back(f);
            ratio.push_back(f > 0 ? p / f : 0);
            heapFloorPercent.push_back(h);
            heapRatio.push_back(h > 0 ? p / h : 0);
            programWakeups.push_back(used[0].WakeupsPerSecond());
            floorWakeups.push_back(used[1].WakeupsPerSecond());
        }
        state.SetIterationTime(seconds * IdleRounds());
    }
    Stop(program);
    Stop(floor);
    Stop(heapFloor);
    Report(state, "program_cpu_percent", programPercent);
    Report(state, "heap_floor_cpu_percent", heapFloorPercent);
    Report(state, "ratio_to_heap_floor", heapRatio);
    Report(state, "floor_cpu_percent", floorPercent);
    Report(state, "ratio", ratio);
    Report(state, "program_wakeups_per_s", programWakeups);
    Report(state, "floor_wakeups_per_s", floorWakeups);
    state.counters["jobs"] = jobs;
}
BENCHMARK(BM_IdleBesideQtFloor)
    ->Arg(10)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
