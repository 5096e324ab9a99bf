// A job whose FTP group synchronises a remote folder of 2,000 files of 4 KiB
// with a local one, beside lftp's mirror of the same folder from the same
// vsftpd in the same run (one stream, active data connections both). The
// group's one-second steps lie outside the sync child's time and are
// counted apart in job_seconds.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "actions/ftp/ftpkinds.h"
#include "actions/ftp/jafsddlg.h"
#include "actions/ftp/jafsdlg.h"
#include "engine/actiontype.h"
#include "engine/job.h"
#include "engine/jobhost.h"
#include "engine/mainlink.h"
#include "platform/owl/applicat.h"
#include "platform/win32/registry/registry.h"
#include "tests/actions/ftp/direct_connect.h"
#include "tests/netclient/test_servers.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ftptest::TDirectConnect;
using ftptest::TNoDisconnect;

// 2,000 files of 4,096 bytes each, 8,192,000 bytes in all. ms_per_file divides the total time by
// kFiles.
constexpr int kFiles = 2000;
constexpr int kFileSize = 4096;

std::unique_ptr<nettest::VsftpdServer> server;
// Also holds the private registry file. main removes the whole folder at exit.
std::string work;  // the local folders live here

// When the sync child starts and when it reports success.
class TTimingLink : public TMainWindowLink {
public:
    void SetStatusText(const std::string& text) override {
        // ChildEnd is taken only from the first "Successful..." after the child's start line,
        // because InChild is cleared there. Later lines with the same text leave it alone.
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

// Gives the path to the server's login user, so the server can write into and serve what is
// created here. A failed chown is printed but does not stop the bench. Nothing is done if the user
// is unknown.
void HandOver(const std::string& path) {
    if (passwd* user = ::getpwnam(nettest::VsftpdServer::kUser))
        if (::chown(path.c_str(), user->pw_uid, user->pw_gid) != 0)
            std::perror(path.c_str());
}

// Removing the folder and then creating it leaves it existing and empty whether or not it was
// there before.
void FreshFolder(const std::string& path, bool forServer) {
    fs::remove_all(path);
    fs::create_directories(path);
    if (forServer)
        HandOver(path);
}

void Fill(const std::string& folder, bool forServer) {
    for (int i = 0; i < kFiles; ++i) {
        // The names contain a blank, so both clients must handle file names with spaces. Each file
        // gets its own third argument, i + 1.
        const std::string path = folder + "/file " + std::to_string(i) + ".bin";
        nettest::MakeFile(path, kFileSize, std::uint64_t(i + 1));
        if (forServer)
            HandOver(path);
    }
}

std::size_t CountFiles(const std::string& folder) {
    std::size_t count = 0;
    // Only regular files count, so subfolders and anything else in the folder are ignored.
    for (const auto& entry : fs::directory_iterator(folder))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

// One job run of a sync child; the child's own seconds, or -1 when it failed.
double RunSync(const std::string& remote, const std::string& local, unsigned short type,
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
    // The sync child goes under the group's key. Its folders and sync type come from the caller.
    auto childAction = CreateJobAction(23, group.KeyPath(job.KeyPath()), 2);
    auto& sync = dynamic_cast<TJobAction_FTPSyncDir&>(*childAction);
    sync.RemoteDirname = remote;
    sync.LocalDirname = local;
    sync.SyncType = type;
    group.AddChild(std::move(childAction));
    job.Actions.push_back(std::move(groupAction));
    const auto start = Clock::now();
    const short result = job.Run(nullptr);
    jobSeconds += Seconds(Clock::now() - start);
    SetMainWindowLink(nullptr);
    // Only result 1 counts as success. Any other result yields -1, which Measure reports as a
    // failed run.
    return result == 1 ? Seconds(link.ChildEnd - link.ChildStart) : -1;
}

double RunLftp(const std::string& commands) {
    // Turning passive mode off matches the group's active data connections. The output is
    // discarded, and the measured time includes lftp's start-up and login.
    const std::string command =
        "lftp -u " + std::string(nettest::VsftpdServer::kUser) + "," +
        nettest::VsftpdServer::kPassword + " -p " + std::to_string(server->Port()) +
        " -e 'set ftp:passive-mode off; " + commands + "; quit' 127.0.0.1 >/dev/null 2>&1";
    const auto start = Clock::now();
    // Only an exit status of 0 counts as success. Anything else yields -1.
    const int status = std::system(command.c_str());
    return status == 0 ? Seconds(Clock::now() - start) : -1;
}

// One timed run per iteration: `fresh` (when not empty) is emptied first,
// `filled` must hold every file afterwards (when not empty). The sync
// child's job time, the group's steps included, is counted apart.
template <class Run>
void Measure(benchmark::State& state, const std::string& fresh, bool freshForServer,
             const std::string& filled, Run run) {
    double seconds = 0, jobSeconds = 0;
    for (auto _ : state) {
        // Emptying the folder happens with the timer paused, so only the transfer is measured.
        if (!fresh.empty()) {
            state.PauseTiming();
            FreshFolder(fresh, freshForServer);
            state.ResumeTiming();
        }
        const double took = run(jobSeconds);
        // A negative time or a wrong file count in `filled` stops the benchmark.
        if (took < 0 || (!filled.empty() && CountFiles(filled) != kFiles)) {
            state.SkipWithError("the run failed");
            break;
        }
        seconds += took;
    }
    const double runs = double(state.iterations());
    state.counters["seconds"] = seconds / runs;
    state.counters["ms_per_file"] = seconds * 1000 / runs / kFiles;
    // Only sync runs add job time, so lftp rows leave this counter out.
    if (jobSeconds > 0)
        state.counters["job_seconds"] = jobSeconds / runs;
}

// state.range(0): 0 the sync child, 1 lftp.
void Download2000(benchmark::State& state) {
    const bool lftp = state.range(0) == 1;
    const std::string local = work + (lftp ? "/lftp-down" : "/sync-down");
    // The local target is both emptied before each run and required to hold all 2,000 files
    // afterwards.
    Measure(state, local, false, local, [&](double& jobSeconds) {
        return lftp ? RunLftp("mirror tree " + local) : RunSync("tree", local, 0x02, jobSeconds);
    });
}

// The second run: everything is there already.
void NothingToDo2000(benchmark::State& state) {
    const bool lftp = state.range(0) == 1;
    const std::string local = work + (lftp ? "/lftp-down" : "/sync-down");
    // Nothing is emptied or counted here. The run relies on Download2000, registered earlier,
    // having already filled the same local folder for the same client.
    Measure(state, "", false, "", [&](double& jobSeconds) {
        return lftp ? RunLftp("mirror tree " + local) : RunSync("tree", local, 0x0A, jobSeconds);
    });
}

void Upload2000(benchmark::State& state) {
    const bool lftp = state.range(0) == 1;
    const std::string source = work + "/upload-source";
    const std::string remoteName = lftp ? "up-lftp" : "up-sync";
    // The remote folder is emptied and handed to the server's user before each run. Both clients
    // get the name relative to the login folder, while the file count reads the absolute path.
    const std::string remote = server->Root() + "/" + remoteName;
    Measure(state, remote, true, remote, [&](double& jobSeconds) {
        return lftp ? RunLftp("mirror -R " + source + " " + remoteName)
                    : RunSync(remoteName, source, 0x01, jobSeconds);
    });
}

// The two clients run one after the other, three times each; compare medians.
BENCHMARK(Download2000)->ArgName("lftp")->Arg(0)->Arg(1)->Iterations(1)->Repetitions(3)
    ->UseRealTime()->Unit(benchmark::kMillisecond);
// Registered after Download2000, so its folders already hold every file.
BENCHMARK(NothingToDo2000)->ArgName("lftp")->Arg(0)->Arg(1)->Iterations(1)->Repetitions(3)
    ->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Upload2000)->ArgName("lftp")->Arg(0)->Arg(1)->Iterations(1)->Repetitions(3)
    ->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The process id in the name keeps concurrent runs from sharing a folder.
    work = (fs::temp_directory_path() / ("quillan-bench-ftpsync-" + std::to_string(getpid())))
               .string();
    fs::create_directories(work);
    // A registry of its own, never the user's.
    setenv("QUILLAN_REGISTRY", (work + "/registry.db").c_str(), 1);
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
    // The remote tree is handed to the server's user, file by file. The upload source stays local
    // and is not handed over.
    FreshFolder(server->Root() + "/tree", true);
    Fill(server->Root() + "/tree", true);
    FreshFolder(work + "/upload-source", false);
    Fill(work + "/upload-source", false);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The server is stopped before the registry is closed and the work folder is removed.
    server.reset();
    win32::RegistryClose();
    fs::remove_all(work);
    return 0;
}
