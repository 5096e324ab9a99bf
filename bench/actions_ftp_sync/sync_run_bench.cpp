// A job whose FTP group synchronises a remote folder of 2,000 files of 4 KiB
// with a local one, beside lftp's mirror of the same folder from the same
// vsftpd in the same run (one stream, active data connections both), in
// interleaved rounds compared by their medians (with min and max). Both are
// timed after their login; the group's one-second steps and login lie
// outside the sync child's time and are reported apart (fixed_s). CPU is
// counted for both: this process's own for the job (whose status texts go
// to a real status bar, as in the program), lftp's through wait4.
#include "actions/ftp/group.h"
#include "actions/ftp/kinds.h"
#include "actions/ftp/sync.h"
#include "bench/support/private_folder.h"
#include "bench/support/rounds.h"
#include "engine/action_type.h"
#include "engine/job.h"
#include "engine/job_host.h"
#include "engine/main_link.h"
#include "platform/owl/applicat.h"
#include "platform/owl/gadgets.h"
#include "platform/owl/window.h"
#include "platform/win32/registry/registry.h"
#include "tests/actions/ftp/direct_connect.h"
#include "tests/netclient/test_servers.h"

#include <QApplication>
#include <QWidget>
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

#include <pwd.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ftptest::TDirectConnect;
using ftptest::TNoDisconnect;

constexpr int kFiles = 2000;
constexpr int kFileSize = 4096;

std::unique_ptr<nettest::VsftpdServer> server;
std::string work;  // the local folders live here

// The program's status line: a shown window with a status bar.
owl::TWindow* statusWindow = nullptr;
owl::TStatusBar* statusBar = nullptr;

// When the sync child starts and when it reports success; every text also
// goes to the status bar, as the main window's link hands it on.
class TTimingLink : public TMainWindowLink {
public:
    void SetStatusText(const std::string& text) override {
        if (statusBar)
            statusBar->SetText(text);
        if (text.rfind("FTP Synchronize Directory '", 0) == 0) {
            ChildStart = Clock::now();
            InChild = true;
        } else if (InChild && text == "Successful...") {
            ChildEnd = Clock::now();
            InChild = false;
        }
    }
    void SetProgress(int) override {}
    void SetErrorBarText(const std::string&) override {}
    void UpdateTrayIcon(int, int, const std::optional<std::string>&) override {}

    bool InChild = false;
    Clock::time_point ChildStart;
    Clock::time_point ChildEnd;
};

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// What one run took: its wall seconds (-1 when it failed) and CPU seconds.
struct TTook {
    double Wall = -1;
    double Cpu = 0;
};

void HandOver(const std::string& path) {
    if (passwd* user = ::getpwnam(nettest::VsftpdServer::kUser))
        if (::chown(path.c_str(), user->pw_uid, user->pw_gid) != 0)
            std::perror(path.c_str());
}

void FreshFolder(const std::string& path, bool forServer) {
    fs::remove_all(path);
    fs::create_directories(path);
    if (forServer)
        HandOver(path);
}

void Fill(const std::string& folder, bool forServer) {
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = folder + "/file " + std::to_string(i) + ".bin";
        nettest::MakeFile(path, kFileSize, std::uint64_t(i + 1));
        if (forServer)
            HandOver(path);
    }
}

std::size_t CountFiles(const std::string& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

// One job run of a sync child: the child's own seconds and the CPU of the
// whole job (its fixed steps are a few commands and idle waits).
TTook RunSync(const std::string& remote, const std::string& local, unsigned short type,
              double& jobSeconds) {
    TTimingLink link;
    SetMainWindowLink(&link);
    TJob job(1);
    job.Description.Set("Benchmark");
    auto groupAction = CreateJobAction(15, job.KeyPath(), 1);
    auto& group = dynamic_cast<TJobAction_FTPSuper&>(*groupAction);
    group.Hostname = "127.0.0.1";
    group.Username = nettest::VsftpdServer::kUser;
    group.Password = nettest::VsftpdServer::kPassword;
    group.Port = short(server->Port());
    auto childAction = CreateJobAction(23, group.KeyPath(job.KeyPath()), 2);
    auto& sync = dynamic_cast<TJobAction_FTPSyncDir&>(*childAction);
    sync.RemoteDirname = remote;
    sync.LocalDirname = local;
    sync.SyncType = type;
    group.AddChild(std::move(childAction));
    job.Actions.push_back(std::move(groupAction));
    const auto start = Clock::now();
    const double cpuStart = benchsupport::OwnCpuMs() / 1e3;
    const short result = job.Run(nullptr);
    TTook took;
    took.Cpu = benchsupport::OwnCpuMs() / 1e3 - cpuStart;
    jobSeconds += Seconds(Clock::now() - start);
    SetMainWindowLink(nullptr);
    if (result == 1)
        took.Wall = Seconds(link.ChildEnd - link.ChildStart);
    return took;
}

// lftp's mirror alone: it logs in first (NOOP), and the mirror is timed
// between two stamps taken in the same session, so the login stays out of
// lftp's time as it stays out of the sync child's. Backups are off: a file
// that is there already would be kept aside first.
TTook RunLftp(const std::string& mirror) {
    const std::string script =
        "set ftp:passive-mode off; set xfer:make-backup off\n"
        "open -u " + std::string(nettest::VsftpdServer::kUser) + "," +
        nettest::VsftpdServer::kPassword + " -p " + std::to_string(server->Port()) +
        " 127.0.0.1\nquote NOOP\n!date +%s.%N\n" + mirror + "\n!date +%s.%N\n";
    int out[2];
    TTook took;
    if (::pipe(out) != 0)
        return took;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string lftp = "lftp", dashC = "-c";
    char* argv[] = {lftp.data(), dashC.data(), const_cast<char*>(script.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, "lftp", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::vector<double> stamps;
    if (FILE* pipe = ::fdopen(out[0], "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, pipe)) {
            char* end = nullptr;
            const double stamp = std::strtod(line, &end);
            if (end != line && (*end == '\n' || *end == '\0'))
                stamps.push_back(stamp);
        }
        std::fclose(pipe);
    } else {
        ::close(out[0]);
    }
    if (spawned != 0)
        return took;
    // lftp's CPU and that of what it starts (the two date stamps, a few ms).
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return took;
    took.Cpu = benchsupport::CpuMs(usage) / 1e3;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && stamps.size() == 2)
        took.Wall = stamps[1] - stamps[0];
    return took;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// How many rounds each comparison runs; a round runs both clients once, in
// turns that alternate from round to round so that neither always goes first.
constexpr int kRounds = 11;

// One comparison: `prepare(lftp)` readies a client's folder (untimed),
// `run(lftp, jobSeconds)` does its run and gives its seconds (-1 when it
// failed), and `filled(lftp)` names the folder that must hold every file
// afterwards. Reports the medians of each client and their ratio.
template <class Prepare, class Run, class Filled>
void Compare(benchmark::State& state, Prepare prepare, Run run, Filled filled) {
    std::vector<double> ours, theirs, jobs, fixed, ourCpu, theirCpu;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                const bool lftp = (round + turn) % 2 == 1;
                prepare(lftp);
                double jobSeconds = 0;
                const TTook took = run(lftp, jobSeconds);
                if (took.Wall < 0 || CountFiles(filled(lftp)) != kFiles) {
                    state.SkipWithError(lftp ? "lftp's run failed" : "the sync failed");
                    return;
                }
                (lftp ? theirs : ours).push_back(took.Wall);
                (lftp ? theirCpu : ourCpu).push_back(took.Cpu);
                if (!lftp) {
                    jobs.push_back(jobSeconds);
                    fixed.push_back(jobSeconds - took.Wall);
                }
            }
        }
        state.SetIterationTime(Median(ours));
    }
    state.counters["sync_cpu_ms_per_file"] = Median(ourCpu) * 1000 / kFiles;
    state.counters["lftp_cpu_ms_per_file"] = Median(theirCpu) * 1000 / kFiles;
    state.counters["sync_cpu_min_s"] = *std::min_element(ourCpu.begin(), ourCpu.end());
    state.counters["sync_cpu_max_s"] = *std::max_element(ourCpu.begin(), ourCpu.end());
    state.counters["lftp_cpu_min_s"] = *std::min_element(theirCpu.begin(), theirCpu.end());
    state.counters["lftp_cpu_max_s"] = *std::max_element(theirCpu.begin(), theirCpu.end());
    state.counters["cpu_ratio"] = Median(ourCpu) / Median(theirCpu);
    state.counters["fixed_s"] = Median(fixed);
    const double sync = Median(ours);
    const double lftp = Median(theirs);
    state.counters["sync_s"] = sync;
    state.counters["lftp_s"] = lftp;
    state.counters["ratio"] = sync / lftp;
    // The same from each round's own pair, which a drifting load moves less.
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size(); ++i)
        ratios.push_back(ours[i] / theirs[i]);
    state.counters["round_ratio"] = Median(ratios);
    state.counters["sync_ms_per_file"] = sync * 1000 / kFiles;
    state.counters["sync_min_s"] = *std::min_element(ours.begin(), ours.end());
    state.counters["sync_max_s"] = *std::max_element(ours.begin(), ours.end());
    state.counters["lftp_min_s"] = *std::min_element(theirs.begin(), theirs.end());
    state.counters["lftp_max_s"] = *std::max_element(theirs.begin(), theirs.end());
    state.counters["job_s"] = Median(jobs);
}

std::string DownFolder(bool lftp) {
    return work + (lftp ? "/lftp-down" : "/sync-down");
}

TTook Download(bool lftp, unsigned short type, double& jobSeconds) {
    return lftp ? RunLftp("mirror tree " + DownFolder(lftp))
                : RunSync("tree", DownFolder(lftp), type, jobSeconds);
}

void Download2000(benchmark::State& state) {
    Compare(
        state, [](bool lftp) { FreshFolder(DownFolder(lftp), false); },
        [](bool lftp, double& jobSeconds) { return Download(lftp, 0x02, jobSeconds); },
        DownFolder);
}

// The second run: everything is there already.
void NothingToDo2000(benchmark::State& state) {
    for (const bool lftp : {false, true}) {
        FreshFolder(DownFolder(lftp), false);
        double unused = 0;
        if (Download(lftp, 0x02, unused).Wall < 0) {
            state.SkipWithError("the first download failed");
            return;
        }
    }
    Compare(
        state, [](bool) {},
        [](bool lftp, double& jobSeconds) { return Download(lftp, 0x0A, jobSeconds); },
        DownFolder);
}

std::string UpName(bool lftp) {
    return lftp ? "up-lftp" : "up-sync";
}

std::string UpFolder(bool lftp) {
    return server->Root() + "/" + UpName(lftp);
}

void Upload2000(benchmark::State& state) {
    const std::string source = work + "/upload-source";
    Compare(
        state, [](bool lftp) { FreshFolder(UpFolder(lftp), true); },
        [&](bool lftp, double& jobSeconds) {
            return lftp ? RunLftp("mirror -R " + source + " " + UpName(lftp))
                        : RunSync(UpName(lftp), source, 0x01, jobSeconds);
        },
        UpFolder);
}

// Each benchmark is one comparison of medians of interleaved rounds; its
// time is the sync child's median.
BENCHMARK(Download2000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(NothingToDo2000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Upload2000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    work = benchsupport::PrivateFolder("ftpsync");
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
    FreshFolder(server->Root() + "/tree", true);
    Fill(server->Root() + "/tree", true);
    FreshFolder(work + "/upload-source", false);
    Fill(work + "/upload-source", false);

    owl::TWindow window(nullptr, "Quillan");
    statusBar = new owl::TStatusBar(&window);
    if (!window.Create()) {
        std::fprintf(stderr, "no status window\n");
        return 1;
    }
    window.GetWidget()->show();
    statusWindow = &window;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    statusBar = nullptr;
    statusWindow = nullptr;
    server.reset();
    win32::RegistryClose();
    return 0;
}
