// A job whose FTP group downloads one 500 MiB file from vsftpd on loopback
// into /dev/shm, beside curl fetching the same file from the same server in
// the same run. The group keeps its one-second steps.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "actions/ftp/ftpkinds.h"
#include "actions/ftp/jafdndlg.h"
#include "actions/ftp/jafsdlg.h"
#include "bench/support/private_folder.h"
#include "engine/actiontype.h"
#include "engine/job.h"
#include "engine/jobhost.h"
#include "engine/mainlink.h"
#include "platform/owl/applicat.h"
#include "platform/win32/registry/registry.h"
#include "tests/actions/ftp/direct_connect.h"
#include "tests/netclient/test_servers.h"

namespace {

// 500 × 1024 × 1024 = 524,288,000 bytes. This is also the exact size each output file must reach
// to count as a success.
constexpr std::int64_t kSize = 500LL * 1024 * 1024;
constexpr double kMiB = 1024.0 * 1024.0;
// The outputs go to /dev/shm, which is memory-backed on Linux, so the transfer is not waiting on a
// disk.
const char* const kJobOut = "/dev/shm/quillan-bench-ftpjob.bin";
const char* const kCurlOut = "/dev/shm/quillan-bench-ftpjob-curl.bin";

// Shared by both benchmarks. main starts it and creates big.bin in its root before any benchmark
// runs.
std::unique_ptr<nettest::VsftpdServer> server;

using Clock = std::chrono::steady_clock;

using ftptest::TDirectConnect;
using ftptest::TNoDisconnect;

// Notes when the download child starts and when its last block shows.
class TTimingLink : public TMainWindowLink {
public:
    void SetStatusText(const std::string& text) override {
        // rfind(prefix, 0) == 0 tests for a prefix. ChildStart is set by the child's first status
        // line. LastBlock is overwritten by every progress line that contains " bytes (", so after
        // the run it holds the last block's time.
        if (text.rfind("FTP Download '", 0) == 0)
            ChildStart = Clock::now();
        else if (text.rfind("FTP Download [", 0) == 0 && text.find(" bytes (") != std::string::npos)
            LastBlock = Clock::now();
    }
    void SetProgress(int) override {}
    void SetErrorBarText(const std::string&) override {}
    void UpdateTrayIcon(int, int, const std::optional<std::string>&) override {}

    Clock::time_point ChildStart;
    Clock::time_point LastBlock;
};

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void FtpJobDownload500MiB(benchmark::State& state) {
    TTimingLink link;
    // Installed so the job's status lines reach this local link. It is cleared after the loop,
    // before the link goes out of scope.
    SetMainWindowLink(&link);
    double childSeconds = 0, jobSeconds = 0;
    for (auto _ : state) {
        std::filesystem::remove(kJobOut);
        TJob job(1);
        job.Description.Set("Benchmark");
        // The job is rebuilt on each pass: a group holding the server's address and login, and one
        // download child keyed under the group's path.
        auto groupAction = CreateJobAction(15, job.KeyPath(), 1);
        auto& group = dynamic_cast<TJobAction_FTPSuper&>(*groupAction);
        group.Hostname = "127.0.0.1";
        group.Username = nettest::VsftpdServer::kUser;
        group.Password = nettest::VsftpdServer::kPassword;
        group.Port = short(server->Port());
        auto childAction = CreateJobAction(17, group.KeyPath(job.KeyPath()), 2);
        auto& child = dynamic_cast<TJobAction_FTPDownloadFile&>(*childAction);
        child.FromFilename = "big.bin";
        child.ToFilename = kJobOut;
        group.AddChild(std::move(childAction));
        job.Actions.push_back(std::move(groupAction));

        const auto start = Clock::now();
        const short result = job.Run(nullptr);
        jobSeconds += Seconds(Clock::now() - start);
        // The child's span leaves out the group's login and one-second steps, which only
        // jobSeconds, timing the whole Run, includes.
        childSeconds += Seconds(link.LastBlock - link.ChildStart);
        std::error_code ec;
        // Success needs result 1 and an exact size. The error_code form of file_size does not
        // throw: for a missing file it returns an error value that cannot match kSize.
        if (result != 1 || std::filesystem::file_size(kJobOut, ec) != std::uint64_t(kSize)) {
            state.SkipWithError("the job failed");
            break;
        }
    }
    SetMainWindowLink(nullptr);
    const double runs = double(state.iterations());
    // For example, three runs whose child spans total 6 s give 500 × 3 / 6 = 250 MiB/s.
    state.counters["child_MiB_per_s"] = kSize / kMiB * runs / childSeconds;
    state.counters["job_seconds"] = jobSeconds / runs;
    state.SetBytesProcessed(state.iterations() * kSize);
}

// curl in active mode as the group is, with its own measure of the transfer.
void CurlDownload500MiB(benchmark::State& state) {
    const std::string command = "curl -s -S -P 127.0.0.1 -w '%{speed_download}' -o " +
                                std::string(kCurlOut) + " ftp://" + nettest::VsftpdServer::kUser +
                                ":" + nettest::VsftpdServer::kPassword +
                                "@127.0.0.1:" + std::to_string(server->Port()) + "/big.bin";
    double speedSum = 0, wallSeconds = 0;
    for (auto _ : state) {
        std::filesystem::remove(kCurlOut);
        const auto start = Clock::now();
        FILE* pipe = ::popen(command.c_str(), "r");
        double speed = 0;
        const bool read = pipe && std::fscanf(pipe, "%lf", &speed) == 1;
        // pclose returns curl's exit status. Anything other than 0 counts as a failure.
        const int status = pipe ? ::pclose(pipe) : -1;
        wallSeconds += Seconds(Clock::now() - start);
        std::error_code ec;
        if (!read || status != 0 ||
            std::filesystem::file_size(kCurlOut, ec) != std::uint64_t(kSize)) {
            state.SkipWithError("curl failed");
            break;
        }
        speedSum += speed;
    }
    const double runs = double(state.iterations());
    // The mean of curl's own bytes-per-second figures, converted to MiB/s.
    state.counters["curl_MiB_per_s"] = speedSum / runs / kMiB;
    state.counters["wall_seconds"] = wallSeconds / runs;
    state.SetBytesProcessed(state.iterations() * kSize);
}

// curl is registered first, so it runs first. Both run exactly 3 iterations timed in real time.
BENCHMARK(CurlDownload500MiB)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FtpJobDownload500MiB)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// The bench's own folder, removed at exit.
std::string dir;

}  // namespace

int main(int argc, char** argv) {
    dir = benchsupport::PrivateFolder("ftpjob");
    // The offscreen platform lets the Qt application start without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qt(argc, argv);
    owl::TApplication app("quillan-bench");
    RegisterFtpActionKinds();
    RegisterActionKind<TDirectConnect>(1);
    RegisterActionKind<TNoDisconnect>(2);

    server = std::make_unique<nettest::VsftpdServer>();
    const std::string why = server->Start();
    if (!why.empty()) {
        std::fprintf(stderr, "no FTP server: %s\n", why.c_str());
        return 1;
    }
    nettest::MakeFile(server->Root() + "/big.bin", kSize, 3);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The server is stopped before the output files are removed and the registry is closed.
    server.reset();
    std::filesystem::remove(kJobOut);
    std::filesystem::remove(kCurlOut);
    win32::RegistryClose();
    return 0;
}
