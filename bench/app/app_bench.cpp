// Start-up and idle cost of the program with large stores, headless.
//   app_bench --benchmark_filter=Start    time to the first scheduler tick, resident memory
//   app_bench --benchmark_filter=Idle     CPU share and wake-ups of the headless
//                                         program with an empty store and with 10,000
//                                         jobs, beside `sleep` and a 10 Hz sleeper as
//                                         floors (60 s each; QUILLAN_IDLE_SECONDS
//                                         shortens it)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "actions/ftp/ftpkinds.h"
#include "actions/local/localkinds.h"
#include "actions/net/netkinds.h"
#include "app/dlgclient.h"
#include "app/framewnd.h"
#include "app/qlapp.h"
#include "engine/actiontype.h"
#include "engine/job.h"
#include "engine/settings.h"
#include "platform/win32/registry/registry.h"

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

struct TProcessUse {
    double CpuTicksSeconds = 0;  // utime + stime of every thread
    double RunSeconds = 0;       // time on a CPU by the scheduler's count (ns exact)
    long long Wakeups = 0;       // voluntary context switches of every thread
};

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TProcessUse UseOf(pid_t pid) {
    TProcessUse use;
    const std::string root = "/proc/" + std::to_string(pid);
    std::string stat = ReadText(root + "/stat");
    std::size_t at = stat.rfind(')');
    if (at != std::string::npos) {
        unsigned long long user = 0, system = 0;
        std::sscanf(stat.c_str() + at + 2,
                    "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system);
        use.CpuTicksSeconds = double(user + system) / double(sysconf(_SC_CLK_TCK));
    }
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(root + "/task", ec)) {
        const std::string dir = task.path().string();
        unsigned long long ns = 0;
        std::sscanf(ReadText(dir + "/schedstat").c_str(), "%llu", &ns);
        use.RunSeconds += double(ns) / 1e9;
        std::istringstream status(ReadText(dir + "/status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                use.Wakeups += std::atoll(line.c_str() + 24);
    }
    return use;
}

double IdleSeconds() {
    const char* text = std::getenv("QUILLAN_IDLE_SECONDS");
    return text ? std::atof(text) : 60.0;
}

// Starts a child: the program (with the current store) or a floor.
pid_t StartChild(const std::function<void()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(127);
    }
    return pid;
}

// Lets the child settle, then measures it over the idle time; ends it.
void MeasureIdle(benchmark::State& state, pid_t pid, double settleSeconds) {
    if (pid < 0) {
        state.SkipWithError("cannot start the process");
        return;
    }
    const double seconds = IdleSeconds();
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds));
        const TProcessUse before = UseOf(pid);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const TProcessUse after = UseOf(pid);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(wall);
        state.counters["cpu_percent"] = 100.0 * (after.CpuTicksSeconds - before.CpuTicksSeconds) / wall;
        state.counters["run_percent"] = 100.0 * (after.RunSeconds - before.RunSeconds) / wall;
        state.counters["wakeups_per_s"] = double(after.Wakeups - before.Wakeups) / wall;
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

// The program as a user starts it, with a store of state.range(0) jobs.
void BM_IdleProgram(benchmark::State& state) {
    const int jobs = int(state.range(0));
    UseStore(jobs, 1);
    ExitAppSettings();
    win32::RegistryClose();
    const pid_t pid = StartChild([] {
        const char* program = QUILLAN_PROGRAM;
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(program, program, static_cast<char*>(nullptr));
    });
    // The splash and the start settle first.
    MeasureIdle(state, pid, 8.0);
    state.counters["jobs"] = jobs;
}
BENCHMARK(BM_IdleProgram)
    ->Arg(0)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The floors beside it: a process that only sleeps, and one that wakes ten
// times a second as the program's 100 ms scheduler timer must.
void BM_IdleFloorSleep(benchmark::State& state) {
    const std::string seconds = std::to_string(int(IdleSeconds()) + 5);
    const pid_t pid = StartChild([&] {
        execlp("sleep", "sleep", seconds.c_str(), static_cast<char*>(nullptr));
    });
    MeasureIdle(state, pid, 1.0);
}
BENCHMARK(BM_IdleFloorSleep)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_IdleFloorTenPerSecond(benchmark::State& state) {
    const pid_t pid = StartChild([] {
        for (;;)
            usleep(100000);
    });
    MeasureIdle(state, pid, 1.0);
}
BENCHMARK(BM_IdleFloorTenPerSecond)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
