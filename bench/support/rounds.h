// Interleaved rounds of Quillan's own path beside a peer program: wall time
// and CPU time of each run, the peer's counted from its rusage (wait4), ours
// from the process's own (every thread). Reported as the median with min and
// max of each, so one slow round neither hides nor makes a difference.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>

extern char** environ;

namespace benchsupport {

struct TSample {
    double WallMs = 0;
    double CpuMs = 0;
};

inline double CpuMs(const struct rusage& usage) {
    auto ms = [](const struct timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// CPU time of this process (every thread) so far.
inline double OwnCpuMs() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return CpuMs(usage);
}

// Runs work in this process; false when it failed.
inline bool TimeOwn(const std::function<bool()>& work, TSample& sample) {
    const double cpu = OwnCpuMs();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = work();
    sample.WallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    sample.CpuMs = OwnCpuMs() - cpu;
    return ok;
}

// Runs a program (argv[0] a full path) to its end; false unless it exits 0.
inline bool TimePeer(const std::vector<std::string>& argv, TSample& sample) {
    std::vector<char*> args;
    for (const std::string& word : argv)
        args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return false;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    sample.WallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    sample.CpuMs = CpuMs(usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline std::vector<std::string> Shell(const std::string& command) {
    return {"/bin/sh", "-c", command};
}

class TRounds {
public:
    void Add(const std::string& name, const TSample& sample) { Samples[name].push_back(sample); }

    // Counters <name>_ms, _ms_min, _ms_max, _cpu_ms (medians unless named),
    // and ours/peer ratios of the medians.
    void Report(benchmark::State& state, const std::string& ours, const std::string& peer) const {
        for (const auto& [name, samples] : Samples) {
            std::vector<double> wall, cpu;
            for (const TSample& s : samples) {
                wall.push_back(s.WallMs);
                cpu.push_back(s.CpuMs);
            }
            state.counters[name + "_ms"] = Median(wall);
            state.counters[name + "_ms_min"] = *std::min_element(wall.begin(), wall.end());
            state.counters[name + "_ms_max"] = *std::max_element(wall.begin(), wall.end());
            state.counters[name + "_cpu_ms"] = Median(cpu);
        }
        state.counters["wall_ratio"] = state.counters[ours + "_ms"] / state.counters[peer + "_ms"];
        state.counters["cpu_ratio"] =
            state.counters[ours + "_cpu_ms"] / state.counters[peer + "_cpu_ms"];
    }

private:
    static double Median(std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }

    std::map<std::string, std::vector<TSample>> Samples;
};

// The rounds of every pair; at least 10.
inline constexpr int Rounds = 10;

// Runs `Rounds` rounds of ours beside the peer, the order swapped each round;
// `prepare` runs before each (untimed). Reports through TRounds.
inline void Interleave(benchmark::State& state, const std::function<void()>& prepare,
                       const std::function<bool()>& ours, const std::vector<std::string>& peer) {
    TRounds rounds;
    for (auto _ : state) {
        for (int round = 0; round < Rounds; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                prepare();
                TSample sample;
                const bool oursNow = (round + turn) % 2 == 0;
                const bool ok = oursNow ? TimeOwn(ours, sample) : TimePeer(peer, sample);
                if (!ok) {
                    state.SkipWithError(oursNow ? "Quillan's run failed" : "the peer failed");
                    return;
                }
                rounds.Add(oursNow ? "quillan" : "peer", sample);
            }
        }
    }
    rounds.Report(state, "quillan", "peer");
}

}  // namespace benchsupport
