#include "platform/bcl/date.h"

#include "platform/bcl/time.h"

namespace bcl {

namespace {

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar (the
// well-known civil-day algorithm); y, m, d already in range.
constexpr std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

// A constant, not a value computed at start-up: globals of other files (a
// date of the program's start) are built before this file's would be, and
// would count their days from 1970.
constexpr std::int64_t Epoch1901 = DaysFromCivil(1901, 1, 1);

}  // namespace

TDate::TDate() : TDate(TTime()) {}

TDate::TDate(DayTy day, MonthTy month, YearTy year) {
    // Months outside 1..12 move the year; days outside the month carry.
    std::int64_t m0 = static_cast<std::int64_t>(month) - 1;
    std::int64_t y = year + (m0 >= 0 ? m0 / 12 : (m0 - 11) / 12);
    int m = static_cast<int>(m0 - (y - year) * 12) + 1;
    Day = DaysFromCivil(y, m, 1) - Epoch1901 + (static_cast<std::int64_t>(day) - 1);
}

TDate::TDate(const TTime& time)
    : Day(static_cast<std::int64_t>(time.Seconds() / static_cast<ClockTy>(SecondsPerDay))) {}

TDate TDate::FromDayNumber(std::int64_t day) {
    TDate d(1, 1, 1901);
    d.Day = day;
    return d;
}

DayTy TDate::DayOfMonth() const {
    std::int64_t y;
    int m, d;
    CivilFromDays(Day + Epoch1901, y, m, d);
    return d;
}

MonthTy TDate::Month() const {
    std::int64_t y;
    int m, d;
    CivilFromDays(Day + Epoch1901, y, m, d);
    return m;
}

YearTy TDate::Year() const {
    std::int64_t y;
    int m, d;
    CivilFromDays(Day + Epoch1901, y, m, d);
    return static_cast<YearTy>(y);
}

DayTy TDate::DayOfYear() const {
    return static_cast<DayTy>(Day - TDate(1, 1, Year()).Day + 1);
}

DayTy TDate::WeekDay() const {
    // 1 January 1901 was a Tuesday.
    std::int64_t w = (Day + 1) % 7;
    if (w < 0)
        w += 7;
    return static_cast<DayTy>(w + 1);
}

bool TDate::IsLeapYear(YearTy year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

DayTy TDate::DaysInMonth(MonthTy month, YearTy year) {
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return days[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

bool TDate::DayWithinMonth(MonthTy month, DayTy day, YearTy year) {
    return day >= 1 && day <= DaysInMonth(month, year);
}

TDate& TDate::operator+=(long days) {
    Day += days;
    return *this;
}

TDate& TDate::operator-=(long days) {
    Day -= days;
    return *this;
}

TDate& TDate::operator++() {
    ++Day;
    return *this;
}

TDate& TDate::operator--() {
    --Day;
    return *this;
}

}  // namespace bcl
