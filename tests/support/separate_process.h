#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace testenv {

// Ends the copy of the program that ran the checks: the copy reports nothing
// itself, so what failed goes to its standard error, which the test shows.
[[noreturn]] inline void ExitWithVerdict() {
    const ::testing::TestResult& result =
        *::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result.total_part_count(); ++i) {
        const ::testing::TestPartResult& part = result.GetTestPartResult(i);
        if (part.failed())
            std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?",
                         part.line_number(), part.message());
    }
    std::exit(result.Failed() ? 1 : 0);
}

// Runs the checks in a fresh copy of the test program and fails the test
// when any of them fails there. For tests that leave the process in a state
// no later test can run in (messaging shut down, a Qt application gone). The
// copy is started anew rather than forked, as the process has threads.
template <typename Checks>
void InSeparateProcess(Checks checks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            checks();
            ExitWithVerdict();
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace testenv
