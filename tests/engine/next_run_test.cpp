/*
 * Checks ComputeNextRunTime, which turns a job's schedule fields, the current time, the last run,
 * a previous next-run value, a randomizer offset and a startup flag into the job's next run time.
 * A table of rows, each built by a small schedule helper, covers daily, hourly, "every", weekly,
 * monthly, once, on-demand and startup schedules at midnight, month ends, leap days and
 * out-of-range fields. Further tests cover unknown period kinds, RandomizerOffset and daylight
 * saving changes in a named time zone.
 */
#include "engine/next_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using bcl::TDate;
using bcl::TTime;

struct TAt {
    int Year, Month, Day, Hour, Minute, Second;
};

// Builds a local TTime from calendar fields; TDate takes day, month and year in that order.
TTime T(const TAt& a) {
    return TTime(TDate(a.Day, a.Month, a.Year), a.Hour, a.Minute, a.Second);
}

// Formats a time as text so that failures compare readable dates instead of raw counts.
std::string Show(TTime t) {
    TDate d(t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.Year(), d.Month(),
                  d.DayOfMonth(), t.Hour(), t.Minute(), t.Second());
    return buf;
}

// Weekday mask bits: bit 0 is Sunday (SundayOnly yields Sunday 13 December below), so 0x7F is
// every day and 0x3E is bits 1 to 5, Monday to Friday.
constexpr long AllDays = 0x7F;
constexpr long MonToFri = 0x3E;
constexpr long SundayOnly = 0x01;

// Daily runs use Hour, Minute and the weekday mask FltDOW.
TScheduleFields Daily(int hour, int minute, long days) {
    TScheduleFields s;
    s.Period = PeriodDaily;
    s.Hour = static_cast<short>(hour);
    s.Minute = static_cast<short>(minute);
    s.FltDOW = days;
    return s;
}

// Hourly and "every" runs use Minute with a start and stop time of day and the weekday mask; for
// PeriodEvery, Minute is the step length in minutes.
TScheduleFields Hourly(int minute, int startH, int startM, int stopH, int stopM, long days,
                       short period = PeriodHourly) {
    TScheduleFields s;
    s.Period = period;
    s.Minute = static_cast<short>(minute);
    s.FltStartHour = static_cast<short>(startH);
    s.FltStartMinute = static_cast<short>(startM);
    s.FltStopHour = static_cast<short>(stopH);
    s.FltStopMinute = static_cast<short>(stopM);
    s.FltDOW = days;
    return s;
}

// DOW counts 1 for Monday to 7 for Sunday: 3 gives Wednesday 9 December and 7 gives Sunday 13
// December, while 0 and 8 give no schedule.
TScheduleFields Weekly(int dow, int hour, int minute) {
    TScheduleFields s;
    s.Period = PeriodWeekly;
    s.DOW = static_cast<short>(dow);
    s.Hour = static_cast<short>(hour);
    s.Minute = static_cast<short>(minute);
    return s;
}

// Monthly rows below use only Date as the day of the month, since their month 1 and year 2000
// never show in the result; Once uses the full date.
TScheduleFields Dated(short period, int day, int month, int year, int hour, int minute) {
    TScheduleFields s;
    s.Period = period;
    s.Date = static_cast<short>(day);
    s.Month = static_cast<short>(month);
    s.Year = static_cast<short>(year);
    s.Hour = static_cast<short>(hour);
    s.Minute = static_cast<short>(minute);
    return s;
}

// Offset and AtStartup default to no randomizer shift and a normal pass, which every row relies
// on.
struct TRow {
    const char* Name;
    TScheduleFields Fields;
    TAt Now;
    TAt LastRun;
    TAt Expected;  // year 0: no schedule (NextRun = LastRun)
    long Offset = 0;
    bool AtStartup = false;
};

// A last run far in the past, so it never counts as having done the current period.
const TAt Never{1901, 1, 1, 0, 0, 0};
const TAt NoSchedule{0, 0, 0, 0, 0, 0};

// Boundaries are inclusive: a daily run due at 08:30:00 is returned when now is exactly 08:30:00,
// and moves to the next day one second later. Hour 30 and minute 99 are clamped to 23:59. Hourly
// runs take the next step at the set minute inside the window (Friday 16:20 with a 09:00 to 17:00
// weekday window gives Monday 09:15). A stop not after the start, an empty mask, a mask with only
// bits above Saturday, or a window no step falls in gives no schedule.
TEST(NextRun, Schedules) {
    // 11 December 2026 is a Friday.
    const TRow rows[] = {
        {"daily at the minute itself",
         Daily(8, 30, AllDays),
         {2026, 12, 11, 8, 30, 0},
         Never,
         {2026, 12, 11, 8, 30, 0}},
        {"daily a second late",
         Daily(8, 30, AllDays),
         {2026, 12, 11, 8, 30, 1},
         Never,
         {2026, 12, 12, 8, 30, 0}},
        {"daily Sunday only",
         Daily(9, 0, SundayOnly),
         {2026, 12, 11, 10, 0, 0},
         Never,
         {2026, 12, 13, 9, 0, 0}},
        {"daily without weekday", Daily(9, 0, 0), {2026, 12, 11, 10, 0, 0}, Never, NoSchedule},
        {"daily into a leap day",
         Daily(22, 0, AllDays),
         {2028, 2, 28, 23, 0, 0},
         Never,
         {2028, 2, 29, 22, 0, 0}},
        {"daily hour out of range",
         Daily(30, 99, AllDays),
         {2026, 12, 11, 10, 0, 0},
         Never,
         {2026, 12, 11, 23, 59, 0}},
        {"hourly over the weekend",
         Hourly(15, 9, 0, 17, 0, MonToFri),
         {2026, 12, 11, 16, 20, 0},
         Never,
         {2026, 12, 14, 9, 15, 0}},
        {"hourly inside the window",
         Hourly(15, 9, 0, 17, 0, MonToFri),
         {2026, 12, 11, 10, 20, 0},
         Never,
         {2026, 12, 11, 11, 15, 0}},
        {"hourly this hour",
         Hourly(45, 0, 0, 23, 59, AllDays),
         {2026, 12, 11, 10, 20, 0},
         Never,
         {2026, 12, 11, 10, 45, 0}},
        {"hourly into the new year",
         Hourly(15, 0, 0, 23, 59, AllDays),
         {2026, 12, 31, 23, 50, 0},
         Never,
         {2027, 1, 1, 0, 15, 0}},
        {"hourly past 2^32 seconds",
         Hourly(15, 0, 0, 23, 59, AllDays),
         {2037, 2, 7, 6, 50, 0},
         Never,
         {2037, 2, 7, 7, 15, 0}},
        {"hourly stop equals start",
         Hourly(15, 9, 0, 9, 0, AllDays),
         {2026, 12, 11, 8, 0, 0},
         {2026, 12, 1, 8, 0, 0},
         NoSchedule},
        {"hourly window wrapping midnight",
         Hourly(15, 22, 0, 2, 0, AllDays),
         {2026, 12, 11, 23, 0, 0},
         {2026, 12, 1, 8, 0, 0},
         NoSchedule},
        {"hourly without weekday",
         Hourly(15, 9, 0, 17, 0, 0),
         {2026, 12, 11, 8, 0, 0},
         Never,
         NoSchedule},
        {"hourly window no step hits",
         Hourly(30, 10, 5, 10, 20, AllDays),
         {2026, 12, 11, 8, 0, 0},
         Never,
         NoSchedule},
        {"hourly weekday bits above Saturday only",
         Hourly(15, 9, 0, 17, 0, 0x80),
         {2026, 12, 11, 8, 0, 0},
         Never,
         NoSchedule},
        {"every 90 minutes",
         Hourly(90, 8, 0, 18, 0, AllDays, PeriodEvery),
         {2026, 12, 11, 10, 0, 0},
         Never,
         {2026, 12, 11, 11, 30, 0}},
        {"every, window closed tonight",
         Hourly(90, 8, 0, 18, 0, AllDays, PeriodEvery),
         {2026, 12, 11, 17, 0, 0},
         Never,
         {2026, 12, 12, 8, 0, 0}},
        {"every 0 minutes",
         Hourly(0, 8, 0, 18, 0, AllDays, PeriodEvery),
         {2026, 12, 11, 10, 0, 0},
         Never,
         NoSchedule},
        {"every negative",
         Hourly(-5, 8, 0, 18, 0, AllDays, PeriodEvery),
         {2026, 12, 11, 10, 0, 0},
         Never,
         NoSchedule},
        {"every never landing in window",
         Hourly(1440, 8, 0, 9, 0, AllDays, PeriodEvery),
         {2026, 12, 11, 10, 0, 0},
         Never,
         NoSchedule},
        {"weekly later today",
         Weekly(3, 7, 0),
         {2026, 12, 9, 6, 0, 0},
         Never,
         {2026, 12, 9, 7, 0, 0}},
        {"weekly a week later",
         Weekly(3, 7, 0),
         {2026, 12, 9, 8, 0, 0},
         Never,
         {2026, 12, 16, 7, 0, 0}},
        {"weekly Sunday", Weekly(7, 7, 0), {2026, 12, 9, 8, 0, 0}, Never, {2026, 12, 13, 7, 0, 0}},
        {"weekly weekday 0", Weekly(0, 7, 0), {2026, 12, 9, 8, 0, 0}, Never, NoSchedule},
        {"weekly weekday 8", Weekly(8, 7, 0), {2026, 12, 9, 8, 0, 0}, Never, NoSchedule},
        {"monthly December done",
         Dated(PeriodMonthly, 5, 1, 2000, 9, 0),
         {2026, 12, 11, 10, 0, 0},
         {2026, 12, 5, 9, 0, 3},
         {2027, 1, 5, 9, 0, 0}},
        {"monthly done to the second",
         Dated(PeriodMonthly, 5, 1, 2000, 9, 0),
         {2026, 11, 11, 10, 0, 0},
         {2026, 11, 5, 9, 0, 0},
         {2026, 12, 5, 9, 0, 0}},
        {"monthly not yet run",
         Dated(PeriodMonthly, 5, 1, 2000, 9, 0),
         {2026, 12, 11, 10, 0, 0},
         {2026, 11, 5, 9, 0, 3},
         {2026, 12, 5, 9, 0, 0}},
        {"monthly 31st in February",
         Dated(PeriodMonthly, 31, 1, 2000, 9, 0),
         {2027, 1, 31, 10, 0, 0},
         {2027, 1, 31, 9, 0, 1},
         {2027, 2, 28, 9, 0, 0}},
        {"monthly 31st in leap February",
         Dated(PeriodMonthly, 31, 1, 2000, 9, 0),
         {2028, 2, 3, 10, 0, 0},
         {2028, 1, 31, 9, 0, 1},
         {2028, 2, 29, 9, 0, 0}},
        {"monthly 31st in April",
         Dated(PeriodMonthly, 31, 1, 2000, 9, 0),
         {2027, 4, 3, 10, 0, 0},
         {2027, 3, 31, 9, 0, 1},
         {2027, 4, 30, 9, 0, 0}},
        {"once in the future",
         Dated(PeriodOnce, 24, 12, 2026, 18, 30),
         {2026, 12, 11, 10, 0, 0},
         Never,
         {2026, 12, 24, 18, 30, 0}},
        {"once in the past",
         Dated(PeriodOnce, 1, 6, 2026, 18, 30),
         {2026, 12, 11, 10, 0, 0},
         Never,
         {2026, 6, 1, 18, 30, 0}},
        {"once on 29 February of a common year",
         Dated(PeriodOnce, 29, 2, 2027, 8, 0),
         {2026, 12, 11, 10, 0, 0},
         Never,
         {2027, 2, 28, 8, 0, 0}},
        {"on demand",
         Dated(PeriodOnDemand, 1, 1, 2027, 8, 0),
         {2026, 12, 11, 10, 0, 0},
         {2026, 12, 1, 3, 0, 0},
         NoSchedule},
        {"at startup, later pass",
         Dated(PeriodAtStartup, 1, 1, 2027, 8, 0),
         {2026, 12, 11, 10, 0, 0},
         {2026, 12, 11, 9, 0, 0},
         NoSchedule},
    };
    // A previous next-run value that no row expects, so a row that wrongly returned it would fail
    // visibly.
    const TTime previous = T({2020, 1, 1, 0, 0, 0});
    // "Every" rows give one step after now (10:00 + 90 minutes = 11:30). When that step passes the
    // stop time, they give the next day's start (17:00 + 90 minutes = 18:30, after 18:00, gives
    // 08:00). A step of zero or less, or a whole-day step against a one-hour window, gives no
    // schedule. Once rows return their date even when it is past, and 29 February in a common year
    // becomes 28 February.
    for (const TRow& row : rows) {
        TTime now = T(row.Now);
        TTime last = T(row.LastRun);
        // Monthly rows show that a last run at or after this month's due time moves the run to
        // next month, while an earlier last run returns the due time even though now is past it
        // (11 December gives 5 December 09:00). Day 31 becomes the month's last day, 28 or 29
        // February or 30 April.
        TTime got = ComputeNextRunTime(row.Fields, now, last, previous, row.Offset, row.AtStartup);
        TTime want = row.Expected.Year == 0 ? last : T(row.Expected);
        EXPECT_EQ(Show(got), Show(want)) << row.Name;
    }
}

// On a startup pass with the flag set the result is now, and the -300 offset is ignored. Period
// values outside the known kinds, such as 8, 100 and -1, return previous unchanged.
TEST(NextRun, AtStartupAndUnknownKinds) {
    TTime now = T({2026, 12, 11, 10, 0, 0});
    TTime last = T({2026, 12, 1, 0, 0, 0});
    TTime previous = T({2025, 5, 5, 5, 5, 5});
    TScheduleFields s;
    s.Period = PeriodAtStartup;
    EXPECT_EQ(ComputeNextRunTime(s, now, last, previous, -300, true), now) << "no offset";
    for (short period : {8, 100, -1}) {
        s.Period = period;
        EXPECT_EQ(ComputeNextRunTime(s, now, last, previous, 0, true), previous) << period;
    }
}

TEST(NextRun, RandomizerMovesStartEarlierButNotBeforeNow) {
    // RandomizerOffset(range, random) yields -(range - random % range): 900005 % 900 = 5 gives
    // -895. The result lies in -range to -1, and it is 0 when range is not positive.
    EXPECT_EQ(RandomizerOffset(900, 0), -900);
    EXPECT_EQ(RandomizerOffset(900, 899), -1);
    EXPECT_EQ(RandomizerOffset(900, 900 * 1000 + 5), -895);
    EXPECT_EQ(RandomizerOffset(0, 12345), 0);
    EXPECT_EQ(RandomizerOffset(-60, 12345), 0) << "a negative range adds nothing";

    TScheduleFields noon = Daily(12, 0, AllDays);
    TTime morning = T({2026, 12, 11, 8, 0, 0});
    // Noon minus 900 seconds is 11:45, still after the 08:00 now, so the shifted time is used.
    EXPECT_EQ(Show(ComputeNextRunTime(noon, morning, TTime(0), TTime(0), -900, false)),
              "2026-12-11 11:45:00");
    EXPECT_EQ(Show(ComputeNextRunTime(noon, morning, TTime(0), TTime(0), -1, false)),
              "2026-12-11 11:59:59");
    TTime late = T({2026, 12, 11, 11, 50, 0});
    // At 11:50 the shifted 11:45 is already past, so the result is held at now instead of going
    // earlier.
    EXPECT_EQ(ComputeNextRunTime(noon, late, TTime(0), TTime(0), -900, false), late);
    // Once and an unfinished Monthly take no offset.
    TScheduleFields once = Dated(PeriodOnce, 24, 12, 2026, 18, 30);
    EXPECT_EQ(Show(ComputeNextRunTime(once, morning, TTime(0), TTime(0), -900, false)),
              "2026-12-24 18:30:00");
}

TEST(NextRun, WallClockScheduleAcrossDaylightSavingChange) {
    // TTime's calendar fields follow this zone until the empty name is set at the end.
    bcl::SetTimeZone("Europe/Berlin");
    // Saturday 28 March 2026, 10:00 CET; the clocks go forward that night.
    TTime now = TTime::FromUnix(1774688400);
    ASSERT_EQ(Show(now), "2026-03-28 10:00:00");
    TTime next = ComputeNextRunTime(Daily(9, 0, AllDays), now, TTime(0), TTime(0), 0, false);
    EXPECT_EQ(Show(next), "2026-03-29 09:00:00");
    // Saturday 10:00 to Sunday 09:00 is 23 hours on the clock, but the spring change skips one, so
    // only 22 * 3600 seconds pass.
    EXPECT_EQ(next.ToUnix() - now.ToUnix(), 22 * 3600) << "23 wall-clock hours, 22 real ones";

    // Sunday 25 October 2026, 02:45 CEST (first pass); the clocks go back at 03:00.
    TTime autumn = TTime::FromUnix(1792889100);
    ASSERT_EQ(Show(autumn), "2026-10-25 02:45:00");
    TTime hourly =
        ComputeNextRunTime(Hourly(30, 0, 0, 23, 59, AllDays), autumn, TTime(0), TTime(0), 0, false);
    EXPECT_EQ(Show(hourly), "2026-10-25 03:30:00");
    // 02:45 CEST is 00:45 UTC and 03:30 CET is 02:30 UTC, hence 105 real minutes; the 02:30 the
    // clocks show again after falling back (01:30 UTC) is not chosen.
    EXPECT_EQ(hourly.ToUnix() - autumn.ToUnix(), 105 * 60);
    bcl::SetTimeZone("");
}

}  // namespace
