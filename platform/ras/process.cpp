/*
 * Runs one program found on PATH with its standard output and error sent into a single pipe and
 * standard input read from /dev/null, in a process group of its own. The parent reads the pipe
 * until end of file or a deadline computed once from timeoutMs. It then waits for the child up to
 * that same deadline. Whenever the deadline passes, the whole group is killed and the child is
 * reaped, and the exit code reported is -1.
 */
#include "platform/ras/process.h"

#include "platform/win32/process/childwait.h"

#include <cerrno>
#include <chrono>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp so that the child inherits this process's environment.
extern char** environ;

namespace ras {

namespace {

// Output kept per command, 1 MiB. It is checked before each append, so the total can pass it by up
// to one 4096-byte read. Later reads still drain the pipe.
constexpr std::size_t kMaxOutput = 1 << 20;

// A child that ended by a signal has no exit status and yields -1.
int ExitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv, int timeoutMs,
                         const std::function<void(pid_t)>& started) {
    CommandResult result;
    // With no program, or when the pipe or the spawn fails, the result is the default one: exit
    // code -1, not timed out, and empty output.
    if (argv.empty())
        return result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // Its own process group, so a stop reaches whatever the program started.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent's write end is closed here so that the read returns end of file once the child
    // and its descendants close theirs.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return result;
    }
    // Called before any output is read, so that the caller can record the pid while the child
    // runs.
    if (started)
        started(pid);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            result.timedOut = true;
            kill(-pid, SIGKILL);
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        int n = poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR)
            continue;
        // A poll that times out loops back, and the deadline check above then kills the group.
        if (n <= 0)
            continue;
        ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        if (result.output.size() < kMaxOutput)
            result.output.append(buffer, static_cast<size_t>(got));
    }
    close(fds[0]);
    int status = 0;
    // A child that closed its output may still run: the deadline holds for it too.
    if (!result.timedOut &&
        win32::WaitChildUntil(pid, deadline, &status) == win32::TChildWait::TimedOut) {
        result.timedOut = true;
        kill(-pid, SIGKILL);
    }
    // Reaps the killed child, retrying when a signal interrupts the wait.
    if (result.timedOut) {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    result.exitCode = result.timedOut ? -1 : ExitCodeOf(status);
    return result;
}

}  // namespace ras
