/*
 * Tests the shell's usage counters, the text record they are saved in, the clock time formatter,
 * the shared timer and the survey record packer. The counter and record tests share globals
 * (UsageCounters, NextReportDate, ReportInterval), so each one sets the values it reads. The clock
 * hook and the clock profile environment variable are set per test. ResetClockFormat must follow
 * setenv for the new profile to be read.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "app/clock.h"
#include "app/shell.h"
#include "dialogs/survey_dialog.h"
#include "platform/bcl/time.h"

namespace {

TEST(UsageCounters, CountRisesToItsLimitWhereAReportFallsDueAndTakeResets) {
    bcl::SetClock([] { return std::time_t(1800000000); });
    const struct {
        std::uint16_t Before, After;
        bool DueToday;
    } cases[] = {{0, 1, false}, {32766, 32767, false}, {32767, 32767, true}};
    for (const auto& c : cases) {
        UsageCounters.fill(0);
        NextReportDate = bcl::TDate(1, 1, 2040);
        UsageCounters[26] = c.Before;
        // Entry 27 maps to index 26, so entries are numbered 1 to 30.
        CountUsage(27);
        EXPECT_EQ(UsageCounters[26], c.After) << c.Before;
        EXPECT_EQ(NextReportDate == bcl::TDate(), c.DueToday) << c.Before;
    }
    const auto before = UsageCounters;
    CountUsage(0);
    CountUsage(31);
    EXPECT_EQ(UsageCounters, before) << "entries outside 1 to 30";
    const auto taken = TakeUsageCounters();
    EXPECT_EQ(taken, before);
    // After taking, the counters are expected to be cleared except index 0, which reads 1.
    EXPECT_EQ(UsageCounters[0], 1);
    EXPECT_EQ(UsageCounters[26], 0);
    bcl::SetClock({});
}

TEST(PerformanceRecord, FormatsFixedWidthFields) {
    NextReportDate = bcl::TDate::FromDayNumber(0);
    ReportInterval = 0;
    UsageCounters.fill(0);
    std::string zero = FormatPerformanceRecord();
    std::string want = "00000000";
    for (int i = 0; i < 31; ++i)
        want += ":0000";
    EXPECT_EQ(zero, want);
    // An 8-character date and 31 fields of ":XXXX" (the interval, then 30 counters) give 8 + 31 *
    // 5 = 163 characters.
    EXPECT_EQ(zero.size(), 163u);

    UsageCounters[0] = 0x7FFF;
    UsageCounters[29] = 0xABC;
    ReportInterval = 7;
    NextReportDate = bcl::TDate(15, 3, 2027);
    std::string record = FormatPerformanceRecord();
    // The interval field starts at index 9, after the ':' at 8. Counter k starts at 14 + 5k, so
    // counter 29 sits at 159 in upper-case hex.
    EXPECT_EQ(record.substr(9, 5), "0007:");
    EXPECT_EQ(record.substr(14, 5), "7FFF:");
    EXPECT_EQ(record.substr(159), "0ABC");

    UsageCounters.fill(1);
    ReportInterval = 1;
    ASSERT_TRUE(ParsePerformanceRecord(record));
    EXPECT_EQ(UsageCounters[0], 0x7FFF);
    EXPECT_EQ(UsageCounters[1], 0);
    EXPECT_EQ(UsageCounters[29], 0xABC);
    EXPECT_EQ(ReportInterval, 7);
    EXPECT_EQ(NextReportDate, bcl::TDate(15, 3, 2027));
}

TEST(PerformanceRecord, ShortOrDamagedRecords) {
    UsageCounters.fill(5);
    // A 142-character record is rejected before any field is read.
    EXPECT_FALSE(ParsePerformanceRecord(std::string(142, '1')));
    EXPECT_EQ(UsageCounters[3], 5) << "a short record changes nothing";
    // The record is formatted from counters all 5, so unchanged fields read back as 5.
    std::string record = FormatPerformanceRecord();
    record.replace(14, 4, "zz!!");
    ASSERT_TRUE(ParsePerformanceRecord(record));
    EXPECT_EQ(UsageCounters[0], 0) << "a field without hex digits reads as 0";
    EXPECT_EQ(UsageCounters[1], 5);
}

TEST(UsageCounters, StopAtTheTopAndMarkTheReport) {
    bcl::SetClock([] { return std::time_t{1796983200}; });
    NextReportDate = bcl::TDate(1, 1, 2030);
    // 0x7FFE to 0x7FFF only reaches the top. The second call, already at the top, marks the report
    // due.
    UsageCounters[4] = 0x7FFE;  // entry 5
    CountUsage(5);
    EXPECT_EQ(UsageCounters[4], 0x7FFF);
    EXPECT_EQ(NextReportDate, bcl::TDate(1, 1, 2030));
    CountUsage(5);
    EXPECT_EQ(UsageCounters[4], 0x7FFF);
    const auto before = UsageCounters;
    CountUsage(0);
    CountUsage(31);
    EXPECT_EQ(UsageCounters, before) << "entries are 1 to 30";
    EXPECT_EQ(NextReportDate, bcl::TDate()) << "a full counter asks for a report today";
    bcl::SetClock({});
}

struct ClockCase {
    const char* Profile;
    int H, M, S;
    const char* Want;
};

class ClockFormat : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockFormat, FollowsTheProfile) {
    const ClockCase& c = GetParam();
    setenv("QUILLAN_CLOCK_FORMAT", c.Profile, 1);
    // The profile is read from QUILLAN_CLOCK_FORMAT, and ResetClockFormat makes the new value take
    // effect.
    ResetClockFormat();
    char buf[20];
    ASSERT_NE(FormatClockTime(c.H, c.M, c.S, buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, c.Want);
}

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
    // A negative hour or minute, a null buffer or a zero size all return nullptr.
    EXPECT_EQ(FormatClockTime(-1, 0, 0, buf, sizeof buf), nullptr);
    EXPECT_EQ(FormatClockTime(1, -1, 0, buf, sizeof buf), nullptr);
    EXPECT_EQ(FormatClockTime(1, 1, 0, nullptr, 5), nullptr);
    EXPECT_EQ(FormatClockTime(1, 1, 0, buf, 0), nullptr);
    ASSERT_NE(FormatClockTime(13, 5, 9, buf, sizeof buf), nullptr);
    // "1:05:09 pm" is cut to the 6-byte buffer: five characters and the terminating 0.
    EXPECT_STREQ(buf, "1:05:") << "cut to the buffer, last byte 0";
}

struct TCountingTimer : Timer {
    TCountingTimer(win32::DWORD interval, bool once, int& fired)
        : Timer(interval, once), Fired(fired) {}
    void Fire(win32::DWORD time) override {
        // The count lives in the caller's int, so it can still be read after a one-shot timer has
        // gone.
        ++Fired;
        Timer::Fire(time);
    }
    int& Fired;
};

TEST(Timers, SharedTimerLivesWithTheTimers) {
    int a = 0, b = 0, c = 0;
    // The shared timer procedure exists only while at least one Timer is alive, disabled ones
    // included.
    EXPECT_FALSE(Timer::IsTimerProcInstalled());
    auto* first = new TCountingTimer(1000, false, a);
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
    Timer::TheTimerProc(100999);
    EXPECT_EQ(a, 1);
    // The 1000 ms timer fired at 100000 is due again at 101000, not at 100999.
    Timer::TheTimerProc(101000);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(c, 0) << "a disabled timer never fires";
    EXPECT_TRUE(Timer::IsTimerProcInstalled()) << "but keeps the shared timer alive";
    delete first;
    delete off;
    EXPECT_FALSE(Timer::IsTimerProcInstalled());
}

TEST(SurveyRecord, PacksAnswersAndCleansTexts) {
    bool none[4] = {}, mailNone[7] = {}, net[3] = {true, false, false};
    // Flags pack as '0'/'1' digits and the five fields are joined by ':', with empty texts left
    // empty.
    EXPECT_EQ(PackSurveyRecord(none, "", mailNone, "", net), "0000::0000000::100");
    bool browsers[4] = {true, false, false, true};
    bool mailers[7] = {false, false, false, false, false, true, false};
    bool proxy[3] = {false, false, true};
    // Spaces, '.' and ':' in the texts become '_', so "a:b" cannot add an extra field.
    EXPECT_EQ(PackSurveyRecord(browsers, "Net Surfer 2.0", mailers, "a:b", proxy),
              "1001:Net_Surfer_2_0:0000010:a_b:001");
}

}  // namespace
