/*
 * Plays a wave file by running an outside command-line player as a child process and waiting for
 * it for a bounded time. Play clamps the bound and then either calls the installed hook or calls
 * RunPlayer. RunPlayer checks the file, finds paplay or aplay on PATH, starts it with its standard
 * streams on /dev/null, and hands its pid to WaitBounded. WaitBounded reaps the child, or
 * terminates and then kills it, and reports success only for a clean exit.
 */
#include "platform/owl/mciwave.h"

#include "platform/win32/process/childwait.h"

#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace owl {

namespace {

// HookLock guards PlayHook, because SetWavePlayHook and Play may run on different threads.
std::mutex HookLock;
TWavePlayHook PlayHook;

// Tries each PATH entry in turn and returns the first executable match, or an empty string. An
// empty entry stands for ".", so PATH "/a::/b" tries /a/name, then ./name, then /b/name. When PATH
// is unset, "/usr/bin:/bin" is used instead.
std::string FindOnPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (true) {
        size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        if (dir.empty())
            dir = ".";
        std::string candidate = dir + "/" + std::string(name);
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            return {};
        rest.remove_prefix(colon + 1);
    }
}

// Waits for the child until the deadline; then stops it. True when it ended
// by itself with exit status 0.
bool WaitBounded(pid_t pid, std::chrono::milliseconds limit) {
    using win32::TChildWait;
    int status = 0;
    switch (win32::WaitChildUntil(pid, std::chrono::steady_clock::now() + limit, &status)) {
        case TChildWait::Ended:
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        case TChildWait::Failed:
            return false;
        case TChildWait::TimedOut:
            break;
    }
    // After the time runs out, the player gets SIGTERM and 500 ms to quit. Ending within that
    // grace still counts as failure.
    kill(pid, SIGTERM);
    if (win32::WaitChildUntil(pid, std::chrono::steady_clock::now() + std::chrono::milliseconds(500),
                              nullptr) != TChildWait::TimedOut)
        return false;
    // If the player is still running, SIGKILL stops it and the blocking waitpid reaps it.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

int RunPlayer(const std::string& file, std::chrono::milliseconds limit) {
    struct stat st {};
    // Only an existing regular file is played, so a directory or a device fails with -1 before
    // anything is spawned.
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    std::string player = FindOnPath("paplay");
    if (player.empty())
        player = FindOnPath("aplay");
    if (player.empty())
        return -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string quiet = "-q";
    // argv points into player, quiet, endOfOptions and arg, and all of them live until posix_spawn
    // has returned.
    std::vector<char*> argv{player.data()};
    // "-q" goes to aplay only. The second test is there because "paplay" also ends in "aplay".
    if (player.ends_with("aplay") && !player.ends_with("paplay"))
        argv.push_back(quiet.data());
    // A file name that begins with "-" is still a file name.
    std::string endOfOptions = "--";
    argv.push_back(endOfOptions.data());
    std::string arg = file;
    argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, player.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    return WaitBounded(pid, limit) ? 0 : -1;
}

}  // namespace

TMciWaveAudio::TMciWaveAudio(std::string elementName) : ElementName(std::move(elementName)) {}

int TMciWaveAudio::Play(std::chrono::milliseconds limit) {
    // A negative limit, or one above MaxWait, becomes MaxWait.
    if (limit > MaxWait || limit.count() < 0)
        limit = MaxWait;
    // The hook is copied under the lock and called after the lock is released, so the lock is not
    // held while playback runs.
    TWavePlayHook hook;
    {
        std::lock_guard guard(HookLock);
        hook = PlayHook;
    }
    if (hook)
        return hook(ElementName, limit);
    return RunPlayer(ElementName, limit);
}

void SetWavePlayHook(TWavePlayHook hook) {
    std::lock_guard guard(HookLock);
    PlayHook = std::move(hook);
}

}  // namespace owl
