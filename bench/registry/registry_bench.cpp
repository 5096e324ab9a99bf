/*
 * Times the registry layer over its SQLite store: one value read through an open key, one value
 * written, every value of 1,000 jobs loaded, the store's integrity check, and a whole open. main
 * points QUILLAN_REGISTRY at a fresh temporary folder before any bench runs, so every key lands in
 * that store. FillJobs writes the job tree once and later benches reuse it. The load and open
 * benches close the registry inside their loops, so reconnecting is timed with them.
 */
#include "platform/owl/regkey.h"
#include "platform/win32/registry/registry.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace win32;

namespace {

// 30000 values in all, the count LoadThousandJobs must read back.
constexpr int Jobs = 1000, ValuesPerJob = 30;

void ReadThroughOpenKey(benchmark::State& state) {
    owl::TRegKey key(HKEY_CLASSES_ROOT, "Bench\\Read");
    // Written once before timing; each pass only reads the 4-byte DWORD back.
    key.SetValue("ConnTimeOut", DWORD{300});
    for (auto _ : state) {
        DWORD v = 0, size = 4, type = 0;
        RegQueryValueEx(key, "ConnTimeOut", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(ReadThroughOpenKey)->Repetitions(5)->ReportAggregatesOnly(true);

void WriteOneValue(benchmark::State& state) {
    owl::TRegKey key(HKEY_CLASSES_ROOT, "Bench\\Write");
    DWORD n = 0;
    for (auto _ : state)
        key.SetValue("Counter", ++n);
}
BENCHMARK(WriteOneValue)->Repetitions(5)->ReportAggregatesOnly(true);

void FillJobs() {
    owl::TRegKey jobs(HKEY_CLASSES_ROOT, "Bench\\Jobs");
    // With all 1000 subkeys present, the store is reused rather than 30000 values written again.
    if (jobs.GetSubkeyCount() == Jobs)
        return;
    for (int j = 0; j < Jobs; ++j) {
        char name[16];
        // Job names are hexadecimal from 1: job 1000 becomes "3E8".
        std::snprintf(name, sizeof name, "%X", j + 1);
        owl::TRegKey job(jobs, name);
        for (int v = 0; v < ValuesPerJob; ++v) {
            // Values 0, 3, ..., 27 are text (10 of 30) and the rest DWORDs; the name list in
            // LoadThousandJobs follows the same rule so that every query hits.
            if (v % 3 == 0)
                job.SetValue("Text" + std::to_string(v), std::string("a job's text value"));
            else
                job.SetValue("Number" + std::to_string(v), DWORD(v));
        }
    }
}

// A program start with 1,000 jobs: open the Jobs key, enumerate it, open each
// job key and read each of its values by name; from a fresh connection.
void LoadThousandJobs(benchmark::State& state) {
    FillJobs();
    std::vector<std::string> valueNames;
    for (int v = 0; v < ValuesPerJob; ++v)
        valueNames.push_back((v % 3 == 0 ? "Text" : "Number") + std::to_string(v));
    for (auto _ : state) {
        RegistryClose();
        owl::TRegKey jobs(HKEY_CLASSES_ROOT, "Bench\\Jobs");
        int read = 0;
        std::vector<BYTE> data;
        for (int i = 0; i < static_cast<int>(jobs.GetSubkeyCount()); ++i) {
            std::string name;
            jobs.EnumKey(i, name);
            owl::TRegKey job(jobs, name);
            for (const auto& value : valueNames) {
                DWORD type;
                // Only successful reads count; anything short of 30000 skips the bench.
                read += job.QueryValue(value, &type, data) == ERROR_SUCCESS;
            }
        }
        if (read != Jobs * ValuesPerJob)
            state.SkipWithError("values missing");
    }
}
BENCHMARK(LoadThousandJobs)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Opening a store of 1,000 jobs: the open checks the whole file (every
// table against its indexes) before it takes it. The check alone, then the
// whole open.
void IntegrityCheckThousandJobs(benchmark::State& state) {
    FillJobs();
    RegistryClose();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(RegistryFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError("cannot open the store");
        sqlite3_close(db);
        return;
    }
    for (auto _ : state) {
        sqlite3_stmt* check = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
        // A healthy store yields a single row reading "ok"; anything else is reported as damage.
        const bool ok = sqlite3_step(check) == SQLITE_ROW &&
                        std::string(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) ==
                            "ok";
        sqlite3_finalize(check);
        if (!ok)
            state.SkipWithError("the store is not healthy");
    }
    sqlite3_close(db);
}
BENCHMARK(IntegrityCheckThousandJobs)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void OpenThousandJobStore(benchmark::State& state) {
    FillJobs();
    for (auto _ : state) {
        // Each pass closes and then reopens, so the timed open includes the integrity check.
        RegistryClose();
        std::string error;
        if (RegistryOpen(&error) != ERROR_SUCCESS)
            state.SkipWithError(error.c_str());
    }
}
BENCHMARK(OpenThousandJobStore)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    std::string dir = (std::filesystem::temp_directory_path() / "quillan-bench-XXXXXX").string();
    if (!mkdtemp(dir.data()))
        return 1;
    // Set before the library starts, so the very first registry access already uses the private
    // store.
    setenv("QUILLAN_REGISTRY", (dir + "/registry.db").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Closing before removal leaves no open handle on the file being deleted.
    RegistryClose();
    std::filesystem::remove_all(dir);
    return 0;
}
