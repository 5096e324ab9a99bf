/*
 * Checks FormatClockTime and the Timer class. FormatClockTime writes a time of day into the
 * caller's buffer, following the profile read from QUILLAN_CLOCK_FORMAT. Each format test sets
 * that variable and then calls ResetClockFormat so the new profile is taken. The Timer instances
 * share one timer procedure, which the timer test drives by hand with chosen tick counts.
 */
#include "app/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct ClockCase {
    const char* Profile;
    int H, M, S;
    const char* Want;
};

class ClockFormat : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockFormat, FollowsTheProfile) {
    const ClockCase& c = GetParam();
    setenv("QUILLAN_CLOCK_FORMAT", c.Profile, 1);
    ResetClockFormat();
    char buf[20];
    ASSERT_NE(FormatClockTime(c.H, c.M, c.S, buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, c.Want);
}

// With iTime=0, hour 13 becomes "1 pm", hour 0 stays "0 am" and hour 12 reads "12 pm". iTLZero
// pads the hour to two digits and sTime sets the separator. Seconds of -1 drop the seconds field,
// and large values are printed as given.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClockFormat,
    ::testing::Values(
        ClockCase{"iTime=0;iTLZero=0;sTime=:;s1159=am;s2359=pm", 13, 5, 9, "1:05:09 pm"},
        ClockCase{"iTime=0;iTLZero=0;sTime=:;s1159=am;s2359=pm", 0, 5, 0, "0:05:00 am"},
        ClockCase{"iTime=0;iTLZero=0;sTime=:;s1159=am;s2359=pm", 12, 0, 0, "12:00:00 pm"},
        ClockCase{"iTime=1;iTLZero=1;sTime=:", 9, 5, 9, "09:05:09"},
        ClockCase{"iTime=1;iTLZero=0;sTime=.", 14, 7, 3, "14.07.03"},
        ClockCase{"iTime=1;iTLZero=0;sTime=:", 14, 7, -1, "14:07"},
        ClockCase{"iTime=1;iTLZero=1;sTime=:", 2147483647, 100, 7, "2147483647:100:07"}));

TEST(ClockFormat, BadArgumentsAndSmallBuffers) {
    setenv("QUILLAN_CLOCK_FORMAT", "iTime=0;iTLZero=0;sTime=:;s1159=am;s2359=pm", 1);
    ResetClockFormat();
    char buf[6];
    // A negative hour or minute, a null buffer or a zero size makes FormatClockTime return
    // nullptr.
    EXPECT_EQ(FormatClockTime(-1, 0, 0, buf, sizeof buf), nullptr);
    EXPECT_EQ(FormatClockTime(1, -1, 0, buf, sizeof buf), nullptr);
    EXPECT_EQ(FormatClockTime(1, 1, 0, nullptr, 5), nullptr);
    EXPECT_EQ(FormatClockTime(1, 1, 0, buf, 0), nullptr);
    // "1:05:09 pm" is cut to the five characters that fit in six bytes, followed by the
    // terminating zero.
    ASSERT_NE(FormatClockTime(13, 5, 9, buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "1:05:") << "cut to the buffer, last byte 0";
}

struct TCountingTimer : Timer {
    TCountingTimer(win32::DWORD interval, bool once, int& fired)
        : Timer(interval, once), Fired(fired) {}
    void Fire(win32::DWORD time) override {
        ++Fired;
        Timer::Fire(time);
    }
    // Fired is a reference so that the count outlives a one-shot timer that deletes itself.
    int& Fired;
};

TEST(Timers, SharedTimerLivesWithTheTimers) {
    int a = 0, b = 0, c = 0;
    EXPECT_FALSE(Timer::IsTimerProcInstalled());
    auto* first = new TCountingTimer(1000, false, a);
    // The shared timer procedure is installed together with the first timer.
    EXPECT_TRUE(Timer::IsTimerProcInstalled());
    new TCountingTimer(100, true, b);  // deletes itself after firing
    auto* off = new TCountingTimer(100, false, c);
    off->Enable(false);
    EXPECT_EQ(Timer::LiveCount(), 3);

    Timer::TheTimerProc(100000);  // start 0: both enabled ones are due at once
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(Timer::LiveCount(), 2) << "the one-shot timer is gone";
    // At 100999 only 999 ms have passed since the first fire, short of the 1000 ms interval; at
    // 101000 the timer fires again.
    Timer::TheTimerProc(100999);
    EXPECT_EQ(a, 1);
    Timer::TheTimerProc(101000);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(c, 0) << "a disabled timer never fires";
    EXPECT_TRUE(Timer::IsTimerProcInstalled()) << "but keeps the shared timer alive";
    delete first;
    delete off;
    // Deleting the last remaining timers removes the shared procedure.
    EXPECT_FALSE(Timer::IsTimerProcInstalled());
}

}  // namespace
