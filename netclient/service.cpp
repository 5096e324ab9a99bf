/*
 * Runs a program as a systemd user service behind a Windows-style service interface. Install and
 * Remove write or delete the unit file through the opener and drive systemctl. StartDispatcher
 * takes the one process-wide service slot, blocks the control signals and runs ServiceMain on the
 * calling thread. ServiceMain reports each state to systemd's notify socket, starts the worker
 * thread and turns SIGTERM or SIGINT into a stop, SIGUSR1 into a pause and SIGUSR2 into a
 * continue. Stop, HandleControl and WaitWhilePaused share running and paused under pauseLock, so a
 * worker waiting while paused wakes on either change.
 */
#include "netclient/service.h"

#include "platform/files/opener.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// A one-way flag: once Set it stays set, and every waiter, current or later, sees it.
class CUService::Event {
public:
    void Set() {
        std::lock_guard lock(mutex_);
        set_ = true;
        changed_.notify_all();
    }
    // True when the flag is set before the wait ends; the predicate also covers a Set that came
    // before the wait began.
    bool Wait(int milliseconds) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                 [&] { return set_; });
    }
    bool IsSet() {
        std::lock_guard lock(mutex_);
        return set_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

namespace {

// The service now inside StartDispatcher; only one may dispatch per process at a time.
std::atomic<CUService*> theService{nullptr};

std::mutex hookLock;
CUService::MessageHook& Hook() {
    static CUService::MessageHook hook;
    return hook;
}

// The hook is copied under the lock and called outside it, so a hook that calls SetMessageHook
// does not deadlock; with no hook the text goes to stderr.
void ShowMessage(const std::string& text, const std::string& caption) {
    CUService::MessageHook hook;
    {
        std::lock_guard lock(hookLock);
        hook = Hook();
    }
    if (hook)
        hook(text, caption);
    else
        std::cerr << caption << ": " << text << "\n";
}

// Runs "systemctl --user <args...>" found on PATH; its exit status, or -1.
int Systemctl(std::vector<std::string> args) {
    args.insert(args.begin(), {"systemctl", "--user"});
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    // posix_spawnp searches PATH for systemctl and passes this process's environment on.
    if (posix_spawnp(&pid, "systemctl", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // A wait cut short by a signal is retried; a child killed by a signal counts as -1, like a
    // failed spawn.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Accepts 1 to 200 characters, each a letter, a digit or one of ":_.@-"; no slash, space or line
// break can reach the unit text or a path.
bool IsUnitName(const std::string& name) {
    if (name.empty() || name.size() > 200)
        return false;
    for (char c : name)
        if (!std::isalnum((unsigned char)c) && !std::strchr(":_.@-", c))
            return false;
    return true;
}

// XDG_CONFIG_HOME when set and not empty, else HOME's .config, else ".config" under the working
// folder.
std::string UnitFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config)
        return std::string(config) + "/systemd/user";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : ".") + "/.config/systemd/user";
}

std::string UnitFile(const std::string& name) {
    return UnitFolder() + "/" + name + ".service";
}

// The unit's text written beside its name in the opened folder, which it
// takes when whole. False when any of it failed; nothing is left then.
bool WriteUnit(int folder, const std::string& name, const std::string& text) {
    std::string beside;
    int error = 0;
    files::TFd fd(files::CreateBeside(folder, name, 0666, beside, error));
    if (!fd)
        return false;
    bool whole = true;
    for (std::size_t at = 0; whole && at < text.size();) {
        const ssize_t n = ::write(fd.Get(), text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes would loop forever, so it counts as a failure like an error.
        whole = n > 0;
        at += whole ? std::size_t(n) : 0;
    }
    if (!whole || ::close(fd.Release()) != 0 ||
        ::renameat(folder, beside.c_str(), folder, name.c_str()) != 0) {
        ::unlinkat(folder, beside.c_str(), 0);
        return false;
    }
    return true;
}

// One datagram to systemd's notify socket; true when none is expected.
bool Notify(const std::string& message) {
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (!path || !*path)
        return true;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    size_t length = std::strlen(path);
    if (length >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path, length);
    // A name starting with '@' is an abstract socket: its first byte becomes NUL, and the length
    // counts that byte, with no trailing NUL.
    if (path[0] == '@')
        address.sun_path[0] = '\0';
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + length);
    bool ok = ::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL,
                       reinterpret_cast<sockaddr*>(&address), size) == ssize_t(message.size());
    ::close(fd);
    return ok;
}

// The signals that drive the service; they are blocked during dispatch and taken with
// sigtimedwait.
sigset_t ControlSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    return set;
}

}  // namespace

CUService::CUService() = default;

CUService::~CUService() {
    // A worker still running at destruction is left to run rather than joined.
    if (workerThread.joinable())
        workerThread.detach();
}

void CUService::SetMessageHook(MessageHook hook) {
    std::lock_guard lock(hookLock);
    Hook() = std::move(hook);
}

int CUService::Install(const std::string& serviceName, const std::string& displayName,
                       const std::string& programPath, const char*, const char*) {
    // The first reload only proves systemctl works for this user: 1 means it is unusable, while 2
    // covers bad input or a failed write.
    if (Systemctl({"daemon-reload"}) != 0)
        return 1;
    auto hasBreak = [](const std::string& s) { return s.find_first_of("\r\n") != s.npos; };
    if (!IsUnitName(serviceName) || hasBreak(displayName) || hasBreak(programPath) ||
        programPath.empty())
        return 2;

    std::string after;
    // Walks the NUL-separated list SetOptionalValues kept, stopping at its stored size; names that
    // are empty or fail IsUnitName are dropped. For "a" and "b" this gives " a.service b.service",
    // and substr(1) drops the leading space.
    for (const char* d = dependencies.c_str(); d < dependencies.c_str() + dependencies.size();
         d += std::strlen(d) + 1)
        if (*d && IsUnitName(d))
            after += std::string(" ") + d + ".service";

    std::ostringstream unit;
    unit << "[Unit]\n"
         << "Description=" << (displayName.empty() ? serviceName : displayName) << "\n";
    if (!after.empty())
        unit << "After=" << after.substr(1) << "\nWants=" << after.substr(1) << "\n";
    unit << "\n[Service]\n"
         << "Type=notify\n"
         << "NotifyAccess=main\n"
         << "ExecStart=" << programPath << "\n"
         << "TimeoutStartSec=" << (startWait + 999) / 1000 << "\n"
         << "TimeoutStopSec=" << (stopWait + 999) / 1000 << "\n"
         << "\n[Install]\n"
         << "WantedBy=default.target\n";
    // The folder and the unit go through the one opener: the configuration
    // folder's name comes from the environment.
    files::TNode folder;
    std::string why;
    const std::string name = serviceName + ".service";
    if (files::OpenFolder(UnitFolder(), true, folder, why) != 0 ||
        !WriteUnit(folder.Node.Get(), name, unit.str()))
        return 2;
    Systemctl({"daemon-reload"});
    // A unit that cannot be enabled is removed again, so a failed install leaves no unit behind.
    if (startType <= SERVICE_AUTO_START && Systemctl({"enable", name}) != 0) {
        ::unlinkat(folder.Node.Get(), name.c_str(), 0);
        Systemctl({"daemon-reload"});
        return 2;
    }
    return 0;
}

int CUService::Remove(const std::string& serviceName) {
    if (Systemctl({"daemon-reload"}) != 0)
        return 1;
    files::TNode unit;
    std::string why;
    files::TWalkOptions asNamed;
    // The unit's own name is removed even when it is a link, never the file the link points to.
    asNamed.FollowLast = false;
    if (!IsUnitName(serviceName) || files::Walk(UnitFile(serviceName), unit, why, asNamed) != 0 ||
        !unit.Exists()) {
        ShowMessage("Failed to Locate Installed Service", "Error");
        return 2;
    }
    // Stop and disable may fail for a unit that never ran; only the unlink decides the result.
    Systemctl({"stop", serviceName + ".service"});
    Systemctl({"disable", serviceName + ".service"});
    if (::unlinkat(unit.Folder.Get(), unit.Name.c_str(), 0) != 0)
        return 3;
    Systemctl({"daemon-reload"});
    return 0;
}

void CUService::SetCallbacks(ServiceFunction pause, ServiceFunction resume, ServiceFunction stop) {
    pauseFunction = pause;
    continueFunction = resume;
    stopFunction = stop;
}

int CUService::SetServiceOptions(unsigned long access, int type, int start, int error) {
    desiredAccess = access;
    serviceType = type;
    startType = start;
    errorControl = error;
    return 1;
}

int CUService::SetOptionalValues(const char* group, unsigned long* tag, const char* depends) {
    loadOrderGroup = group ? group : "";
    tagId = tag;
    dependencies.clear();
    // A list of names, each ended by NUL, the list by an empty name.
    for (const char* d = depends; d && *d; d += std::strlen(d) + 1) {
        dependencies += d;
        dependencies += '\0';
    }
    return 1;
}

bool CUService::ReportStatus(int state, int win32Code, int specificCode, int checkpoint,
                             int waitHint) {
    (void)checkpoint;
    // A service-specific code forces the Win32 code, so a stopped report then carries both ERRNO
    // and EXIT_STATUS.
    if (specificCode != 0)
        win32Code = ERROR_SERVICE_SPECIFIC_ERROR;
    currentState = state;
    std::string message;
    // waitHint is in milliseconds and systemd wants microseconds: 8000 gives
    // EXTEND_TIMEOUT_USEC=8000000.
    auto extend = [&] { return "\nEXTEND_TIMEOUT_USEC=" + std::to_string(long(waitHint) * 1000); };
    switch (state) {
        case SERVICE_START_PENDING:
            message = "STATUS=Starting" + extend();
            break;
        case SERVICE_RUNNING:
            message = "READY=1\nSTATUS=Running";
            break;
        case SERVICE_STOP_PENDING:
            message = "STOPPING=1\nSTATUS=Stopping" + extend();
            break;
        case SERVICE_STOPPED:
            message = "STATUS=Stopped";
            if (win32Code != 0)
                message += "\nERRNO=" + std::to_string(win32Code);
            if (specificCode != 0)
                message += "\nEXIT_STATUS=" + std::to_string(specificCode);
            break;
        case SERVICE_PAUSE_PENDING:
            message = "STATUS=Pausing" + extend();
            break;
        case SERVICE_PAUSED:
            message = "STATUS=Paused";
            break;
        case SERVICE_CONTINUE_PENDING:
            message = "STATUS=Continuing" + extend();
            break;
        // An unknown state sends nothing and does not stop the service.
        default:
            return false;
    }
    if (Notify(message))
        return true;
    // A service whose reports fail is stopped; a failure while stopping is left alone.
    if (!stopping)
        Stop();
    return false;
}

bool CUService::RunAndWait(ServiceFunction function, int milliseconds) {
    if (!function)
        return true;
    // The event is shared so that a function still running after the timeout, its thread detached,
    // still sets a live object.
    auto done = std::make_shared<Event>();
    std::thread t([function, done, this] {
        function(this);
        done->Set();
    });
    if (done->Wait(milliseconds)) {
        t.join();
        return true;
    }
    t.detach();
    return false;
}

int CUService::StartDispatcher(const std::string& serviceName, ServiceFunction worker) {
    if (!worker)
        return 0;
    CUService* expected = nullptr;
    // Fails with 0, touching nothing, when another service is already dispatching.
    if (!theService.compare_exchange_strong(expected, this))
        return 0;
    workerFunction = worker;
    name = serviceName;
    stopping = false;
    paused = false;

    sigset_t set = ControlSignals(), old;
    // Blocked, the control signals no longer end the process; they wait for sigtimedwait in
    // ServiceMain.
    pthread_sigmask(SIG_BLOCK, &set, &old);
    ServiceMain();
    // Signals that came after the stop are not left pending for the program.
    timespec none{0, 0};
    // A zero timeout takes every signal still pending, each returning a positive number, until
    // none is left.
    while (sigtimedwait(&set, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    theService = nullptr;
    return 1;
}

void CUService::ServiceMain() {
    // Set first, so that CleanUp reports the stop even when the first report fails.
    statusHandle = true;
    if (!ReportStatus(SERVICE_START_PENDING, 0, 0, 1, 8000))
        return CleanUp(int(errno));
    stopEvent = std::make_unique<Event>();
    if (!ReportStatus(SERVICE_START_PENDING, 0, 0, 3, startWait))
        return CleanUp(int(errno));

    workerDone = std::make_shared<Event>();
    running = true;
    // The worker gets its own copy of the done event, so it can still set it after CleanUp has
    // detached it.
    workerThread = std::thread([this, done = workerDone] {
        workerFunction(this);
        done->Set();
    });
    if (!ReportStatus(SERVICE_RUNNING))
        return CleanUp(int(errno));

    sigset_t set = ControlSignals();
    while (!stopEvent->IsSet()) {
        // The 100 ms tick bounds how long a stop set elsewhere, by Stop from another thread or a
        // failed report, goes unseen.
        timespec tick{0, 100 * 1000 * 1000};
        int signal = sigtimedwait(&set, nullptr, &tick);
        if (signal == SIGTERM || signal == SIGINT)
            HandleControl(SERVICE_CONTROL_STOP);
        else if (signal == SIGUSR1)
            HandleControl(SERVICE_CONTROL_PAUSE);
        else if (signal == SIGUSR2)
            HandleControl(SERVICE_CONTROL_CONTINUE);
    }
    CleanUp(0);
}

void CUService::CleanUp(int errorCode) {
    // Setting running to false wakes a worker in WaitWhilePaused, which then returns false.
    if (!stopping) {
        // Leaving without a stop request: the worker is still to be told.
        stopping = true;
        running = false;
        pauseChanged.notify_all();
    }
    if (statusHandle)
        ReportStatus(SERVICE_STOPPED, errorCode);
    statusHandle = false;
    if (workerThread.joinable()) {
        // The worker gets stopWait milliseconds to finish; one that takes longer is detached.
        if (workerDone && workerDone->Wait(stopWait))
            workerThread.join();
        else
            workerThread.detach();
    }
    stopEvent.reset();
}

void CUService::Stop() {
    // Only the first call goes on; a later one, or one during CleanUp, returns at once.
    if (stopping.exchange(true))
        return;
    {
        std::lock_guard lock(pauseLock);
        // Changed under pauseLock, so a waiter cannot miss the change between testing and
        // sleeping.
        running = false;
    }
    pauseChanged.notify_all();
    // The stop callback and then the worker each get up to stopWait; setting stopEvent last lets
    // ServiceMain's loop end and clean up.
    RunAndWait(stopFunction, stopWait);
    if (workerDone)
        workerDone->Wait(stopWait);
    if (stopEvent)
        stopEvent->Set();
}

void CUService::HandleControl(int control) {
    switch (control) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
            // A repeated stop request sends no second stop-pending report.
            if (stopping)
                return;
            ReportStatus(SERVICE_STOP_PENDING, 0, 0, 1, stopWait);
            Stop();
            return;
        case SERVICE_CONTROL_PAUSE:
            // A pause counts only while running and not already paused; paused is set after the
            // callback returns or times out.
            if (running && !paused) {
                ReportStatus(SERVICE_PAUSE_PENDING, 0, 0, 1, pauseWait);
                RunAndWait(pauseFunction, pauseWait);
                {
                    std::lock_guard lock(pauseLock);
                    paused = true;
                }
                ReportStatus(SERVICE_PAUSED);
                return;
            }
            break;
        case SERVICE_CONTROL_CONTINUE:
            if (running && paused) {
                ReportStatus(SERVICE_CONTINUE_PENDING, 0, 0, 1, continueWait);
                RunAndWait(continueFunction, continueWait);
                {
                    std::lock_guard lock(pauseLock);
                    paused = false;
                }
                // Wakes a worker in WaitWhilePaused, which then carries on.
                pauseChanged.notify_all();
                ReportStatus(SERVICE_RUNNING);
                return;
            }
            break;
        default:
            break;
    }
    // Interrogation, and requests that do not apply now: the state as it is.
    if (!stopping)
        ReportStatus(currentState);
}

// Blocks while paused and still running; false means the service is stopping and the worker should
// end.
bool CUService::WaitWhilePaused() {
    std::unique_lock lock(pauseLock);
    pauseChanged.wait(lock, [&] { return !paused || !running; });
    return running;
}
