/*
 * Times the bare schedule computation over 10,000 generated schedules at a fixed moment, and the
 * expansion of a 200-character macro template. Neither touches the registry. The macro benchmark
 * sets the job start time, user variable 1 and the file context once before its loop. Each pass
 * then expands a fresh copy of the template.
 */
#include "engine/macro.h"
#include "engine/next_run.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using bcl::TDate;
using bcl::TTime;

std::vector<TScheduleFields> MixedSchedules(int count) {
    std::vector<TScheduleFields> jobs;
    jobs.reserve(count);
    for (int i = 0; i < count; ++i) {
        TScheduleFields s;
        // Period cycles through 0 to 7, so each value appears 1,250 times in 10,000 schedules.
        s.Period = static_cast<short>(i % 8);
        s.Hour = static_cast<short>(i % 24);
        // Schedules of the PeriodEvery kind get minutes 5 to 124, the rest 0 to 59.
        s.Minute = static_cast<short>(s.Period == PeriodEvery ? 5 + i % 120 : i % 60);
        s.Date = static_cast<short>(1 + i % 31);
        s.Month = static_cast<short>(1 + i % 12);
        s.Year = 2027;
        s.DOW = static_cast<short>(1 + i % 7);
        s.FltStartHour = static_cast<short>(6 + i % 4);
        s.FltStopHour = static_cast<short>(17 + i % 5);
        s.FltDOW = (i % 3 == 0) ? 0x3E : 0x7F;  // weekdays only, or every day
        jobs.push_back(s);
    }
    return jobs;
}

// The start-up pass: every job of a large list, mixed kinds and filters.
void BM_ComputeNextRun10000Jobs(benchmark::State& state) {
    std::vector<TScheduleFields> jobs = MixedSchedules(10000);
    // now and last are fixed, so every pass computes the same 10,000 answers.
    TTime now(TDate(11, 12, 2026), 16, 20, 0);  // a Friday afternoon
    TTime last(TDate(1, 12, 2026), 8, 0, 0);
    for (auto _ : state) {
        for (const TScheduleFields& s : jobs) {
            TTime next = ComputeNextRunTime(s, now, last, last, 0, true);
            // DoNotOptimize keeps the result, so the call is not dropped.
            benchmark::DoNotOptimize(next);
        }
    }
}
BENCHMARK(BM_ComputeNextRun10000Jobs)->Unit(benchmark::kMillisecond);

// A 200-character template with ten codes.
void BM_ExpandMacros200Chars10Codes(benchmark::State& state) {
    InitMacroStatics();
    SetJobStartTime(TTime(TDate(7, 5, 1997), 14, 5, 9));
    SetUserVariable(1, "backup-set");
    SetMacroFileContext("/srv/ftp/incoming/", "report.txt");
    std::string templ =
        "/var/backups/$1/$Y/$m/$d/archive-$H$M-of-the-day-with-a-rather-long-name-part/"
        "$P/$F.$-1a-copy-number-one-for-the-nightly-rotation-$+2H-and-a-tail-padding"
        "-text-to-reach-two-hundred-characters-total-length-xyz";
    // Pads with 'x' or cuts the text to exactly 200 characters.
    templ.resize(200, 'x');
    for (auto _ : state) {
        // A fresh copy each pass, so every expansion starts from the template as written.
        std::string text = templ;
        ExpandMacros(text);
        benchmark::DoNotOptimize(text);
    }
}
// Five repetitions, with only their aggregates reported.
BENCHMARK(BM_ExpandMacros200Chars10Codes)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
