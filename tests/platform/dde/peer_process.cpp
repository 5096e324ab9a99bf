/*
 * Runs a peer program on pipes for tests, gathers its output into lines and waits on it while
 * keeping the Qt event loop turning. Start comes first. ReadMore is the only reader of the output
 * pipe: it moves complete lines into Lines under Lock and keeps any unfinished tail in Pending.
 * WaitForLine consumes Lines through the NextLine cursor, while Output reads everything without
 * moving that cursor. Wait reaps the child once and caches the result in Status, and the
 * destructor kills and reaps a child that was never waited for.
 */
#include "tests/platform/dde/peer_process.h"

#include <QCoreApplication>

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ddetest {

namespace {

// Uses the steady clock in milliseconds, so deadlines are not moved by changes to the wall clock.
long long Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

PeerProcess::~PeerProcess() {
    // Status < 0 means Wait never reaped the child. It is killed and reaped here so no zombie
    // stays behind. When Start failed, Child is -1 and this is skipped.
    if (Child > 0 && Status < 0) {
        kill(Child, SIGKILL);
        waitpid(Child, nullptr, 0);
    }
    if (Input >= 0)
        close(Input);
    if (OutputFd >= 0)
        close(OutputFd);
}

bool PeerProcess::Start(const std::string& program, const std::vector<std::string>& args) {
    int in[2];
    int out[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child. The dup2 copies onto stdin and
    // stdout do not carry the flag, so only those two reach the child.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int error = posix_spawn(&Child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends. Otherwise read would never see end of output after the
    // child exits, and the child would never see end of input after CloseInput.
    close(in[0]);
    close(out[1]);
    Input = in[1];
    OutputFd = out[0];
    // Non-blocking, so a read after poll cannot hang if the data was already taken.
    fcntl(OutputFd, F_SETFL, O_NONBLOCK);
    // With Child set to -1, the destructor, Kill and Wait leave the failed spawn alone.
    if (error != 0)
        Child = -1;
    return error == 0;
}

// Returns false only at end of output or on a read error other than EAGAIN or EINTR. A timeout
// with nothing to read returns true so callers keep looping. For example, reading "RE" and then
// "ADY\nCON" adds "READY" to Lines and leaves "CON" in Pending.
bool PeerProcess::ReadMore(int timeoutMs) {
    pollfd pfd{OutputFd, POLLIN, 0};
    if (poll(&pfd, 1, timeoutMs) <= 0)
        return true;
    char buffer[4096];
    ssize_t n = read(OutputFd, buffer, sizeof buffer);
    if (n <= 0)
        return !(n == 0 || (errno != EAGAIN && errno != EINTR));
    std::lock_guard<std::mutex> guard(Lock);
    Pending.append(buffer, std::size_t(n));
    for (std::size_t end; (end = Pending.find('\n')) != std::string::npos;) {
        Lines.push_back(Pending.substr(0, end));
        Pending.erase(0, end + 1);
    }
    return true;
}

// Lines skipped because they lack the prefix are consumed too, so a later call will not see them.
// When pumping, polls last 5 ms so events are served often; otherwise they last 50 ms.
std::string PeerProcess::WaitForLine(const std::string& prefix, int timeoutMs, bool pump) {
    long long deadline = Now() + timeoutMs;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(Lock);
            while (NextLine < Lines.size()) {
                const std::string& line = Lines[NextLine++];
                // rfind with position 0 is a starts-with test; an empty prefix matches the first
                // unread line.
                if (line.rfind(prefix, 0) == 0)
                    return line;
            }
        }
        if (Now() > deadline)
            return {};
        if (!ReadMore(pump ? 5 : 50))
            return {};
        if (pump)
            QCoreApplication::processEvents();
    }
}

std::string PeerProcess::Output() {
    // Drains only what is ready now. It stops at end of output or once a zero-timeout poll finds
    // nothing more.
    while (ReadMore(0)) {
        pollfd pfd{OutputFd, POLLIN, 0};
        if (poll(&pfd, 1, 0) <= 0)
            break;
    }
    std::lock_guard<std::mutex> guard(Lock);
    std::string all;
    for (const std::string& line : Lines)
        all += (all.empty() ? "" : "\n") + line;
    return all + Pending;
}

// Closing our end gives the child end of input. Setting -1 makes repeated calls harmless.
void PeerProcess::CloseInput() {
    if (Input >= 0)
        close(Input);
    Input = -1;
}

void PeerProcess::Kill(int signal) {
    if (Child > 0)
        kill(Child, signal);
}

// Once reaped, the cached Status is returned without calling waitpid again. A signal death maps to
// 128 + signal, so SIGKILL gives 137. On timeout the child is left running and -1 is returned.
int PeerProcess::Wait(int timeoutMs) {
    if (Status >= 0)
        return Status;
    long long deadline = Now() + timeoutMs;
    while (Child > 0) {
        int status = 0;
        pid_t r = waitpid(Child, &status, WNOHANG);
        if (r == Child) {
            Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return Status;
        }
        if (Now() > deadline)
            return -1;
        ReadMore(5);  // keeps a chatty peer from blocking on a full pipe
        // Lets a DDE server in the test thread answer the peer while we wait.
        QCoreApplication::processEvents();
    }
    return -1;
}

}  // namespace ddetest
