#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testenv {

// A program started by a test, its standard output on a pipe. A program still
// running when the object goes is killed and reaped.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of output; nothing once the output has ended or when no
    // line came within the time-out.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);

    // The exit code once the program has ended; -1 when a signal ended it or
    // it did not end within the time-out. Output not yet read stays readable.
    int Wait(std::chrono::milliseconds timeout);

    pid_t Pid() const { return pid_; }
    // Sends the signal while the program has not been reaped; false otherwise.
    bool Signal(int signal);

private:
    bool Fill(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
    bool ended_ = false;
    std::optional<int> exitCode_;
};

struct RunResult {
    int ExitCode;  // -1: ended by a signal or still running at the time-out
    std::chrono::milliseconds Elapsed;
};

// Runs a program to its end, for at most the time-out.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     std::chrono::milliseconds timeout);

}  // namespace testenv
