/*
 * Starts a program with posix_spawn, with its standard input from /dev/null and its standard
 * output on a pipe, and then reads, awaits, signals or kills it. Output taken in so far builds up
 * in pending_: Fill adds to it, ReadLine cuts lines from it, and Wait also drains the pipe while
 * it waits, so all three share the buffer and the ended_ flag. exitCode_ is set only once the
 * process is reaped. Signal and the destructor check it, so a reaped pid is never signalled.
 * RunProgram chains start and Wait and times the whole run.
 */
#include "tests/support/child_process.h"

#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to the child, so it sees variables the test set with setenv, such as QT_QPA_PLATFORM set
// by Desktop.
extern char** environ;

namespace testenv {

using Clock = std::chrono::steady_clock;

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args) {
    int pipeFds[2];
    // Close-on-exec keeps both ends out of every spawned program. The child's own standard output
    // is a dup2 copy, which does not inherit the flag.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);

    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers stay valid because words is not resized after this. argv[0] is the program
    // path.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int error = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end, so reads see end of file once the child and anything it
    // started have closed theirs.
    close(pipeFds[1]);
    out_ = pipeFds[0];
    // A constructor that throws gets no destructor call, so the read end is closed here.
    if (error != 0) {
        close(out_);
        pid_ = -1;
        throw std::runtime_error("cannot start " + program);
    }
}

ChildProcess::~ChildProcess() {
    // A child not yet reaped is killed and reaped, so it neither runs on nor stays a zombie after
    // the test.
    if (pid_ > 0 && !exitCode_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0)
        close(out_);
}

// Reads what the program has written so far, waiting until the deadline for
// more; false when nothing more came.
bool ChildProcess::Fill(Clock::time_point deadline) {
    if (ended_)
        return false;
    // Rounded up to whole milliseconds, so a deadline 0.3 ms away still polls for 1 ms. A passed
    // deadline is clamped to 0, which makes poll a plain check.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd fd{out_, POLLIN, 0};
    int ready = poll(&fd, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    // Interrupted: true lets the caller try again with the same deadline.
    if (ready < 0 && errno == EINTR)
        return true;
    if (ready <= 0)
        return false;
    char buffer[4096];
    ssize_t n = read(out_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
        return true;
    // A read of 0 means every writer has closed the pipe. ended_ then stops any further polling of
    // it.
    if (n <= 0) {
        ended_ = true;
        return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        // With pending_ "ab\ncd", this returns "ab" and keeps "cd". A last line with no newline is
        // never returned.
        auto end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        if (!Fill(deadline))
            return std::nullopt;
    }
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    if (exitCode_)
        return *exitCode_;
    // The program's own end, not its output's: a program it started may hold
    // the output open long after.
    const int pidfd = int(syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd < 0)
        return -1;
    for (;;) {
        int status = 0;
        // Checked before each poll, so a program that has already ended is reaped without waiting.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        // Output is taken in as it comes, so a chatty program never blocks on
        // a full pipe while it is awaited.
        pollfd fds[2] = {{pidfd, POLLIN, 0}, {ended_ ? -1 : out_, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        if (fds[1].revents != 0)
            Fill(Clock::now());
    }
    close(pidfd);
    return exitCode_ ? *exitCode_ : -1;
}

bool ChildProcess::Signal(int signal) {
    return pid_ > 0 && !exitCode_ && kill(pid_, signal) == 0;
}

// Elapsed includes the spawn. If Wait timed out, the child's destructor kills the program on
// return.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     std::chrono::milliseconds timeout) {
    auto start = Clock::now();
    ChildProcess child(program, args);
    int exitCode = child.Wait(timeout);
    return {exitCode, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)};
}

}  // namespace testenv
