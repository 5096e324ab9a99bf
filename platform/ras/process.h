#pragma once

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace ras {

struct CommandResult {
    int exitCode = -1;  // -1 when it could not start, was killed or timed out
    bool timedOut = false;
    std::string output;  // standard output and error, interleaved
};

// Runs a program found on PATH with a bounded wait; `started` learns the
// child's pid so that another thread can stop it early; the child leads a
// process group of its own (stop it with kill(-pid, ...)).
CommandResult RunCommand(const std::vector<std::string>& argv, int timeoutMs,
                         const std::function<void(pid_t)>& started = {});

}  // namespace ras
