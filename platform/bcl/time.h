#pragma once

#include "platform/bcl/date.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace bcl {

using ClockTy = std::uint64_t;
using HourTy = int;
using MinuteTy = int;
using SecondTy = int;

// A moment as whole seconds of local (wall-clock) time since 1 January 1901
// 00:00:00. Arithmetic is in 64 bits; the registry keeps the count as an
// unsigned 32-bit REG_DWORD (AsDword / FromDword), which holds every moment
// up to February 2037 and compares correctly as an unsigned number.
class TTime {
public:
    // Now, by the clock and time zone below.
    TTime();
    explicit TTime(ClockTy seconds) : Secs(seconds) {}
    // h:m:s on `date`; hours, minutes and seconds past their ranges carry.
    TTime(const TDate& date, HourTy h = 0, MinuteTy m = 0, SecondTy s = 0);
    // h:m:s today.
    TTime(HourTy h, MinuteTy m, SecondTy s = 0);

    ClockTy Seconds() const { return Secs; }
    std::uint32_t AsDword() const { return static_cast<std::uint32_t>(Secs); }
    static TTime FromDword(std::uint32_t seconds) { return TTime(ClockTy{seconds}); }

    HourTy Hour() const;
    MinuteTy Minute() const;
    SecondTy Second() const;
    TDate Date() const { return TDate(*this); }

    // Conversions through the time zone below: the wall-clock time of a
    // Unix time, and the Unix time of this wall-clock time (a time in a
    // skipped hour is taken as after the change; a repeated hour as its
    // first pass).
    static TTime FromUnix(std::time_t t);
    std::time_t ToUnix() const;

    TTime& operator+=(std::int64_t seconds);
    TTime& operator-=(std::int64_t seconds);
    friend TTime operator+(TTime t, std::int64_t seconds) { return t += seconds; }
    friend TTime operator-(TTime t, std::int64_t seconds) { return t -= seconds; }
    friend auto operator<=>(const TTime&, const TTime&) = default;
    friend bool operator==(const TTime&, const TTime&) = default;

private:
    ClockTy Secs = 0;
};

constexpr std::int64_t SecondsPerDay = 86400;

// The clock seam: a function that gives the current Unix time in seconds.
// An empty function restores the system clock.
void SetClock(std::function<std::time_t()> clock);
std::time_t UnixNow();

// The time zone seam: an IANA zone name such as "Europe/Berlin" (or any TZ
// string) used for every conversion from now on; empty restores the zone the
// process started with. Meant for tests and start-up, not for use while
// other threads convert times.
void SetTimeZone(const std::string& zone);

}  // namespace bcl
