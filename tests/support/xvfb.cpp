/*
 * Starts a private Xvfb and learns which display it took. The server writes that number to a pipe
 * given to it as descriptor 3, once it accepts connections. The constructor then points DISPLAY
 * and XAUTHORITY at the new server for this process and its children. Stop, also run by the
 * destructor, terminates and reaps the server and clears DISPLAY again. The server's output goes
 * to xvfb.log in TempDir.
 */
#include "tests/support/xvfb.h"

#include "tests/support/test_env.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testenv {

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kStopTimeoutMs = 5000;

// Reads the display number Xvfb reports once it accepts connections.
std::string ReadDisplayNumber(int fd) {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    // One deadline covers every read. Interrupted polls retry, while a timeout, end of file or
    // read error gives an empty string.
    while (text.find('\n') == std::string::npos) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return {};
        char buffer[32];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return {};
        text.append(buffer, static_cast<std::size_t>(n));
    }
    // A report of "7\n" yields "7", which the constructor turns into ":7".
    return text.substr(0, text.find('\n'));
}

}  // namespace

Xvfb::Xvfb(const std::string& screen) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    // Kept off descriptor 3, which the server is told to write to.
    int reportFd = fcntl(pipeFds[1], F_DUPFD_CLOEXEC, 10);
    // Only reportFd stays open as the write end, so the report reaches the server only through
    // descriptor 3.
    close(pipeFds[1]);

    std::string log = TempDir() + "/xvfb.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // dup2 clears close-on-exec on the copy, so the server inherits 3 while every other pipe
    // descriptor closes at exec.
    posix_spawn_file_actions_adddup2(&actions, reportFd, 3);

    // "-nolisten tcp" keeps the server to local connections. "-noreset" stops it from resetting
    // when its last client leaves.
    std::vector<std::string> words{"Xvfb",    "-displayfd", "3",          "-nolisten", "tcp",
                                   "-screen", "0",          screen,       "-noreset"};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int error = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a server that dies before reporting gives end of file at
    // once instead of the full timeout.
    close(reportFd);
    if (error != 0) {
        close(pipeFds[0]);
        pid_ = -1;
        throw std::runtime_error("cannot start Xvfb (package xvfb)");
    }

    std::string number = ReadDisplayNumber(pipeFds[0]);
    close(pipeFds[0]);
    if (number.empty()) {
        // The destructor never runs after the constructor throws, so the started server is stopped
        // here.
        Stop();
        throw std::runtime_error("Xvfb did not come up; see " + log);
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    // Not the user's cookies: the private server takes local clients as they are.
    setenv("XAUTHORITY", (TempDir() + "/no-xauthority").c_str(), 1);
}

Xvfb::~Xvfb() {
    Stop();
}

void Xvfb::Stop() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    // A pidfd becomes readable when the process exits. After five seconds without that, the server
    // is killed. If pidfd_open fails, waitpid simply blocks.
    int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidFd >= 0) {
        pollfd p{pidFd, POLLIN, 0};
        if (poll(&p, 1, kStopTimeoutMs) <= 0)
            kill(pid_, SIGKILL);
        close(pidFd);
    }
    // Reaps the child so no zombie stays.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    unsetenv("DISPLAY");
}

}  // namespace testenv
