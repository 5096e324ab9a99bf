#pragma once

#include "platform/bcl/time.h"

#include <cstdint>

// The schedule fields of a job, copied out under the job's lock so that the
// computation itself needs no lock and no registry.
struct TScheduleFields {
    short Period = 1;
    short Hour = 0;
    short Minute = 0;
    short Month = 1;
    short Date = 1;
    short Year = 1901;
    short DOW = 1;
    short FltStartHour = 0;
    short FltStartMinute = 0;
    short FltStopHour = 23;
    short FltStopMinute = 59;
    long FltDOW = 0;  // bit 0 Sunday to bit 6 Saturday
};

enum TPeriodKind : short {
    PeriodOnce = 0,
    PeriodOnDemand = 1,
    PeriodAtStartup = 2,
    PeriodHourly = 3,
    PeriodDaily = 4,
    PeriodWeekly = 5,
    PeriodMonthly = 6,
    PeriodEvery = 7,
};

// The randomizer's early start for one draw `random` (non-negative) and the
// range in seconds: -range to -1, or 0 when the range is not positive.
long RandomizerOffset(long range, long random);

// When a job with these fields is next due. `current` is returned for an
// unknown period kind; `lastRun` when the schedule can never be met.
bcl::TTime ComputeNextRunTime(const TScheduleFields& s, bcl::TTime now, bcl::TTime lastRun,
                              bcl::TTime current, long offset, bool atStartup);
