#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Runs a worker function as a service of the user's systemd instance: Install
// writes and enables a user unit, Remove stops, disables and deletes it (both
// through "systemctl --user"), and state reports go to systemd's notify socket
// when NOTIFY_SOCKET is set.
class CUService {
public:
    using ServiceFunction = void (*)(CUService* service);
    using MessageHook = std::function<void(const std::string& text, const std::string& caption)>;

    enum State : int {
        SERVICE_STOPPED = 1,
        SERVICE_START_PENDING = 2,
        SERVICE_STOP_PENDING = 3,
        SERVICE_RUNNING = 4,
        SERVICE_CONTINUE_PENDING = 5,
        SERVICE_PAUSE_PENDING = 6,
        SERVICE_PAUSED = 7,
    };
    enum Control : int {
        SERVICE_CONTROL_STOP = 1,
        SERVICE_CONTROL_PAUSE = 2,
        SERVICE_CONTROL_CONTINUE = 3,
        SERVICE_CONTROL_INTERROGATE = 4,
        SERVICE_CONTROL_SHUTDOWN = 5,
    };
    static constexpr int ERROR_SERVICE_SPECIFIC_ERROR = 1066;
    static constexpr int SERVICE_AUTO_START = 2;

    CUService();
    ~CUService();
    CUService(const CUService&) = delete;
    CUService& operator=(const CUService&) = delete;

    // 0; 1 systemctl --user cannot be reached; 2 the unit cannot be written or enabled.
    // The unit runs as the user: account and password are not used.
    int Install(const std::string& name, const std::string& displayName,
                const std::string& programPath, const char* account = nullptr,
                const char* password = nullptr);
    // 0; 1 systemctl --user cannot be reached; 2 no such unit; 3 it cannot be deleted.
    int Remove(const std::string& name);

    // Runs the service on the calling thread until it stops: SIGTERM and SIGINT
    // stop it, SIGUSR1 pauses and SIGUSR2 continues. Returns 1 after a run,
    // 0 when it cannot run (no worker function, another service running).
    int StartDispatcher(const std::string& name, ServiceFunction worker);
    void SetCallbacks(ServiceFunction pause, ServiceFunction resume, ServiceFunction stop);

    int SetStartWait(int milliseconds) { return startWait = milliseconds; }
    int SetStopWait(int milliseconds) { return stopWait = milliseconds; }
    int SetPauseWait(int milliseconds) { return pauseWait = milliseconds; }
    int SetContinueWait(int milliseconds) { return continueWait = milliseconds; }
    int SetServiceOptions(unsigned long access, int type, int start, int error);
    // dependencies: names separated by NUL, ended by an empty name, as the service
    // manager took them; they become After= and Wants= of the unit.
    int SetOptionalValues(const char* group, unsigned long* tag, const char* dependencies);

    // The control handler: what a signal (or a test) asks of the service.
    void HandleControl(int control);

    // For the worker: whether it should go on; while paused this waits until
    // the service continues or stops.
    bool WaitWhilePaused();
    bool IsRunning() const { return running.load(); }
    bool IsPaused() const { return paused.load(); }
    int GetCurrentState() const { return currentState.load(); }

    // Where Remove's "Failed to Locate Installed Service" goes; by default stderr.
    static void SetMessageHook(MessageHook hook);

private:
    class Event;

    bool ReportStatus(int state, int win32Code = 0, int specificCode = 0, int checkpoint = 0,
                      int waitHint = 0);
    void ServiceMain();
    void Stop();
    void CleanUp(int errorCode);
    bool RunAndWait(ServiceFunction function, int milliseconds);

    std::string name;
    std::unique_ptr<Event> stopEvent;
    bool statusHandle = false;
    std::atomic<bool> paused{false};
    std::atomic<bool> running{false};
    std::thread workerThread;
    std::shared_ptr<Event> workerDone;
    ServiceFunction workerFunction = nullptr;
    ServiceFunction pauseFunction = nullptr;
    ServiceFunction continueFunction = nullptr;
    ServiceFunction stopFunction = nullptr;
    int startWait = 10000;
    int stopWait = 15000;
    int pauseWait = 5000;
    int continueWait = 5000;
    unsigned long desiredAccess = 0xF01FF;
    int serviceType = 16;
    int startType = SERVICE_AUTO_START;
    int errorControl = 1;
    std::string loadOrderGroup;
    unsigned long* tagId = nullptr;
    std::string dependencies;

    std::atomic<int> currentState{SERVICE_STOPPED};
    std::atomic<bool> stopping{false};
    std::mutex pauseLock;
    std::condition_variable pauseChanged;
};
