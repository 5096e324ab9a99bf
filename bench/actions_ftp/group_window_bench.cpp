// A job whose FTP group downloads one 500 MiB file from vsftpd on loopback
// into /dev/shm, beside curl fetching the same file from the same server, in
// interleaved rounds. The group keeps its one-second steps, reported apart.
#include "actions/ftp/download_file.h"
#include "actions/ftp/group.h"
#include "actions/ftp/kinds.h"
#include "bench/support/private_folder.h"
#include "bench/support/rounds.h"
#include "engine/action_type.h"
#include "engine/job.h"
#include "engine/job_host.h"
#include "engine/main_link.h"
#include "platform/owl/applicat.h"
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

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kSize = 500LL * 1024 * 1024;
constexpr double kMiB = 1024.0 * 1024.0;
const char* const kJobOut = "/dev/shm/quillan-bench-ftpjob.bin";
const char* const kCurlOut = "/dev/shm/quillan-bench-ftpjob-curl.bin";

std::unique_ptr<nettest::VsftpdServer> server;

using Clock = std::chrono::steady_clock;

using ftptest::TDirectConnect;
using ftptest::TNoDisconnect;

// Notes when the download child starts and when its last block shows.
class TTimingLink : public TMainWindowLink {
public:
    void SetStatusText(const std::string& text) override {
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

// One run: the transfer's wall seconds (-1 when it failed), the CPU seconds
// of the run, and (for the job) its seconds outside the transfer.
struct TTook {
    double Wall = -1;
    double Cpu = 0;
    double Fixed = 0;
};

TTook RunJob() {
    TTimingLink link;
    SetMainWindowLink(&link);
    std::filesystem::remove(kJobOut);
    TJob job(1);
    job.Description.Set("Benchmark");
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
    const double cpu = benchsupport::OwnCpuMs() / 1e3;
    const short result = job.Run(nullptr);
    TTook took;
    took.Cpu = benchsupport::OwnCpuMs() / 1e3 - cpu;
    const double jobSeconds = Seconds(Clock::now() - start);
    SetMainWindowLink(nullptr);
    std::error_code ec;
    if (result == 1 && std::filesystem::file_size(kJobOut, ec) == std::uint64_t(kSize)) {
        took.Wall = Seconds(link.LastBlock - link.ChildStart);
        took.Fixed = jobSeconds - took.Wall;
    }
    return took;
}

// curl in active mode as the group is, from its start to its end (login
// included), with its CPU from wait4.
TTook RunCurl() {
    std::filesystem::remove(kCurlOut);
    const std::string url = "ftp://" + std::string(nettest::VsftpdServer::kUser) + ":" +
                            nettest::VsftpdServer::kPassword +
                            "@127.0.0.1:" + std::to_string(server->Port()) + "/big.bin";
    std::vector<std::string> args = {"curl", "-s", "-S", "-P", "127.0.0.1", "-o", kCurlOut, url};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    TTook took;
    pid_t pid = -1;
    const auto start = Clock::now();
    if (::posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
        return took;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return took;
    const double wall = Seconds(Clock::now() - start);
    took.Cpu = benchsupport::CpuMs(usage) / 1e3;
    std::error_code ec;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
        std::filesystem::file_size(kCurlOut, ec) == std::uint64_t(kSize))
        took.Wall = wall;
    return took;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

constexpr int kRounds = 10;

// The job and curl take turns, the first of each round alternating; the
// medians of the rounds with their min and max. The job's transfer runs from
// the child's first line to its last block line; its login and one-second
// steps are fixed_s. curl's time includes its login (well under 10 ms here).
void FtpJobBesideCurl500MiB(benchmark::State& state) {
    std::vector<double> jobWall, jobCpu, fixed, curlWall, curlCpu;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                const bool curl = (round + turn) % 2 == 1;
                const TTook took = curl ? RunCurl() : RunJob();
                if (took.Wall <= 0) {
                    state.SkipWithError(curl ? "curl failed" : "the job failed");
                    return;
                }
                (curl ? curlWall : jobWall).push_back(took.Wall);
                (curl ? curlCpu : jobCpu).push_back(took.Cpu);
                if (!curl)
                    fixed.push_back(took.Fixed);
            }
        }
        state.SetIterationTime(Median(jobWall));
    }
    auto report = [&](const std::string& name, const std::vector<double>& values) {
        state.counters[name] = Median(values);
        state.counters[name + "_min"] = *std::min_element(values.begin(), values.end());
        state.counters[name + "_max"] = *std::max_element(values.begin(), values.end());
    };
    report("job_transfer_s", jobWall);
    report("curl_s", curlWall);
    state.counters["job_MiB_per_s"] = kSize / kMiB / Median(jobWall);
    state.counters["curl_MiB_per_s"] = kSize / kMiB / Median(curlWall);
    state.counters["job_vs_curl"] = Median(curlWall) / Median(jobWall);
    state.counters["job_cpu_s"] = Median(jobCpu);
    state.counters["curl_cpu_s"] = Median(curlCpu);
    state.counters["job_fixed_s"] = Median(fixed);
}

BENCHMARK(FtpJobBesideCurl500MiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The bench's own folder, removed at exit.
std::string dir;

}  // namespace

int main(int argc, char** argv) {
    dir = benchsupport::PrivateFolder("ftpjob");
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
    server.reset();
    std::filesystem::remove(kJobOut);
    std::filesystem::remove(kCurlOut);
    win32::RegistryClose();
    return 0;
}
