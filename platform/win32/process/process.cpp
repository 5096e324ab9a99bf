/*
 * Emulates starting and waiting for processes on top of posix_spawn and waitpid. CreateProcess
 * checks its arguments, splits the command line with CommandLineToArgv, finds the first word with
 * Locate and passes the words to Spawn. Spawn registers the child in a process-wide TProcessTable
 * under a pair of made-up handles. GetExitCodeProcess and WaitForSingleObject learn of the end
 * through TProcessTable::Poll, which reaps the child; CloseHandle drops the entry and leaves a
 * still-running child to a reaper thread. Errors travel through a per-thread last-error value, and
 * OpenUrl reuses Locate and Spawn for xdg-open unless a hook is installed.
 */
#include "platform/win32/process/process.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace win32 {

namespace {

// One value per thread, so an error set by one thread's call is never seen by another thread's
// GetLastError.
thread_local DWORD LastError = 0;

// ExitCode stays STILL_ACTIVE until Ended turns true; it is fixed from then on because the pid has
// been reaped and cannot be waited for again.
struct TProcessEntry {
    pid_t Pid = 0;
    bool Ended = false;
    DWORD ExitCode = STILL_ACTIVE;
};

// Processes holds only process handles; Threads maps each thread handle to its process's value and
// is read only by Close, so Poll given a thread handle reports it unknown.
class TProcessTable {
public:
    // Handles come from one counter starting at 1, two per child, so the process handle is odd and
    // its thread handle the next even number (1 and 2, then 3 and 4); 0 is never handed out.
    std::pair<HANDLE, HANDLE> Add(pid_t pid) {
        std::lock_guard<std::mutex> guard(Mutex);
        HANDLE process{Next++};
        HANDLE thread{Next++};
        Processes[process.Value] = TProcessEntry{pid};
        Threads[thread.Value] = process.Value;
        return {process, thread};
    }

    // Reaps the process when it has ended; false for an unknown handle.
    bool Poll(HANDLE handle, TProcessEntry& out) {
        std::lock_guard<std::mutex> guard(Mutex);
        auto found = Processes.find(handle.Value);
        if (found == Processes.end())
            return false;
        TProcessEntry& entry = found->second;
        if (!entry.Ended) {
            int status = 0;
            // WNOHANG returns 0 while the child runs, so Poll never blocks while it holds Mutex.
            const pid_t reaped = waitpid(entry.Pid, &status, WNOHANG);
            if (reaped == entry.Pid) {
                entry.Ended = true;
                // A normal exit gives its status; a signal gives 128 plus its number, so a child
                // killed by SIGKILL (9) reports 137.
                entry.ExitCode =
                    WIFEXITED(status) ? DWORD(WEXITSTATUS(status)) : DWORD(128 + WTERMSIG(status));
            } else if (reaped < 0 && errno == ECHILD) {
                // Collected elsewhere: it has ended, its code is lost.
                entry.Ended = true;
                entry.ExitCode = 0;
            }
        }
        out = entry;
        return true;
    }

    bool Close(HANDLE handle) {
        std::unique_lock<std::mutex> guard(Mutex);
        if (Threads.erase(handle.Value) != 0)
            return true;
        auto found = Processes.find(handle.Value);
        if (found == Processes.end())
            return false;
        // Copied before erasing, and the lock released, so waitpid and starting a thread happen
        // without Mutex held.
        const TProcessEntry entry = found->second;
        Processes.erase(found);
        guard.unlock();
        if (!entry.Ended) {
            // Left running: someone must still collect it when it ends.
            const pid_t pid = entry.Pid;
            // A result of 0 means still running: a detached thread then blocks in waitpid so the
            // child does not stay a zombie. If this call reaps it, or it was already collected,
            // nothing more is needed.
            if (waitpid(pid, nullptr, WNOHANG) == 0)
                std::thread([pid] {
                    pthread_setname_np(pthread_self(), "ql-reaper");
                    waitpid(pid, nullptr, 0);
                }).detach();
        }
        return true;
    }

private:
    std::mutex Mutex;
    std::uintptr_t Next = 1;
    std::map<std::uintptr_t, TProcessEntry> Processes;
    std::map<std::uintptr_t, std::uintptr_t> Threads;
};

TProcessTable& Table() {
    static TProcessTable table;
    return table;
}

// Turns a posix_spawn error number into the codes CreateProcess reports; any number not listed
// becomes ERROR_INVALID_PARAMETER.
LONG ErrorFromErrno(int error) {
    switch (error) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
            return ERROR_ACCESS_DENIED;
        case ENOEXEC:
        case ELIBBAD:
            return ERROR_BAD_EXE_FORMAT;
        case ENOMEM:
        case EAGAIN:
            return ERROR_NOT_ENOUGH_MEMORY;
        default:
            return ERROR_INVALID_PARAMETER;
    }
}

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The file to run for the first word, or the error that names why not.
std::string Locate(const std::string& name, LONG& error) {
    // A name with a slash is a path and is not searched for. It is made absolute and only its
    // folder is checked here, so a missing file in an existing folder comes back later from
    // posix_spawn as ERROR_FILE_NOT_FOUND.
    if (name.find('/') != std::string::npos) {
        std::string path = name;
        if (path[0] != '/') {
            // Taken from our own directory: the child changes its own first.
            char cwd[4096];
            if (getcwd(cwd, sizeof cwd) != nullptr)
                path = std::string(cwd) + "/" + path;
        }
        // Everything up to and including the last slash: for /opt/app/run the folder is /opt/app/.
        const std::string folder = path.substr(0, path.rfind('/') + 1);
        if (!IsDirectory(folder)) {
            error = ERROR_PATH_NOT_FOUND;
            return {};
        }
        return path;
    }
    const char* pathVariable = std::getenv("PATH");
    std::string dirs = pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The <= lets a trailing colon yield one last, empty entry, and an empty entry means the
    // current directory, so PATH "/bin:" searches /bin and then the current directory.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = end > start ? dirs.substr(start, end - start) : std::string(1, '.');
        const std::string candidate = dir + "/" + name;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate[0] == '/' ? candidate : Locate(candidate, error);
        start = end + 1;
    }
    error = ERROR_FILE_NOT_FOUND;
    return {};
}

// Starts the located program with the words as its argv; no shell takes part.
BOOL Spawn(const std::string& file, const std::vector<std::string>& words,
           const std::string& directory, PROCESS_INFORMATION* processInformation) {
    // The pointers borrow the words' buffers, which outlive posix_spawn; the final null ends argv
    // as exec requires.
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so a terminal's signals to us do not reach it;
    // and none of our blocked or ignored signals.
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 means a new group whose id is the child's pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t signals;
    sigemptyset(&signals);
    // The mask attribute is copied from signals while the set is still empty, so the child starts
    // with nothing blocked; only the default-disposition set receives the signals added below.
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (int signal :
         {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGCHLD})
        sigaddset(&signals, signal);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    pid_t pid = 0;
    const int result = posix_spawn(&pid, file.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        SetLastError(DWORD(ErrorFromErrno(result)));
        return FALSE;
    }
    const auto [process, thread] = Table().Add(pid);
    processInformation->hProcess = process;
    processInformation->hThread = thread;
    processInformation->dwProcessId = DWORD(pid);
    // There is no separate thread, so the thread id repeats the pid.
    processInformation->dwThreadId = DWORD(pid);
    return TRUE;
}

std::mutex UrlHookLock;
TUrlOpenHook UrlHook;

}  // namespace

// Resets to the defaults: no flags and show code 0.
void GetStartupInfo(STARTUPINFO* info) {
    if (info != nullptr)
        *info = STARTUPINFO();
}

BOOL CreateProcess(const char* applicationName, const char* commandLine, bool inheritHandles,
                   DWORD creationFlags, const char* currentDirectory,
                   const STARTUPINFO* startupInfo, PROCESS_INFORMATION* processInformation) {
    (void)inheritHandles;  // descriptors without close-on-exec are inherited
    (void)startupInfo;
    // Only the supported form is accepted: no applicationName, no creation flags, and both a
    // command line and a structure to fill.
    if (applicationName != nullptr || creationFlags != 0 || commandLine == nullptr ||
        processInformation == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::vector<std::string> words = CommandLineToArgv(commandLine);
    // A blank line, or a first word made only of quotes such as "", names no program.
    if (words.empty() || words[0].empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    const std::string directory = currentDirectory ? currentDirectory : "";
    // Checked up front so that a missing directory gets its own error instead of a failed chdir
    // inside posix_spawn.
    if (!directory.empty() && !IsDirectory(directory)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    LONG error = 0;
    // Resolved against this process's directory, before the child changes into directory.
    const std::string file = Locate(words[0], error);
    if (file.empty()) {
        SetLastError(DWORD(error));
        return FALSE;
    }

    return Spawn(file, words, directory, processInformation);
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
    TProcessEntry entry;
    // Every call polls, so the first query after the child ends is also the one that reaps it.
    if (exitCode == nullptr || !Table().Poll(process, entry)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = entry.Ended ? entry.ExitCode : STILL_ACTIVE;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE process, DWORD timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so rounds that poll cuts short do not lengthen the total wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    TProcessEntry entry;
    if (!Table().Poll(process, entry)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    // A pidfd becomes readable when the process ends, letting poll sleep until then; none is
    // opened for a child already reaped.
    const int pidfd = entry.Ended ? -1 : int(syscall(SYS_pidfd_open, entry.Pid, 0));
    DWORD result = WAIT_TIMEOUT;
    for (;;) {
        // Polled each round, which also reaps; a handle closed by another thread during the wait
        // gives WAIT_FAILED.
        if (!Table().Poll(process, entry)) {
            result = WAIT_FAILED;
            break;
        }
        if (entry.Ended) {
            result = WAIT_OBJECT_0;
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        // Readable once the process has ended; without pidfds, short naps.
        const int slice = int(std::min<long long>(left.count(), pidfd >= 0 ? 1000 : 5));
        if (pidfd >= 0) {
            pollfd wait{pidfd, POLLIN, 0};
            poll(&wait, 1, slice);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(slice));
        }
    }
    if (pidfd >= 0)
        close(pidfd);
    return result;
}

BOOL CloseHandle(HANDLE handle) {
    if (!Table().Close(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD GetLastError() {
    return LastError;
}

void SetLastError(DWORD error) {
    LastError = error;
}

std::vector<std::string> CommandLineToArgv(const std::string& commandLine) {
    std::vector<std::string> words;
    std::size_t i = 0;
    const std::size_t n = commandLine.size();
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (i < n && isBlank(commandLine[i]))
        ++i;
    if (i >= n)
        return words;
    // The program name: quotes group, nothing is escaped.
    std::string first;
    bool quoted = false;
    // In the first word each quote toggles grouping and is dropped while backslashes are copied,
    // so "my prog" -v gives my prog as the first word.
    for (; i < n && (quoted || !isBlank(commandLine[i])); ++i) {
        if (commandLine[i] == '"')
            quoted = !quoted;
        else
            first += commandLine[i];
    }
    words.push_back(first);
    for (;;) {
        while (i < n && isBlank(commandLine[i]))
            ++i;
        if (i >= n)
            break;
        std::string word;
        quoted = false;
        while (i < n && (quoted || !isBlank(commandLine[i]))) {
            // A run of backslashes counts only before a quote: three backslashes then a quote give
            // one backslash and a literal quote; two give one backslash, and the quote is left for
            // the next round to toggle grouping; before any other character all are kept.
            if (commandLine[i] == '\\') {
                std::size_t slashes = 0;
                while (i < n && commandLine[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && commandLine[i] == '"') {
                    word.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        word += '"';
                        ++i;
                    }
                } else {
                    word.append(slashes, '\\');
                }
            } else if (commandLine[i] == '"') {
                // Inside quotes a doubled quote gives one literal quote and grouping continues, so
                // "a""b" yields a"b.
                if (quoted && i + 1 < n && commandLine[i + 1] == '"') {
                    word += '"';  // "" inside quotes is a literal quote
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                word += commandLine[i++];
            }
        }
        words.push_back(word);
    }
    return words;
}

TUrlOpenHook SetUrlOpenHook(TUrlOpenHook hook) {
    // Swaps the new hook in under the lock and returns the one it replaced, so a caller can put it
    // back.
    std::lock_guard guard(UrlHookLock);
    std::swap(UrlHook, hook);
    return hook;
}

UINT OpenUrl(const std::string& url) {
    const std::vector<std::string> words = {"xdg-open", url};
    {
        std::lock_guard guard(UrlHookLock);
        // The hook runs with UrlHookLock held, so it must not call SetUrlOpenHook.
        if (UrlHook)
            return UrlHook(words);
    }
    LONG error = 0;
    const std::string file = Locate(words[0], error);
    // Locate reports ERROR_FILE_NOT_FOUND (2) when no PATH entry holds an executable xdg-open.
    if (file.empty())
        return UINT(error);
    PROCESS_INFORMATION started;
    if (!Spawn(file, words, std::string(), &started))
        return UINT(GetLastError());
    // Nobody waits for the browser: it is reaped when it ends.
    CloseHandle(started.hThread);
    // Closing both handles drops the table entry; if the handler is still running, Close starts a
    // thread that reaps it.
    CloseHandle(started.hProcess);
    // Any value above 31 reports success; 33 is the one used.
    return 33;
}

// malloc_trim exists only under glibc; elsewhere this does nothing.
void TrimWorkingSet() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace win32
