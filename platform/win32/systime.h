#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Setting the machine's clock. A process that holds the right to set it
// (CAP_SYS_TIME) sets it itself; any other asks systemd's time service over
// the system bus, where polkit decides: it asks an administrator or applies
// the site's rule. The right is never handed to whoever runs the program.
// Every test replaces the setter with a recorder or the bus with a private
// one: no test changes the clock of the machine it runs on.
namespace win32 {

// Sets the clock to a UTC moment (seconds since 1970-01-01 00:00 UTC).
// `done` runs later on the UI thread with 0 or an error number: EPERM when
// the answer is no, ETIMEDOUT when none came in time, ENOTSUP without a time
// service, EIO when the service refused for a cause of its own, whose words
// (ClockRefusalText) then come as `reason`; otherwise `reason` is empty.
// Dropping the returned request drops its answer: `done` then never runs.
using TClockDone = std::function<void(int error, const std::string& reason)>;
std::shared_ptr<void> SetSystemClockAsync(std::int64_t unixSeconds, TClockDone done);

// How long the time service may take to answer (an administrator may be
// typing a password).
constexpr int ClockServiceWaitMs = 120 * 1000;

// The environment variable that names the D-Bus address of the time service
// in place of the system bus.
inline constexpr const char* TimeServiceBusVariable = "QUILLAN_TIME_SERVICE_BUS";

// The setter SetSystemClockAsync uses in place of the real one (tests); an
// empty function restores the real one. Returns the previous setter.
using TSystemClockSetter = std::function<int(std::int64_t unixSeconds)>;
TSystemClockSetter SetSystemClockSetter(TSystemClockSetter setter);

// The words of a time service's refusal for the user: its message (UTF-8)
// on one line and cut to ClockReasonLimit characters, or the error's name
// when it gave no message.
constexpr int ClockReasonLimit = 160;
std::string ClockRefusalText(const std::string& errorName, const std::string& message);

// The system's text for an error number ("Operation not permitted").
std::string SystemErrorText(int error);

}  // namespace win32
