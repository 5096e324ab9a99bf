/*
 * Works out when a job is next due. TJob::ComputeNextRun copies the schedule fields and run times
 * under the job's lock, draws a randomizer offset, and hands them to ComputeNextRunTime, which
 * needs no lock. Each period kind builds a candidate through the clamping date helpers and, except
 * for Once and a Monthly run still to come, adds the offset and never returns a time before now. A
 * schedule that can never be met gives back the last run time.
 */
#include "engine/next_run.h"

#include "engine/job.h"
#include "engine/settings.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace {

using bcl::TDate;
using bcl::TTime;

// Searches for a time inside the window and on an allowed day give up after
// a year: such a schedule can never be met.
constexpr std::uint64_t SearchLimit = 366ull * 86400;

// A day the month lacks becomes its last day; a time out of range is
// clamped into the clock's range.
TDate MakeDate(int day, int month, int year) {
    // The month is clamped before DaysInMonth uses it: day 31, month 2, year 2023 gives 28
    // February 2023.
    month = std::clamp(month, 1, 12);
    year = std::clamp(year, 1901, 9999);
    day = std::clamp(day, 1, TDate::DaysInMonth(month, year));
    return TDate(day, month, year);
}

TTime At(const TDate& d, int hour, int minute) {
    return TTime(d, std::clamp(hour, 0, 23), std::clamp(minute, 0, 59), 0);
}

TTime Plus(TTime t, std::int64_t seconds) {
    // A negative offset may pass zero, so the sum is held signed and floored at 0 before going
    // back to the unsigned clock.
    std::int64_t s = static_cast<std::int64_t>(t.Seconds()) + seconds;
    return TTime(static_cast<std::uint64_t>(std::max<std::int64_t>(s, 0)));
}

int DayBit(const TDate& d) {
    return static_cast<int>(d.WeekDay()) % 7;
}

bool DayAllowed(long fltDow, const TDate& d) {
    return (fltDow >> DayBit(d)) & 1;
}

// An offset start earlier than now becomes now.
TTime LowerBound(TTime t, TTime now) {
    return t.Seconds() < now.Seconds() ? now : t;
}

// Hourly and Every: step forward until the time lies in the window on an
// allowed day. Gives false when no such time comes within the search limit.
bool StepIntoWindow(TTime& next, std::int64_t step, const TScheduleFields& s, TTime now) {
    // Hour and minute packed as hour*65536+minute so one compare orders them; 8:30 gives 524318.
    // The window includes its start, excludes its stop and cannot wrap past midnight.
    const long start = s.FltStartHour * 65536L + s.FltStartMinute;
    const long stop = s.FltStopHour * 65536L + s.FltStopMinute;
    if (stop <= start)
        return false;
    if ((s.FltDOW & 0x7F) == 0)
        return false;
    // Fixed from now rather than from next, so both loops end after at most a year of steps.
    const std::uint64_t limit = now.Seconds() + SearchLimit;
    auto inWindow = [&](TTime t) {
        long pos = t.Hour() * 65536L + t.Minute();
        return pos >= start && pos < stop;
    };
    while (true) {
        while (!inWindow(next)) {
            next = Plus(next, step);
            if (next.Seconds() > limit)
                return false;
        }
        // A time in the window on a barred day steps on; the inner loop then finds the window
        // again on a later day.
        if (DayAllowed(s.FltDOW, TDate(next)))
            return true;
        next = Plus(next, step);
        if (next.Seconds() > limit)
            return false;
    }
}

}  // namespace

long RandomizerOffset(long range, long random) {
    if (range <= 0)
        return 0;
    // Example: range 600 and random 1234 give 34 - 600 = -566, an early start of 566 seconds.
    return random % range - range;
}

TTime ComputeNextRunTime(const TScheduleFields& s, TTime now, TTime lastRun, TTime current,
                         long offset, bool atStartup) {
    const TDate today(now);
    switch (s.Period) {
        case PeriodOnce:
            // Once takes no offset and ignores now: the fixed date and time are returned even when
            // past.
            return At(MakeDate(s.Date, s.Month, s.Year), s.Hour, s.Minute);
        case PeriodOnDemand:
            return lastRun;
        case PeriodAtStartup:
            return atStartup ? now : lastRun;
        case PeriodHourly:
        case PeriodEvery: {
            std::int64_t step;
            TTime next;
            if (s.Period == PeriodHourly) {
                step = 3600;
                // At 10:40 with minute 15 this gives 10:15, which has passed, so 11:15.
                next = At(today, now.Hour(), s.Minute);
                if (next.Seconds() < now.Seconds())
                    next = Plus(next, step);
            } else {
                if (s.Minute <= 0)
                    return lastRun;
                step = s.Minute * 60LL;
                next = Plus(now, step);
            }
            if (!StepIntoWindow(next, step, s, now))
                return lastRun;
            return LowerBound(Plus(next, offset), now);
        }
        case PeriodDaily: {
            TDate d = today;
            TTime next = At(d, s.Hour, s.Minute);
            // A time equal to now stays today; only one already past moves to tomorrow.
            if (next.Seconds() < now.Seconds()) {
                d = d + 1;
                next = At(d, s.Hour, s.Minute);
            }
            if ((s.FltDOW & 0x7F) == 0)
                return lastRun;
            // Ends within seven days, since the check above ensures one of bits 0 to 6 is set.
            while (!DayAllowed(s.FltDOW, d)) {
                d = d + 1;
                next = At(d, s.Hour, s.Minute);
            }
            return LowerBound(Plus(next, offset), now);
        }
        case PeriodWeekly: {
            if (s.DOW < 1 || s.DOW > 7)
                return lastRun;
            TDate d = today;
            // The first day from today whose WeekDay equals DOW; when the time has passed on that
            // day, the run moves a week on.
            while (static_cast<int>(d.WeekDay()) != s.DOW)
                d = d + 1;
            TTime next = At(d, s.Hour, s.Minute);
            if (next.Seconds() < now.Seconds()) {
                d = d + 7;
                next = At(d, s.Hour, s.Minute);
            }
            return LowerBound(Plus(next, offset), now);
        }
        case PeriodMonthly: {
            int month = static_cast<int>(today.Month());
            int year = static_cast<int>(today.Year());
            TTime candidate = At(MakeDate(s.Date, month, year), s.Hour, s.Minute);
            // This month's run is done once the job has started at or after
            // the candidate.
            if (lastRun.Seconds() >= candidate.Seconds()) {
                // December rolls to January of the next year; MakeDate then clamps the day, so
                // date 31 in April gives 30 April.
                if (++month > 12) {
                    month -= 12;
                    ++year;
                }
                TTime next = At(MakeDate(s.Date, month, year), s.Hour, s.Minute);
                return LowerBound(Plus(next, offset), now);
            }
            // Still to come this month: returned as is, without the offset and without raising it
            // to now.
            return candidate;
        }
        default:
            return current;
    }
}

// All inputs are copied under the lock, the computation runs with it released, and the lock is
// taken again only to store NextRun and signal TimesChanged.
void TJob::ComputeNextRun(bool atStartup) {
    TScheduleFields s;
    TTime lastRun{0};
    TTime current{0};
    bool randomize;
    {
        std::lock_guard guard(Lock);
        s.Period = Period.Get();
        s.Hour = Hour.Get();
        s.Minute = Minute.Get();
        s.Month = Month.Get();
        s.Date = Date.Get();
        s.Year = Year.Get();
        s.DOW = DOW.Get();
        s.FltStartHour = FltStartHour.Get();
        s.FltStartMinute = FltStartMinute.Get();
        s.FltStopHour = FltStopHour.Get();
        s.FltStopMinute = FltStopMinute.Get();
        s.FltDOW = FltDOW.Get();
        randomize = Randomizer.Get();
        lastRun = LastRun;
        current = NextRun;
    }
    const TTime now;
    long offset = 0;
    // The job's flag enables the offset; the program-wide Randomizer setting gives its range in
    // seconds, and a range of zero or less keeps the start exact.
    if (randomize) {
        long range = AppSettings().Randomizer.Get();
        if (range > 0)
            offset = RandomizerOffset(range, std::rand());
    }
    TTime next = ComputeNextRunTime(s, now, lastRun, current, offset, atStartup);
    std::lock_guard guard(Lock);
    NextRun = next;
    TimesChanged();
}
