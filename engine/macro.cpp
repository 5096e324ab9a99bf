/*
 * Expands $ codes in a text into dates, times, user variables and the current file context. The
 * shared values sit in one function-local state guarded by a recursive mutex. An expansion copies
 * them once under the lock, so one text sees consistent values and no lock is held while
 * formatting. Time codes measure from the job start time, with an optional signed offset after the
 * $ counted in days, months, hours, minutes, seconds or years by code.
 */
#include "engine/macro.h"

#include "engine/job.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>

namespace {

// Day offsets beyond a few thousand years mean nothing; the bound keeps the
// date arithmetic far from overflow.
constexpr std::int64_t MaxDayOffset = 1000000;
constexpr std::int64_t MaxOffset = MaxDayOffset * 86400;

const char* const DayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                "Thursday", "Friday", "Saturday"};
const char* const DayAbbrevs[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const MonthNames[] = {"January",   "February", "March",    "April",
                                  "May",       "June",     "July",     "August",
                                  "September", "October",  "November", "December"};
const char* const MonthAbbrevs[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct TMacroState {
    std::recursive_mutex Lock;
    bcl::TTime JobStartTime;
    std::array<std::string, UserVariableCount> UserVariables;
    std::string Directory;
    std::string FileName;
};

TMacroState& State() {
    static TMacroState state;
    return state;
}

struct TSnapshot {
    bcl::TTime Base;
    std::array<std::string, UserVariableCount> UserVariables;
    std::string Directory;
    std::string FileName;
};

std::int64_t Clamp(std::int64_t v, std::int64_t bound) {
    return v < -bound ? -bound : (v > bound ? bound : v);
}

// C++ % keeps the sign of v, so -1 % 12 is -1; adding m turns it into 11.
int PositiveMod(std::int64_t v, int m) {
    std::int64_t r = v % m;
    return static_cast<int>(r < 0 ? r + m : r);
}

// Formats one integer through a long long conversion; 32 bytes hold any such value plus the few
// literal characters the callers add.
void Append(std::string& out, const char* format, long long a) {
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, format, a);
    out.append(buf, static_cast<size_t>(n));
}

// Saturates at both ends of the clock: a base time near its top (a stored
// time of 64-bit size) plus an offset must not overflow.
bcl::TTime ShiftTime(bcl::TTime base, std::int64_t seconds) {
    // Example: a base of 100 with an offset of -300 gives 0 rather than a wrapped value; an offset
    // past MaxOffset is first cut to it.
    const std::int64_t shift = Clamp(seconds, MaxOffset);
    const bcl::ClockTy at = base.Seconds();
    const bcl::ClockTy by = static_cast<bcl::ClockTy>(shift < 0 ? -shift : shift);
    if (shift < 0)
        return bcl::TTime(at > by ? at - by : 0);
    return bcl::TTime(at > std::numeric_limits<bcl::ClockTy>::max() - by
                          ? std::numeric_limits<bcl::ClockTy>::max()
                          : at + by);
}

bcl::TDate ShiftDate(bcl::TTime base, std::int64_t days) {
    return bcl::TDate(base) + static_cast<long>(Clamp(days, MaxDayOffset));
}

int Hour12(int hour) {
    return hour % 12 == 0 ? 12 : hour % 12;
}

void ExpandCode(std::string& out, char code, std::int64_t n, const TSnapshot& s) {
    switch (code) {
        case '$':
            out += '$';
            return;
        case 'A':
        case 'a':
        case 'D':
        case 'd':
        case 'e':
        case 'j':
        case 'w': {
            // These codes count the offset in days, so $+1A names the weekday after the start day.
            // D writes MM-DD-YY.
            bcl::TDate d = ShiftDate(s.Base, n);
            int weekday = static_cast<int>(d.WeekDay()) % 7;  // Sunday 0
            if (code == 'A')
                out += DayNames[weekday];
            else if (code == 'a')
                out += DayAbbrevs[weekday];
            else if (code == 'D') {
                Append(out, "%02lld-", d.Month());
                Append(out, "%02lld-", d.DayOfMonth());
                Append(out, "%02lld", PositiveMod(d.Year(), 100));
            } else if (code == 'd')
                Append(out, "%02lld", d.DayOfMonth());
            else if (code == 'e')
                Append(out, "%2lld", d.DayOfMonth());
            else if (code == 'j')
                Append(out, "%03lld", d.DayOfYear());
            else
                Append(out, "%lld", weekday);
            return;
        }
        case 'B':
        case 'b':
        case 'm': {
            // The offset moves only the month, wrapping without carrying into the year: a January
            // base with $-1m gives 12.
            int month = PositiveMod(bcl::TDate(s.Base).Month() - 1 + n % 12, 12);
            if (code == 'B')
                out += MonthNames[month];
            else if (code == 'b')
                out += MonthAbbrevs[month];
            else
                Append(out, "%02lld", month + 1);
            return;
        }
        case 'H':
        case 'k':
        case 'I':
        case 'l':
        case 'p': {
            // Hours wrap at 24 with no carry into the date: a base hour of 23 with $+2H gives 01.
            int hour = PositiveMod(s.Base.Hour() + n % 24, 24);
            if (code == 'H')
                Append(out, "%02lld", hour);
            else if (code == 'k')
                Append(out, "%2lld", hour);
            else if (code == 'I')
                Append(out, "%02lld", Hour12(hour));
            else if (code == 'l')
                Append(out, "%2lld", Hour12(hour));
            else
                out += hour < 12 ? "AM" : "PM";
            return;
        }
        case 'M':
            Append(out, "%02lld", PositiveMod(s.Base.Minute() + n % 60, 60));
            return;
        case 'R': {
            // R counts the offset in minutes but shifts the whole time, carrying into the hour: a
            // 10:00 base with $+90R gives 11:30.
            bcl::TTime t = ShiftTime(s.Base, Clamp(n, MaxOffset / 60) * 60);
            Append(out, "%02lld:", t.Hour());
            Append(out, "%02lld", t.Minute());
            return;
        }
        case 'r': {
            // r, S and s count the offset in seconds with full carry; s writes the raw clock
            // seconds.
            bcl::TTime t = ShiftTime(s.Base, n);
            Append(out, "%02lld:", Hour12(t.Hour()));
            Append(out, "%02lld:", t.Minute());
            Append(out, "%02lld ", t.Second());
            out += t.Hour() < 12 ? "AM" : "PM";
            return;
        }
        case 'S':
            Append(out, "%02lld", ShiftTime(s.Base, n).Second());
            return;
        case 's':
            out += std::to_string(ShiftTime(s.Base, n).Seconds());
            return;
        case 'Y':
        case 'y': {
            // The offset is clamped to 2739 years (MaxDayOffset / 365); y writes the last two
            // digits, kept positive for negative years.
            long long year = bcl::TDate(s.Base).Year() + Clamp(n, MaxDayOffset / 365);
            if (code == 'Y')
                Append(out, "%lld", year);
            else
                Append(out, "%02lld", PositiveMod(year, 100));
            return;
        }
        case 'F':
            out += s.FileName;
            return;
        case 'P':
            out += s.Directory;
            return;
        default:
            // Any other character writes nothing; a digit picks the user variable of that number.
            if (code >= '0' && code <= '9')
                out += s.UserVariables[code - '0'];
            return;
    }
}

// Copying under the lock lets a whole expansion run without it, so a variable set meanwhile cannot
// change a string while it is being read.
TSnapshot TakeSnapshot() {
    TMacroState& st = State();
    std::lock_guard guard(st.Lock);
    return TSnapshot{st.JobStartTime, st.UserVariables, st.Directory, st.FileName};
}

}  // namespace

// Sets both IdleSince and the job start time to now, and empties the variables and the file
// context.
void InitMacroStatics() {
    const bcl::TTime start;
    IdleSince = start;
    TMacroState& st = State();
    std::lock_guard guard(st.Lock);
    st.JobStartTime = start;
    st.UserVariables = {};
    st.Directory.clear();
    st.FileName.clear();
}

void ExitMacroStatics() {
    TMacroState& st = State();
    std::lock_guard guard(st.Lock);
    st.UserVariables = {};
    st.Directory.clear();
    st.FileName.clear();
}

std::string ExpandMacrosCopy(const std::string& text) {
    // Text without a $ is returned as is, without taking a snapshot.
    if (text.find('$') == std::string::npos)
        return text;
    TSnapshot snap = TakeSnapshot();
    std::string out;
    out.reserve(text.size() + 16);
    const size_t len = text.size();
    size_t i = 0;
    while (i < len) {
        char c = text[i++];
        if (c != '$') {
            out += c;
            continue;
        }
        // An offset is a sign followed by digits. A sign without digits gives 0, and a code
        // without a sign takes offset 0.
        std::int64_t n = 0;
        if (i < len && (text[i] == '+' || text[i] == '-')) {
            bool negative = text[i++] == '-';
            // Digits past the bound are read and ignored, so n stays well inside 64 bits however
            // long the number is.
            while (i < len && text[i] >= '0' && text[i] <= '9') {
                // Saturate: the codes clamp the offset further.
                if (n < MaxOffset * 10)
                    n = n * 10 + (text[i] - '0');
                ++i;
            }
            if (negative)
                n = -n;
        }
        // A $ or an offset at the very end of the text is dropped.
        if (i >= len)
            break;
        char code = text[i++];
        // $^ and a character write that character less 64: $^M gives 13, a carriage return, while
        // $^@ would give 0 and writes nothing. Any offset is ignored.
        if (code == '^') {
            if (i >= len)
                break;
            char ctl = static_cast<char>(static_cast<unsigned char>(text[i++]) - 64);
            if (ctl != '\0')
                out += ctl;
            continue;
        }
        ExpandCode(out, code, n, snap);
    }
    return out;
}

void ExpandMacros(std::string& text) {
    text = ExpandMacrosCopy(text);
}

// Numbers outside 0 to UserVariableCount-1 read as empty; SetUserVariable ignores them.
std::string GetUserVariable(int number) {
    if (number < 0 || number >= UserVariableCount)
        return {};
    TMacroState& st = State();
    std::lock_guard guard(st.Lock);
    return st.UserVariables[number];
}

void SetUserVariable(int number, const std::string& value) {
    if (number < 0 || number >= UserVariableCount)
        return;
    TMacroState& st = State();
    std::lock_guard guard(st.Lock);
    st.UserVariables[number] = value;
}

void SetMacroFileContext(const std::string& directory, const std::string& fileName) {
    std::string dir = directory;
    if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/'))
        dir.pop_back();
    TMacroState& st = State();
    std::lock_guard guard(st.Lock);
    st.Directory = std::move(dir);
    st.FileName = fileName;
}

bcl::TTime GetJobStartTime() {
    TMacroState& st = State();
    std::lock_guard guard(st.Lock);
    return st.JobStartTime;
}

// Run calls this as each job starts; the time codes measure from it.
void SetJobStartTime(bcl::TTime start) {
    TMacroState& st = State();
    std::lock_guard guard(st.Lock);
    st.JobStartTime = start;
}
