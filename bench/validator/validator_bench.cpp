// The picture validator over texts as long as an edit takes, with pictures
// that give many ways through (case conversion that differs between
// alternatives) and with the time picture the job dialog uses.
#include "platform/owl/validate.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void MatchPicture(benchmark::State& state, const char* picture, char fill) {
    owl::TPXPictureValidator validator(picture, false);
    const std::string text(size_t(state.range(0)), fill);
    for (auto _ : state) {
        std::string copy = text;
        benchmark::DoNotOptimize(validator.Picture(copy, false));
    }
}
BENCHMARK_CAPTURE(MatchPicture, AnyCaseRepeated, "*{!,@}", 'a')
    ->Arg(18)
    ->Arg(255)
    ->Arg(4096)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(MatchPicture, NestedRepeats, "*{*{!,@},*&}", 'a')
    ->Arg(18)
    ->Arg(255)
    ->Unit(benchmark::kMicrosecond);

// Typing into the job dialog's time edit: every keystroke asks with fill.
void TypeTime(benchmark::State& state) {
    owl::TPXPictureValidator validator("##:[##]", true);
    for (auto _ : state) {
        std::string text;
        for (char c : std::string("0730")) {
            text += c;
            benchmark::DoNotOptimize(validator.IsValidInput(text, false));
        }
    }
}
BENCHMARK(TypeTime)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
