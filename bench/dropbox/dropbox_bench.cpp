// One 200 MiB file queued in the Drop-Box and fetched by the download action
// from lighttpd on loopback into /dev/shm, interleaved with curl fetching it
// from the same server; and 1,000 URLs handed to the program's DDE server one
// after another, each given its destination by the file dialog hook.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "actions/ftp/ftpkinds.h"
#include "actions/ftp/jaiaadlg.h"
#include "app/dlgclient.h"
#include "app/qlapp.h"
#include "app/shell.h"
#include "engine/actiontype.h"
#include "engine/dropbox.h"
#include "engine/job.h"
#include "engine/mainlink.h"
#include "engine/settings.h"
#include "platform/dde/ddeml.h"
#include "platform/owl/applicat.h"
#include "platform/owl/opensave.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/registry/registry.h"
#include "tests/actions/ftp/direct_connect.h"
#include "tests/netclient/test_servers.h"

namespace {

constexpr std::int64_t kSize = 200LL * 1024 * 1024;
constexpr double kMiB = 1024.0 * 1024.0;
const char* const kActionOut = "/dev/shm/quillan-bench-dropbox.bin";
const char* const kCurlOut = "/dev/shm/quillan-bench-dropbox-curl.bin";

std::unique_ptr<nettest::LighttpdServer> server;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// First and last byte of the body, as the action reports them.
class TTimingLink : public TMainWindowLink {
public:
    void SetStatusText(const std::string& text) override {
        if (text.rfind("Transfering ", 0) == 0) {
            if (!Started)
                First = Clock::now();
            Started = true;
        } else if (text.rfind("Transfered ", 0) == 0) {
            Last = Clock::now();
        }
    }
    void SetProgress(int) override {}
    void SetErrorBarText(const std::string&) override {}
    void UpdateTrayIcon(int, int, const std::optional<std::string>&) override {}

    bool Started = false;
    Clock::time_point First, Last;
};

double ActionOnce() {
    TTimingLink link;
    SetMainWindowLink(&link);
    std::filesystem::remove(kActionOut);
    win32::RegDeleteKey(win32::HKEY_CLASSES_ROOT, DropBoxQueue::KeyPath().c_str());
    DropBoxQueue::Append(
        {"http", "127.0.0.1:" + std::to_string(server->Port()), "/big.zip", kActionOut, true});
    TJob job(1);
    job.Actions.push_back(CreateJobAction(12, job.KeyPath(), 1));
    const short result = job.Run(nullptr);
    SetMainWindowLink(nullptr);
    std::error_code ec;
    if (result != 1 || std::filesystem::file_size(kActionOut, ec) != std::uint64_t(kSize))
        return -1;
    return kSize / kMiB / Seconds(link.Last - link.First);
}

double CurlOnce() {
    const std::string command = "curl -s -S -w '%{speed_download}' -o " + std::string(kCurlOut) +
                                " http://127.0.0.1:" + std::to_string(server->Port()) + "/big.zip";
    std::filesystem::remove(kCurlOut);
    FILE* pipe = ::popen(command.c_str(), "r");
    double speed = 0;
    const bool read = pipe && std::fscanf(pipe, "%lf", &speed) == 1;
    const int status = pipe ? ::pclose(pipe) : -1;
    return read && status == 0 ? speed / kMiB : -1;
}

// Interleaved runs: one of each per iteration; the medians are reported.
void DropBoxDownload200MiBBesideCurl(benchmark::State& state) {
    owl::TApplication app("quillan-bench");
    std::vector<double> action, curl;
    for (auto _ : state) {
        double c = CurlOnce();
        double a = ActionOnce();
        if (a < 0 || c < 0) {
            state.SkipWithError("a download failed");
            break;
        }
        action.push_back(a);
        curl.push_back(c);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["action_MiB_per_s"] = median(action);
    state.counters["curl_MiB_per_s"] = median(curl);
    state.counters["ratio"] = median(curl) > 0 ? median(action) / median(curl) : 0;
    std::filesystem::remove(kActionOut);
    std::filesystem::remove(kCurlOut);
}

// A browser in this process: one conversation, one request per URL.
void DropBoxIntakeOf1000Urls(benchmark::State& state) {
    AppSettings().FTPDropBox.Set(true);
    auto app = std::make_unique<TQuillanApp>();
    app->InitInstance();
    TQuillanDlgClient* client = app->GetClient();
    client->EvTimer(1);  // starts the workers
    const std::string folder = "/dev/shm/quillan-bench-dropbox-intake";
    std::filesystem::create_directories(folder);
    owl::SetFileDialogHook(
        [&](const owl::FileDialogCall& call) { return folder + "/" + call.fileName; });
    win32::MessageBoxRecorder boxes;
    dde::DWORD instance = 0;
    dde::DdeInitialize(&instance, [](dde::UINT, dde::UINT, dde::HCONV, dde::HSZ, dde::HSZ,
                                     dde::HDDEDATA, dde::ULONG_PTR,
                                     dde::ULONG_PTR) -> dde::HDDEDATA { return 0; },
                       dde::APPCMD_CLIENTONLY, 0);
    auto name = [&](const std::string& text) {
        return dde::DdeCreateStringHandle(instance, text, dde::CP_WINANSI);
    };
    dde::HCONV conv = dde::DdeConnect(instance, name("VRN9Quillan"), name("WWW_OpenURL"), nullptr);
    int n = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < 1000; ++i, ++n) {
            dde::HSZ item = name("\"http://host/pub/file" + std::to_string(n) + ".zip\",,0,0");
            dde::DWORD result = 0;
            dde::HDDEDATA data = dde::DdeClientTransaction(nullptr, 0, conv, item, dde::CF_TEXT,
                                                           dde::XTYP_REQUEST, 3000, &result);
            dde::DdeFreeStringHandle(instance, item);
            if (!data) {
                state.SkipWithError("a URL was refused");
                return;
            }
            dde::DdeFreeDataHandle(data);
            while (PendingDropBoxEntry != 0) {
                client->EvTimer(1);
                app->PumpWaitingMessages();
            }
            // The entry is left live; the next append searches past it.
        }
        seconds += Seconds(Clock::now() - start);
    }
    state.counters["ms_per_url"] = seconds * 1000 / (1000.0 * double(state.iterations()));
    dde::DdeDisconnect(conv);
    dde::DdeUninitialize(instance);
    owl::SetFileDialogHook({});
    app.reset();
    std::filesystem::remove_all(folder);
}

BENCHMARK(DropBoxDownload200MiBBesideCurl)->Iterations(5)->UseRealTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(DropBoxIntakeOf1000Urls)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // A registry and a runtime folder of its own, never the user's.
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("quillan-bench-dropbox-" + std::to_string(getpid())))
                                .string();
    std::filesystem::create_directories(dir + "/run");
    std::filesystem::permissions(dir + "/run", std::filesystem::perms::owner_all);
    setenv("QUILLAN_REGISTRY", (dir + "/registry.db").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qt(argc, argv);
    RegisterFtpActionKinds();
    RegisterActionKind<ftptest::TDirectConnect>(1);
    RegisterActionKind<ftptest::TNoDisconnect>(2);

    server = std::make_unique<nettest::LighttpdServer>();
    const std::string why = server->Start();
    if (!why.empty()) {
        std::fprintf(stderr, "no web server: %s\n", why.c_str());
        return 1;
    }
    nettest::MakeFile(server->Root() + "/big.zip", kSize, 3);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server.reset();
    win32::RegistryClose();
    std::filesystem::remove_all(dir);
    return 0;
}
