/*
 * Shared fixture for the windowless local kinds. SetUp registers the kinds and pins the time zone,
 * clock and job start time to Now. It also points logging at a temporary file with LogAll and
 * IgnoreErrors off, routes usage counts into Counters and blanks every user variable. TearDown
 * undoes the counter routing, the log file, the clock and the time zone. Tests read the log back
 * with Log() and single counts with Counter().
 */
#pragma once

#include "actions/frame/action_frame.h"
#include "actions/local/kinds.h"
#include "engine/macro.h"
#include "engine/settings.h"
#include "platform/bcl/time.h"
#include "platform/win32/msgbox.h"
#include "tests/engine/mainlink_fake.h"
#include "tests/support/test_env.h"
#include "tests/support/usage_counts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace localtest {

// 11 December 2026, 10:00:00 UTC.
constexpr std::time_t Now = 1796983200;

// The windowless kinds' surroundings: a log file, a recording main window,
// the usage counters and a fixed clock.
class SimpleKindTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterLocalActionKinds();
        bcl::SetTimeZone("UTC");
        // The clock and the job start time are both fixed at Now, so time-dependent output is the
        // same on every run.
        bcl::SetClock([] { return Now; });
        SetJobStartTime(bcl::TTime::FromUnix(Now));
        LogPath = testenv::TempPath("quillan.log");
        AppSettings().LogFilename.Set(LogPath);
        AppSettings().LogAll.Set(false);
        AppSettings().IgnoreErrors.Set(false);
        Counters.fill(0);
        testsupport::CountUsageInto(Counters);
        for (int n = 0; n < UserVariableCount; ++n)
            SetUserVariable(n, "");
    }
    void TearDown() override {
        SetUsageCounter(nullptr);
        AppSettings().LogFilename.Set("");
        bcl::SetClock(nullptr);
        bcl::SetTimeZone("");
    }

    // The counter of a kind's position (positions count from 1).
    std::uint16_t& Counter(int position) { return Counters[size_t(position - 1)]; }

    std::string Log() const {
        // Read in binary so line endings appear exactly as written. A log that was never created
        // reads as empty, which the tests take to mean nothing was logged.
        std::ifstream in(LogPath, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string LogPath;
    std::array<std::uint16_t, 31> Counters{};
    TRecordingMainLink Main;
    win32::MessageBoxRecorder Boxes;
};

}  // namespace localtest
