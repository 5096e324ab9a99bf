#include "platform/win32/systime.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

namespace win32 {

namespace {

std::mutex setterLock;
TSystemClockSetter setter;

int RealSetter(std::int64_t unixSeconds) {
    timespec when{};
    when.tv_sec = static_cast<std::time_t>(unixSeconds);
    return ::clock_settime(CLOCK_REALTIME, &when) == 0 ? 0 : errno;
}

}  // namespace

int SetSystemClock(std::int64_t unixSeconds) {
    TSystemClockSetter current;
    {
        std::lock_guard<std::mutex> guard(setterLock);
        current = setter;
    }
    return current ? current(unixSeconds) : RealSetter(unixSeconds);
}

TSystemClockSetter SetSystemClockSetter(TSystemClockSetter replacement) {
    std::lock_guard<std::mutex> guard(setterLock);
    std::swap(setter, replacement);
    return replacement;
}

std::string SystemErrorText(int error) {
    char buffer[256];
    // The GNU strerror_r, which returns the text (not always in buffer).
    return ::strerror_r(error, buffer, sizeof buffer);
}

}  // namespace win32
