#pragma once

#include <chrono>

#include <sys/types.h>

namespace win32 {

enum class TChildWait { Ended, TimedOut, Failed };

// Waits for the child pid to end, at most until deadline, asleep in poll on
// a pidfd (short naps only where the kernel has no pidfds). Ended: it was
// reaped and *status (may be null) holds its wait status. Failed: pid is no
// child of this process (any more).
TChildWait WaitChildUntil(pid_t pid, std::chrono::steady_clock::time_point deadline,
                          int* status);

}  // namespace win32
