// One 200 MiB file queued in the Drop-Box and fetched by a job running the
// download action from lighttpd on loopback into /dev/shm, interleaved with
// curl fetching it from the same server: both timed from the request to the
// last byte (the action's fixed steps reported apart), CPU beside wall time
// (curl's from wait4); and 1,000 URLs handed to the program's DDE server one
// after another, each given its destination by the file dialog hook.
#include "actions/ftp/dropbox_window.h"
#include "actions/ftp/kinds.h"
#include "app/application.h"
#include "app/main_client.h"
#include "app/program_state.h"
#include "engine/action_type.h"
#include "engine/dropbox.h"
#include "engine/job.h"
#include "engine/main_link.h"
#include "engine/settings.h"
#include "platform/dde/ddeml.h"
#include "platform/owl/applicat.h"
#include "platform/owl/opensave.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/registry/registry.h"
#include "tests/actions/ftp/direct_connect.h"
#include "tests/netclient/test_servers.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// 200 MiB, which is 209,715,200 bytes: the size of the file made in main, and the exact size the
// action's output must have for a round to count.
constexpr std::int64_t kSize = 200LL * 1024 * 1024;
constexpr double kMiB = 1024.0 * 1024.0;
// Both outputs go to /dev/shm, a memory-backed tmpfs, so disk writes stay out of the timings. Each
// round removes its file first, and the benchmark removes both at the end.
const char* const kActionOut = "/dev/shm/quillan-bench-dropbox.bin";
const char* const kCurlOut = "/dev/shm/quillan-bench-dropbox-curl.bin";

// One lighttpd instance, started in main before any benchmark runs and reset after they finish.
// Both kinds of fetch read its port.
std::unique_ptr<nettest::LighttpdServer> server;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The moment the action asks for the file and the moment it has it whole, as
// its status reports say.
class TTimingLink : public TMainWindowLink {
public:
    // Request is stamped on the exact text "Connecting (HTTP)...". Last is stamped on any text
    // beginning "Transfered " (rfind at 0 is a prefix test). A later matching report overwrites
    // the earlier stamp.
    void SetStatusText(const std::string& text) override {
        if (text == "Connecting (HTTP)...")
            Request = Clock::now();
        else if (text.rfind("Transfered ", 0) == 0)
            Last = Clock::now();
    }
    // The other reports are dropped, so the link only collects the two stamps.
    void SetProgress(int) override {}
    void SetErrorBarText(const std::string&) override {}
    void UpdateTrayIcon(int, int, const std::optional<std::string>&) override {}

    // Both stay default-constructed when their text never comes. ActionOnce reads them only after
    // the result and size checks pass.
    Clock::time_point Request, Last;
};

// One fetch: the transfer (request to last byte, connect included), the CPU
// it took, and for the action the fixed steps around it.
struct TRound {
    // -1 marks a failed round; the benchmark stops on any value of 0 or less.
    double TransferSeconds = -1;
    double CpuSeconds = 0;
    double FixedSeconds = 0;
};

// Sums user and system time, seconds and microseconds apart. For example, 1 s + 600000 µs user and
// 0 s + 500000 µs system give 1 + 1.1 = 2.1 s.
double CpuOf(const rusage& usage) {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TRound ActionOnce() {
    TTimingLink link;
    // The link must be installed before Run so the status reports reach it. It is removed
    // afterwards because it is a local that dies on return.
    SetMainWindowLink(&link);
    std::filesystem::remove(kActionOut);
    // Clears whatever earlier rounds left under the queue's key before this round's single entry
    // is appended.
    win32::RegDeleteKey(win32::HKEY_CLASSES_ROOT, DropBoxQueue::KeyPath().c_str());
    DropBoxQueue::Append(
        {"http", "127.0.0.1:" + std::to_string(server->Port()), "/big.zip", kActionOut, true});
    TJob job(1);
    job.Actions.push_back(CreateJobAction(12, job.KeyPath(), 1));
    // RUSAGE_SELF covers every thread of this process, so CpuSeconds counts all of the job's
    // threads, fixed steps included.
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto start = Clock::now();
    // A result of 1 is taken as success below.
    const short result = job.Run(nullptr);
    const auto end = Clock::now();
    ::getrusage(RUSAGE_SELF, &after);
    SetMainWindowLink(nullptr);
    std::error_code ec;
    TRound round;
    // The error_code overload returns (uintmax_t)-1 instead of throwing, so a missing output fails
    // the size comparison.
    if (result != 1 || std::filesystem::file_size(kActionOut, ec) != std::uint64_t(kSize))
        return round;
    round.TransferSeconds = Seconds(link.Last - link.Request);
    // Whole Run wall time minus the transfer. For example, Run 0.9 s with a transfer of 0.7 s
    // leaves 0.2 s of fixed steps.
    round.FixedSeconds = Seconds(end - start) - round.TransferSeconds;
    round.CpuSeconds = CpuOf(after) - CpuOf(before);
    return round;
}

// curl as a child: its own times of the same phase, its CPU from wait4.
TRound CurlOnce() {
    std::filesystem::remove(kCurlOut);
    // The pipe carries curl's stdout, where -w prints time_total.
    int out[2];
    if (::pipe(out) != 0)
        return {};
    const std::string url = "http://127.0.0.1:" + std::to_string(server->Port()) + "/big.zip";
    // The child points stdout at the pipe and execs curl. If exec fails, _exit(127) gives a
    // non-zero status, which the parent treats as failure.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execlp("curl", "curl", "-s", "-S", "-w", "%{time_total}", "-o", kCurlOut, url.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // The buffer is zeroed and read leaves one byte spare, so atof always sees a terminated
    // string. The parent closed its write end, so read returns 0 if curl exits without output.
    char text[64] = {};
    const ssize_t n = pid > 0 ? ::read(out[0], text, sizeof text - 1) : -1;
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    TRound round;
    // Fails on a fork error, a wait error, any non-zero status (including death by a signal), or
    // no output. wait4's rusage is curl's own, apart from this process.
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || status != 0 || n <= 0)
        return round;
    round.TransferSeconds = std::atof(text);
    round.CpuSeconds = CpuOf(usage);
    return round;
}

// Median, minimum and maximum of one series.
struct TSpread {
    double Median = 0, Min = 0, Max = 0;
};

// Takes the vector by value so sorting leaves the caller's order alone. For an even count the
// median is the upper middle: with 10 values it is index 5. An empty vector gives zeros.
TSpread SpreadOf(std::vector<double> v) {
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

// Interleaved rounds, the order alternating; medians with min and max.
void DropBoxDownload200MiBBesideCurl(benchmark::State& state) {
    owl::TApplication app("quillan-bench");
    std::vector<double> action, curl, actionCpu, curlCpu, fixed;
    // Curl goes first in rounds 1, 3, 5…, the action in rounds 2, 4…, so order effects fall on
    // both evenly.
    bool curlFirst = true;
    for (auto _ : state) {
        TRound c, a;
        if (curlFirst) {
            c = CurlOnce();
            a = ActionOnce();
        } else {
            a = ActionOnce();
            c = CurlOnce();
        }
        curlFirst = !curlFirst;
        // One failure ends the loop. The counters below still come from the rounds already
        // recorded.
        if (a.TransferSeconds <= 0 || c.TransferSeconds <= 0) {
            state.SkipWithError("a download failed");
            break;
        }
        action.push_back(kSize / kMiB / a.TransferSeconds);
        curl.push_back(kSize / kMiB / c.TransferSeconds);
        actionCpu.push_back(a.CpuSeconds * 1000);
        curlCpu.push_back(c.CpuSeconds * 1000);
        fixed.push_back(a.FixedSeconds * 1000);
    }
    // Adds three counters per series: the median under the name, plus _min and _max.
    auto report = [&](const std::string& name, const std::vector<double>& values) {
        const TSpread spread = SpreadOf(values);
        state.counters[name] = spread.Median;
        state.counters[name + "_min"] = spread.Min;
        state.counters[name + "_max"] = spread.Max;
    };
    report("action_MiB_per_s", action);
    report("curl_MiB_per_s", curl);
    report("action_cpu_ms", actionCpu);
    report("curl_cpu_ms", curlCpu);
    state.counters["action_fixed_steps_ms"] = SpreadOf(fixed).Median;
    const double curlMedian = SpreadOf(curl).Median;
    // Action median over curl median; for example, 400 and 500 MiB/s give 0.8. It is 0 when curl
    // recorded no round.
    state.counters["ratio"] = curlMedian > 0 ? SpreadOf(action).Median / curlMedian : 0;
    std::filesystem::remove(kActionOut);
    std::filesystem::remove(kCurlOut);
}

// A browser in this process: one conversation, one request per URL.
void DropBoxIntakeOf1000Urls(benchmark::State& state) {
    // The Drop-Box setting is turned on before the application is created and initialised.
    AppSettings().FTPDropBox.Set(true);
    auto app = std::make_unique<TQuillanApp>();
    app->InitInstance();
    TQuillanDlgClient* client = app->GetClient();
    client->EvTimer(1);  // starts the workers
    const std::string folder = "/dev/shm/quillan-bench-dropbox-intake";
    std::filesystem::create_directories(folder);
    // Every file dialog is answered with a path inside folder, named after call.fileName. The
    // lambda captures folder by reference, so the hook is cleared before folder goes out of scope.
    owl::SetFileDialogHook(
        [&](const owl::FileDialogCall& call) { return folder + "/" + call.fileName; });
    win32::MessageBoxRecorder boxes;
    // A client-only DDE instance whose callback ignores every transaction.
    dde::DWORD instance = 0;
    dde::DdeInitialize(&instance, [](dde::UINT, dde::UINT, dde::HCONV, dde::HSZ, dde::HSZ,
                                     dde::HDDEDATA, dde::ULONG_PTR,
                                     dde::ULONG_PTR) -> dde::HDDEDATA { return 0; },
                       dde::APPCMD_CLIENTONLY, 0);
    auto name = [&](const std::string& text) {
        return dde::DdeCreateStringHandle(instance, text, dde::CP_WINANSI);
    };
    // One conversation with service "VRN9Quillan" and topic "WWW_OpenURL", kept for all requests.
    dde::HCONV conv = dde::DdeConnect(instance, name("VRN9Quillan"), name("WWW_OpenURL"), nullptr);
    int n = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < 1000; ++i, ++n) {
            // n keeps counting across iterations, so every URL differs: file0.zip to file999.zip
            // in the first.
            dde::HSZ item = name("\"http://host/pub/file" + std::to_string(n) + ".zip\",,0,0");
            dde::DWORD result = 0;
            // A synchronous request with a 3000 ms timeout. A null result counts as refusal and
            // ends the benchmark.
            dde::HDDEDATA data = dde::DdeClientTransaction(nullptr, 0, conv, item, dde::CF_TEXT,
                                                           dde::XTYP_REQUEST, 3000, &result);
            dde::DdeFreeStringHandle(instance, item);
            if (!data) {
                state.SkipWithError("a URL was refused");
                return;
            }
            dde::DdeFreeDataHandle(data);
            // Drives the timer and message pump until PendingDropBoxEntry is back to 0. Each URL's
            // handling therefore finishes inside the timed span, before the next request.
            while (PendingDropBoxEntry != 0) {
                client->EvTimer(1);
                app->PumpWaitingMessages();
            }
            // The entry is left live; the next append searches past it.
        }
        // Only the URL loop is timed; the set-up above is not.
        seconds += Seconds(Clock::now() - start);
    }
    // Milliseconds per URL over all iterations. For example, 2.5 s for one iteration of 1,000 URLs
    // gives 2.5 ms.
    state.counters["ms_per_url"] = seconds * 1000 / (1000.0 * double(state.iterations()));
    // Teardown runs in reverse: DDE first, then the hook, the application, and last the folder.
    dde::DdeDisconnect(conv);
    dde::DdeUninitialize(instance);
    owl::SetFileDialogHook({});
    app.reset();
    std::filesystem::remove_all(folder);
}

// Ten fixed rounds on wall time, since much of the work happens in lighttpd and in the curl child.
BENCHMARK(DropBoxDownload200MiBBesideCurl)->Iterations(10)->UseRealTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(DropBoxIntakeOf1000Urls)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // A registry and a runtime folder of its own, never the user's.
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("quillan-bench-dropbox-" + std::to_string(getpid())))
                                .string();
    // The runtime folder gets owner-only permissions (0700), as the XDG base directory rules
    // require of XDG_RUNTIME_DIR.
    std::filesystem::create_directories(dir + "/run");
    std::filesystem::permissions(dir + "/run", std::filesystem::perms::owner_all);
    // The environment is set before QApplication and before any registry or settings access.
    setenv("QUILLAN_REGISTRY", (dir + "/registry.db").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    // The offscreen Qt platform lets the benchmark run without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qt(argc, argv);
    RegisterFtpActionKinds();
    RegisterActionKind<ftptest::TDirectConnect>(1);
    RegisterActionKind<ftptest::TNoDisconnect>(2);

    server = std::make_unique<nettest::LighttpdServer>();
    // Start returns an empty string on success, otherwise the reason it failed.
    const std::string why = server->Start();
    if (!why.empty()) {
        std::fprintf(stderr, "no web server: %s\n", why.c_str());
        return 1;
    }
    nettest::MakeFile(server->Root() + "/big.zip", kSize, 3);

    // Benchmark arguments are parsed only after the server and file are ready.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The server stops and the registry closes before the private folder is deleted.
    server.reset();
    win32::RegistryClose();
    std::filesystem::remove_all(dir);
    return 0;
}
