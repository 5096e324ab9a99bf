// Compressing and extracting about 200 MB of mixed text and binary files
// (2,000 files), beside zip, unzip and tar with gzip at the same levels, in
// the same run. Run with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true and compare the medians.
#include "platform/archive/archive.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

void Shell(benchmark::State& state, const std::string& command) {
    if (std::system(command.c_str()) != 0)
        state.SkipWithError(("failed: " + command).c_str());
}

std::unique_ptr<al::ALArchive> MakeArchive(int mode, const fs::path& path) {
    if (mode == 1)
        return std::make_unique<al::ALPkArchive>(path.string());
    return std::make_unique<al::ALGlArchive>(path.string());
}

void Compress(benchmark::State& state, int mode, const fs::path& archive) {
    auto target = MakeArchive(mode, archive);
    al::ALEntryList list(nullptr, mode == 1 ? al::PkTools(6, 15, 8) : al::GlTools(4));
    list.AddWildCardFiles((Work() / "in").string() + "/*.*", 0);
    if (target->Create(list) <= 0)
        state.SkipWithError(target->mStatus.GetStatusDetail().c_str());
}

void Extract(benchmark::State& state, int mode, const fs::path& archive, const fs::path& out) {
    auto source = MakeArchive(mode, archive);
    al::ALEntryList list(nullptr, al::PkTools(6, 15, 8));
    if (source->ReadDirectory(list) < 0) {
        state.SkipWithError(source->mStatus.GetStatusDetail().c_str());
        return;
    }
    for (al::ALEntry* entry = list.GetFirstEntry(); entry; entry = entry->GetNextEntry())
        entry->mpStorageObject->mName = al::ALName(out.string() + "/") + entry->GetArchiveName();
    list.SetMarkState("", 1);
    if (source->Extract(list) <= 0)
        state.SkipWithError(source->mStatus.GetStatusDetail().c_str());
}

void BM_CompressZip_Quillan(benchmark::State& state) {
    Work();
    for (auto _ : state) {
        fs::remove(Work() / "q.zip");
        Compress(state, 1, Work() / "q.zip");
    }
}

void BM_CompressZip_Zip(benchmark::State& state) {
    Work();
    for (auto _ : state) {
        fs::remove(Work() / "z.zip");
        Shell(state,
              "cd " + Quoted(Work() / "in") + " && zip -q -6 " + Quoted(Work() / "z.zip") + " *");
    }
}

void BM_CompressTgz_Quillan(benchmark::State& state) {
    Work();
    for (auto _ : state)
        Compress(state, 2, Work() / "q.tgz");
}

void BM_CompressTgz_Tar(benchmark::State& state) {
    Work();
    for (auto _ : state)
        Shell(state, "cd " + Quoted(Work() / "in") + " && tar -cf - * | gzip -4 > " +
                         Quoted(Work() / "t.tgz"));
}

// Extraction reads what zip wrote, so both sides read the same archive.
void PrepareZip() {
    static const bool made = [] {
        return std::system(("cd " + Quoted(Work() / "in") + " && zip -q -6 " +
                            Quoted(Work() / "ref.zip") + " *")
                               .c_str()) == 0;
    }();
    (void)made;
}

void BM_ExtractZip_Quillan(benchmark::State& state) {
    PrepareZip();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(Work() / "qout");
        fs::create_directories(Work() / "qout");
        state.ResumeTiming();
        Extract(state, 1, Work() / "ref.zip", Work() / "qout");
    }
}

void BM_ExtractZip_Unzip(benchmark::State& state) {
    PrepareZip();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(Work() / "uout");
        fs::create_directories(Work() / "uout");
        state.ResumeTiming();
        Shell(state,
              "unzip -q -o " + Quoted(Work() / "ref.zip") + " -d " + Quoted(Work() / "uout"));
    }
}

}  // namespace

BENCHMARK(BM_CompressZip_Quillan)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CompressZip_Zip)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ExtractZip_Quillan)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ExtractZip_Unzip)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CompressTgz_Quillan)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CompressTgz_Tar)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
