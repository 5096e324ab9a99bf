#pragma once

#include <compare>
#include <cstdint>

namespace bcl {

class TTime;

using DayTy = int;
using MonthTy = int;
using YearTy = int;

// A calendar day, counted from 1 January 1901 (day 0). Dates before 1901 are
// valid too; arithmetic is in 64 bits.
class TDate {
public:
    // Today, by the clock and time zone of time.h.
    TDate();
    // A day past the end of its month rolls into the next months (31 April is
    // 1 May), day 0 is the last day of the month before, and a month outside
    // 1 to 12 moves the year; so every triple names some day.
    TDate(DayTy day, MonthTy month, YearTy year);
    explicit TDate(const TTime& time);

    static TDate FromDayNumber(std::int64_t day);
    std::int64_t DayNumber() const { return Day; }

    DayTy DayOfMonth() const;
    MonthTy Month() const;
    YearTy Year() const;
    DayTy DayOfYear() const;
    // 1 = Monday to 7 = Sunday.
    DayTy WeekDay() const;

    static bool IsLeapYear(YearTy year);
    static DayTy DaysInMonth(MonthTy month, YearTy year);
    // Whether `day` exists in `month` of `year`.
    static bool DayWithinMonth(MonthTy month, DayTy day, YearTy year);

    TDate& operator+=(long days);
    TDate& operator-=(long days);
    TDate& operator++();
    TDate& operator--();
    friend TDate operator+(TDate d, long days) { return d += days; }
    friend TDate operator-(TDate d, long days) { return d -= days; }
    friend long operator-(const TDate& a, const TDate& b) {
        return static_cast<long>(a.Day - b.Day);
    }
    friend auto operator<=>(const TDate&, const TDate&) = default;
    friend bool operator==(const TDate&, const TDate&) = default;

private:
    std::int64_t Day = 0;
};

}  // namespace bcl
