#include "platform/bcl/time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

using bcl::TDate;
using bcl::TTime;

namespace {

// Read while the program's globals are still being built, as a global of
// another file (a date of the program's start) does; this file is built
// before the library's.
struct TReadEarly {
    TDate Fixed{13, 12, 2026};
    std::time_t Before = std::time(nullptr);
    TTime Now;
    std::time_t After = std::time(nullptr);
};
const TReadEarly ReadEarly;

// Each test sets its own zone and clock and restores both.
class TimeTest : public ::testing::Test {
protected:
    void TearDown() override {
        bcl::SetClock({});
        bcl::SetTimeZone("");
    }
};

TEST_F(TimeTest, DatesCountDaysFrom1901AndKnowTheirWeekday) {
    struct Case {
        int day, month, year;
        std::int64_t number;
        int weekDay;  // 1 Monday .. 7 Sunday
    };
    const Case cases[] = {
        {1, 1, 1901, 0, 2},      {31, 12, 1901, 364, 2},  {1, 3, 1904, 365 * 3 + 60, 2},
        {29, 2, 2000, 36218, 2}, {1, 1, 2000, 36159, 6},  {13, 12, 2026, 46002, 7},
        {7, 2, 2037, 49711, 6},  {28, 2, 2100, 72742, 7}, {1, 3, 2100, 72743, 1},
    };
    for (const auto& c : cases) {
        TDate d(c.day, c.month, c.year);
        SCOPED_TRACE(std::to_string(c.day) + "." + std::to_string(c.month) + "." +
                     std::to_string(c.year));
        EXPECT_EQ(d.DayNumber(), c.number);
        EXPECT_EQ(d.WeekDay(), c.weekDay);
        EXPECT_EQ(d.DayOfMonth(), c.day);
        EXPECT_EQ(d.Month(), c.month);
        EXPECT_EQ(d.Year(), c.year);
    }
}

TEST_F(TimeTest, DaysOutsideTheirMonthCarryOver) {
    EXPECT_EQ(TDate(31, 4, 2026), TDate(1, 5, 2026));
    EXPECT_EQ(TDate(29, 2, 2027), TDate(1, 3, 2027));
    EXPECT_EQ(TDate(0, 3, 2024), TDate(29, 2, 2024));
    EXPECT_EQ(TDate(1, 13, 2026), TDate(1, 1, 2027));
    EXPECT_EQ(TDate(1, 0, 2026), TDate(1, 12, 2025));
    EXPECT_TRUE(TDate::DayWithinMonth(2, 29, 2024));
    EXPECT_FALSE(TDate::DayWithinMonth(2, 29, 2100));
    EXPECT_FALSE(TDate::DayWithinMonth(4, 31, 2026));
    EXPECT_FALSE(TDate::DayWithinMonth(13, 1, 2026));
    EXPECT_EQ(TDate(31, 12, 2026) + 1, TDate(1, 1, 2027));
    EXPECT_EQ(TDate(1, 3, 2024) - TDate(1, 2, 2024), 29);
    EXPECT_EQ(TDate(31, 12, 2024).DayOfYear(), 366);
}

TEST_F(TimeTest, TimesAreWallClockSecondsAndCompareAboveTwoToThe31) {
    TTime t(TDate(13, 12, 2026), 14, 5, 9);
    EXPECT_EQ(t.Seconds(), 46002ull * 86400 + 14 * 3600 + 5 * 60 + 9);
    EXPECT_GT(t.Seconds(), 1ull << 31);
    EXPECT_EQ(t.Hour(), 14);
    EXPECT_EQ(t.Minute(), 5);
    EXPECT_EQ(t.Second(), 9);
    EXPECT_EQ(t.Date(), TDate(13, 12, 2026));

    // Stored as an unsigned 32-bit number and read back unchanged; the order
    // of two stored values is their order in time.
    TTime early(TDate(1, 1, 1960), 0, 0, 0);  // below 2^31
    EXPECT_LT(early.Seconds(), 1ull << 31);
    EXPECT_LT(early.AsDword(), t.AsDword());
    EXPECT_EQ(TTime::FromDword(t.AsDword()), t);
    EXPECT_LT(early, t);

    // Hours and minutes past their range carry into the next day.
    EXPECT_EQ(TTime(TDate(1, 1, 2026), 25, 0, 0), TTime(TDate(2, 1, 2026), 1, 0, 0));
    // Arithmetic never wraps below the epoch.
    EXPECT_EQ((TTime(bcl::ClockTy{0}) - 5).Seconds(), 0u);
}

TEST_F(TimeTest, ClockSeamGivesNowAndTodayInTheZoneSet) {
    bcl::SetTimeZone("UTC");
    bcl::SetClock([] { return std::time_t{1781359200}; });  // 2026-06-13 14:00:00 UTC
    EXPECT_EQ(TTime(), TTime(TDate(13, 6, 2026), 14, 0, 0));
    bcl::SetTimeZone("Europe/Berlin");
    EXPECT_EQ(TTime(), TTime(TDate(13, 6, 2026), 16, 0, 0));  // summer time, +2
    bcl::SetTimeZone("America/New_York");
    EXPECT_EQ(TTime().Hour(), 10);
    bcl::SetClock([] { return std::time_t{1781395200}; });  // 2026-06-14 00:00 UTC
    EXPECT_EQ(TDate(), TDate(13, 6, 2026));
}

// Now is converted once per second of the clock; a new zone or a new second
// is seen at once all the same.
TEST_F(TimeTest, NowFollowsTheZoneAndTheClockWithinOneSecond) {
    std::time_t now = 1781359200;  // 2026-06-13 14:00:00 UTC
    bcl::SetClock([&] { return now; });
    bcl::SetTimeZone("UTC");
    const TTime utc;
    EXPECT_EQ(TTime().Seconds(), utc.Seconds());
    bcl::SetTimeZone("Asia/Tokyo");
    EXPECT_EQ(TTime().Seconds() - utc.Seconds(), 9u * 3600);
    bcl::SetTimeZone("UTC");
    EXPECT_EQ(TTime().Seconds(), utc.Seconds());
    now += 1;
    EXPECT_EQ(TTime().Seconds(), utc.Seconds() + 1);
    now -= 3600;
    EXPECT_EQ(TTime().Seconds(), utc.Seconds() - 3599);
}

TEST_F(TimeTest, DatesAndNowReadBeforeMainAreRight) {
    EXPECT_EQ(ReadEarly.Fixed.DayNumber(), 46002);
    EXPECT_EQ(ReadEarly.Fixed.Year(), 2026);
    EXPECT_EQ(ReadEarly.Fixed.WeekDay(), 7);
    const TDate today = ReadEarly.Now.Date();
    EXPECT_TRUE(today == TTime::FromUnix(ReadEarly.Before).Date() ||
                today == TTime::FromUnix(ReadEarly.After).Date())
        << today.DayOfMonth() << "." << today.Month() << "." << today.Year();
}

TEST_F(TimeTest, UnixConversionAcrossBerlinDaylightSavingChanges) {
    bcl::SetTimeZone("Europe/Berlin");
    // 29 March 2026: 02:00 CET becomes 03:00 CEST.
    const TDate spring(29, 3, 2026);
    const std::time_t springChange = 1774746000;  // 01:00 UTC
    EXPECT_EQ(TTime(spring, 1, 59, 59).ToUnix(), springChange - 1);
    EXPECT_EQ(TTime(spring, 3, 0, 0).ToUnix(), springChange);
    // 02:30 does not exist that day: taken as after the change.
    EXPECT_EQ(TTime(spring, 2, 30, 0).ToUnix(), springChange + 30 * 60);
    EXPECT_EQ(TTime::FromUnix(springChange), TTime(spring, 3, 0, 0));

    // 25 October 2026: 03:00 CEST becomes 02:00 CET; 02:30 happens twice.
    const TDate autumn(25, 10, 2026);
    const std::time_t autumnChange = 1792890000;  // 01:00 UTC
    EXPECT_EQ(TTime(autumn, 2, 30, 0).ToUnix(), autumnChange - 30 * 60);
    EXPECT_EQ(TTime::FromUnix(autumnChange - 30 * 60), TTime(autumn, 2, 30, 0));
    EXPECT_EQ(TTime::FromUnix(autumnChange + 30 * 60), TTime(autumn, 2, 30, 0));
    EXPECT_EQ(TTime::FromUnix(autumnChange + 3600), TTime(autumn, 3, 0, 0));
}

}  // namespace
