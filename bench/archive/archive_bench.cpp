// Compress File and Decompress File as a job runs them (the action's
// Execute, its status dialog included) on about 200 MB of mixed text and
// binary files (2,000 files), beside zip, unzip and tar with gzip at the same
// levels: interleaved rounds, medians with min and max, the peers' CPU taken
// from their rusage. The status dialog's one-second wait before the work is
// a fixed step of the action; it is left out (set to 0) and reported apart.
//   ExtractZipLeadIn: the time from the start until the first file is made in
//   the destination (seen by inotify), beside unzip's own, with that wait
//   still left out: what a user waits for beyond it before the work starts.
#include "actions/local/archive.h"
#include "actions/local/archive_window.h"
#include "actions/local/kinds.h"
#include "bench/support/private_folder.h"
#include "bench/support/rounds.h"
#include "engine/action_type.h"
#include "engine/job.h"
#include "platform/owl/applicat.h"
#include "platform/win32/registry/registry.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int FileCount = 2000;
constexpr size_t AverageSize = 100 * 1024;

// A folder that goes with the object. Held in a function's static, it is
// removed when the program ends, by the object that owns the path (a handler
// registered while the static was being made would run after its path was
// gone).
struct TTempFolder {
    fs::path Path;
    ~TTempFolder() {
        std::error_code ec;
        fs::remove_all(Path, ec);
    }
};

// The work folder: the files under "in", everything else beside them;
// removed when the program ends.
const fs::path& Work() {
    static const TTempFolder work{[] {
        fs::path path =
            fs::temp_directory_path() / ("quillan-archive-bench-" + std::to_string(getpid()));
        fs::create_directories(path / "in");
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        auto next = [&state] {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return state;
        };
        static const char* const words[] = {"schedule", "job",  "action", "archive", "the",
                                            "of",       "run",  "every",  "hour",    "file",
                                            "status",   "done", "error",  "mail",    "server"};
        for (int n = 0; n < FileCount; ++n) {
            const size_t size = AverageSize / 2 + next() % AverageSize;
            std::string data;
            data.reserve(size + 16);
            if (n % 2 == 0) {  // text
                while (data.size() < size) {
                    data += words[next() % 15];
                    data += next() % 12 == 0 ? '\n' : ' ';
                }
            } else {  // binary: random runs between compressible stretches
                while (data.size() < size) {
                    const std::uint64_t value = next();
                    if (value % 4 == 0)
                        data.append(64, char(value >> 8));
                    else
                        data.append(reinterpret_cast<const char*>(&value), 8);
                }
            }
            data.resize(size);
            std::ofstream(path / "in" / ("file" + std::to_string(n) + (n % 2 ? ".bin" : ".txt")),
                          std::ios::binary)
                << data;
        }
        return path;
    }()};
    return work.Path;
}

std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// Runs one archive action through its Execute; true when it succeeded.
bool ExecuteAction(short type, const fs::path& source, const fs::path& destination, short mode) {
    TJob job(1);
    auto action = CreateJobAction(type, job.KeyPath(), 0x40);
    auto* archive = dynamic_cast<TArchiveAction*>(action.get());
    archive->Source = source.string();
    archive->Destination = destination.string();
    archive->Mode = mode;
    return action->Execute(nullptr) == 1;
}

void Report(benchmark::State& state) {
    state.counters["fixed_first_tick_ms_left_out"] = 1000;
}

// Compresses every file of "in" into `ours`, beside `peer` (a shell command
// run in "in", whose "@" stands for the path of `theirs`).
void Compress(benchmark::State& state, short mode, const std::string& ours,
              const std::string& theirs, const std::string& peer) {
    const fs::path in = Work() / "in";
    // Deflating in blocks must not cost the archive's size: each round's
    // archives are measured before the next round removes them.
    std::uintmax_t oursSize = 0;
    std::uintmax_t theirsSize = 0;
    auto NoteSizes = [&] {
        std::error_code error;
        if (fs::exists(Work() / ours, error))
            oursSize = fs::file_size(Work() / ours, error);
        if (fs::exists(Work() / theirs, error))
            theirsSize = fs::file_size(Work() / theirs, error);
    };
    std::string command = peer;
    command.replace(command.find('@'), 1, Quoted(Work() / theirs));
    benchsupport::Interleave(
        state,
        [&] {
            NoteSizes();
            fs::remove(Work() / ours);
            fs::remove(Work() / theirs);
        },
        [&] { return ExecuteAction(13, in / "*.*", Work() / ours, mode); },
        benchsupport::Shell("cd " + Quoted(in) + " && " + command));
    NoteSizes();
    state.counters["quillan_bytes"] = double(oursSize);
    state.counters["peer_bytes"] = double(theirsSize);
    Report(state);
}

void CompressZip(benchmark::State& state) {
    Compress(state, 1, "q.zip", "z.zip", "zip -q -6 @ *");
}

void CompressTgz(benchmark::State& state) {
    Compress(state, 2, "q.tgz", "t.tgz", "tar -cf - * | gzip -4 > @");
}

// The moment something is first made or written in a folder, seen from a
// thread of its own while the work runs; bounded, so a run that never writes
// ends the watch.
class TFirstChange {
public:
    explicit TFirstChange(const fs::path& folder) : Fd(inotify_init1(IN_CLOEXEC)) {
        if (Fd >= 0)
            inotify_add_watch(Fd, folder.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO);
        Watcher = std::thread([this] {
            pollfd watch{Fd, POLLIN, 0};
            if (Fd >= 0 && poll(&watch, 1, 120000) == 1)
                Seen = std::chrono::steady_clock::now();
        });
    }
    ~TFirstChange() {
        if (Watcher.joinable())
            Watcher.join();
        if (Fd >= 0)
            close(Fd);
    }
    // Milliseconds from `start` to the first change; negative when none came.
    double MsAfter(std::chrono::steady_clock::time_point start) {
        Watcher.join();
        if (Seen == std::chrono::steady_clock::time_point{})
            return -1;
        return std::chrono::duration<double, std::milli>(Seen - start).count();
    }

private:
    int Fd;
    std::chrono::steady_clock::time_point Seen{};
    std::thread Watcher;
};

const fs::path& ReferenceZip() {
    static const fs::path archive = [] {
        const fs::path path = Work() / "ref.zip";
        if (!fs::exists(path))
            (void)std::system(
                ("cd " + Quoted(Work() / "in") + " && zip -q -6 " + Quoted(path) + " *").c_str());
        return path;
    }();
    return archive;
}

// Both sides read the archive zip wrote, into empty folders.
void ExtractZip(benchmark::State& state) {
    const fs::path archive = ReferenceZip();
    if (!fs::exists(archive)) {
        state.SkipWithError("zip failed");
        return;
    }
    benchsupport::Interleave(
        state,
        [] {
            for (const char* out : {"qout", "uout"}) {
                fs::remove_all(Work() / out);
                fs::create_directories(Work() / out);
            }
        },
        [&] { return ExecuteAction(14, archive, Work() / "qout/", 1); },
        {"/usr/bin/unzip", "-q", "-o", archive.string(), "-d", (Work() / "uout").string()});
    Report(state);
}

// The lead-in of Decompress File beside unzip's, on the archive zip wrote,
// into empty folders: interleaved rounds, medians with min and max.
void ExtractZipLeadIn(benchmark::State& state) {
    const fs::path archive = ReferenceZip();
    if (!fs::exists(archive)) {
        state.SkipWithError("zip failed");
        return;
    }
    benchsupport::TRounds rounds;
    for (auto _ : state) {
        for (int round = 0; round < benchsupport::Rounds; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                const bool ours = (round + turn) % 2 == 0;
                const fs::path out = Work() / (ours ? "qout" : "uout");
                fs::remove_all(out);
                fs::create_directories(out);
                TFirstChange change(out);
                const auto start = std::chrono::steady_clock::now();
                bool ok;
                if (ours) {
                    ok = ExecuteAction(14, archive, out.string() + "/", 1);
                } else {
                    const std::string a = archive.string(), d = out.string();
                    char* argv[] = {const_cast<char*>("/usr/bin/unzip"), const_cast<char*>("-q"),
                                    const_cast<char*>("-o"), const_cast<char*>(a.c_str()),
                                    const_cast<char*>("-d"), const_cast<char*>(d.c_str()),
                                    nullptr};
                    pid_t pid = 0;
                    int status = 0;
                    ok = posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) == 0 &&
                         waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                         WEXITSTATUS(status) == 0;
                }
                benchsupport::TSample sample;
                sample.WallMs = change.MsAfter(start);
                if (!ok || sample.WallMs < 0) {
                    state.SkipWithError(ours ? "Quillan's run failed" : "unzip failed");
                    return;
                }
                rounds.Add(ours ? "quillan" : "peer", sample);
            }
        }
    }
    rounds.Report(state, "quillan", "peer");
    // A lead-in is a wait, not work: its CPU is not measured.
    for (const char* counter : {"cpu_ratio", "quillan_cpu_ms", "peer_cpu_ms"})
        state.counters.erase(counter);
    Report(state);
}

}  // namespace

BENCHMARK(CompressZip)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(CompressTgz)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(ExtractZip)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(ExtractZipLeadIn)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
    benchsupport::PrivateFolder("archive");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qt(argc, argv);
    owl::TApplication app("quillan-bench");
    RegisterLocalActionKinds();
    TArchiveActionDlg::FirstTickDelay = 0;
    Work();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    win32::RegistryClose();
    return 0;
}
