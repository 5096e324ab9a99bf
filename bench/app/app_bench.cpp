// Start-up and idle cost of the program with large stores, headless.
//   app_bench --benchmark_filter=Start    time to the first scheduler tick, resident memory
//   app_bench --benchmark_filter=Idle     CPU share while 10,000 jobs wait (60 s;
//                                         QUILLAN_IDLE_SECONDS shortens it)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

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
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Folder(), ec);
        });
        return d;
    }();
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

double CpuSeconds() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command's closing parenthesis; utime and stime are 14 and 15.
    std::size_t at = text.rfind(')');
    long long values[20] = {};
    std::sscanf(text.c_str() + at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld",
                &values[0], &values[1]);
    return double(values[0] + values[1]) / double(sysconf(_SC_CLK_TCK));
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

void BM_IdleCpu(benchmark::State& state) {
    Register();
    int jobs = int(state.range(0));
    UseStore(jobs, 1);
    double seconds =
        std::getenv("QUILLAN_IDLE_SECONDS") ? std::atof(std::getenv("QUILLAN_IDLE_SECONDS")) : 60.0;
    int argc = 1;
    char name[] = "quillan";
    char* argv[] = {name, nullptr};
    double share = 0;
    for (auto _ : state) {
        auto app = std::make_unique<TQuillanApp>(argc, argv);
        app->InitInstance();
        // Let the splash go and the start settle before measuring.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
        while (std::chrono::steady_clock::now() < until)
            app->WaitForMessages(50);
        double cpu0 = CpuSeconds();
        auto start = std::chrono::steady_clock::now();
        until = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
        while (std::chrono::steady_clock::now() < until)
            app->WaitForMessages(50);
        double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        share = 100.0 * (CpuSeconds() - cpu0) / wall;
        state.SetIterationTime(wall);
        app->GetFrame()->CmExit();
        app->PumpWaitingMessages();
        app.reset();
        ExitAppSettings();
        win32::RegistryClose();
    }
    state.counters["jobs"] = jobs;
    state.counters["cpu_percent"] = share;
}
BENCHMARK(BM_IdleCpu)->Arg(10000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
