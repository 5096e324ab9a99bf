#include "platform/bcl/time.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace bcl {

namespace {

// Dates are built during static initialisation of other files: the clock is
// made on first use, never read before it exists.
struct TClockState {
    std::mutex Mutex;
    std::function<std::time_t()> Clock;
};

TClockState& ClockState() {
    static TClockState state;
    return state;
}

std::int64_t LocalSeconds(const std::tm& tm) {
    TDate d(tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
    return d.DayNumber() * SecondsPerDay + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

ClockTy NonNegative(std::int64_t s) {
    return s < 0 ? 0 : static_cast<ClockTy>(s);
}

// Wall-clock seconds since 1901 of a Unix time, and the zone's offset then.
std::int64_t LocalOf(std::time_t t, long* offset) {
    std::tm tm{};
    localtime_r(&t, &tm);
    if (offset)
        *offset = tm.tm_gmtoff;
    return LocalSeconds(tm);
}

// Bumped when the zone changes, so that no conversion made before is reused.
std::atomic<unsigned> ZoneGeneration{0};

// Now in wall-clock seconds. Asked for several times a second (the scheduler's
// tick, the clock), it converts once per second of the clock and per thread.
ClockTy LocalNow() {
    struct TLast {
        std::time_t Unix = 0;
        unsigned Generation = ~0u;
        ClockTy Local = 0;
    };
    thread_local TLast last;
    const std::time_t unix = UnixNow();
    const unsigned generation = ZoneGeneration.load(std::memory_order_acquire);
    if (unix != last.Unix || generation != last.Generation)
        last = {unix, generation, NonNegative(LocalOf(unix, nullptr))};
    return last.Local;
}

}  // namespace

TTime::TTime() : Secs(LocalNow()) {}

TTime::TTime(const TDate& date, HourTy h, MinuteTy m, SecondTy s)
    : Secs(NonNegative(date.DayNumber() * SecondsPerDay + std::int64_t{h} * 3600 +
                       std::int64_t{m} * 60 + s)) {}

TTime::TTime(HourTy h, MinuteTy m, SecondTy s) : TTime(TDate(), h, m, s) {}

HourTy TTime::Hour() const {
    return static_cast<HourTy>(Secs % SecondsPerDay / 3600);
}

MinuteTy TTime::Minute() const {
    return static_cast<MinuteTy>(Secs % 3600 / 60);
}

SecondTy TTime::Second() const {
    return static_cast<SecondTy>(Secs % 60);
}

TTime TTime::FromUnix(std::time_t t) {
    return TTime(NonNegative(LocalOf(t, nullptr)));
}

std::time_t TTime::ToUnix() const {
    // Seconds from 1901 to 1970 in wall-clock terms.
    static const std::int64_t unixEpoch = TDate(1, 1, 1970).DayNumber() * SecondsPerDay;
    const std::int64_t local = static_cast<std::int64_t>(Secs);
    const std::int64_t asUtc = local - unixEpoch;
    // The offsets a day before and after cover any one change of the zone.
    long before = 0, after = 0;
    LocalOf(static_cast<std::time_t>(asUtc - SecondsPerDay), &before);
    LocalOf(static_cast<std::time_t>(asUtc + SecondsPerDay), &after);
    std::optional<std::time_t> best;
    for (long offset : {before, after}) {
        std::time_t u = static_cast<std::time_t>(asUtc - offset);
        if (LocalOf(u, nullptr) == local && (!best || u < *best))
            best = u;
    }
    // A skipped wall-clock time: count it with the offset before the change,
    // which lands after the change.
    return best ? *best : static_cast<std::time_t>(asUtc - before);
}

TTime& TTime::operator+=(std::int64_t seconds) {
    Secs = NonNegative(static_cast<std::int64_t>(Secs) + seconds);
    return *this;
}

TTime& TTime::operator-=(std::int64_t seconds) {
    Secs = NonNegative(static_cast<std::int64_t>(Secs) - seconds);
    return *this;
}

void SetClock(std::function<std::time_t()> clock) {
    TClockState& state = ClockState();
    std::lock_guard lock(state.Mutex);
    state.Clock = std::move(clock);
}

std::time_t UnixNow() {
    std::function<std::time_t()> clock;
    {
        TClockState& state = ClockState();
        std::lock_guard lock(state.Mutex);
        clock = state.Clock;
    }
    return clock ? clock() : std::time(nullptr);
}

void SetTimeZone(const std::string& zone) {
    static const std::optional<std::string> original = [] {
        const char* tz = std::getenv("TZ");
        return tz ? std::optional<std::string>(tz) : std::nullopt;
    }();
    if (!zone.empty())
        setenv("TZ", zone.c_str(), 1);
    else if (original)
        setenv("TZ", original->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    ZoneGeneration.fetch_add(1, std::memory_order_release);
}

}  // namespace bcl
