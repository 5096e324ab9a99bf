#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Setting the machine's clock. Every test replaces the setter with a
// recorder: no test changes the clock of the machine it runs on.
namespace win32 {

// Sets the clock to a UTC moment (seconds since 1970-01-01 00:00 UTC).
// Returns 0, or the system's error number (EPERM where the program lacks the
// right to set the clock: the CAP_SYS_TIME capability).
int SetSystemClock(std::int64_t unixSeconds);

// The setter SetSystemClock uses; an empty function restores the real one
// (clock_settime). Returns the previous setter.
using TSystemClockSetter = std::function<int(std::int64_t unixSeconds)>;
TSystemClockSetter SetSystemClockSetter(TSystemClockSetter setter);

// The system's text for an error number ("Operation not permitted").
std::string SystemErrorText(int error);

}  // namespace win32
