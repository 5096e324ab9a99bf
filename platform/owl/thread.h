#pragma once

#include "platform/win32/sync.h"
#include "platform/win32/types.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace owl {

// A recursive lock; Lock holds it for a scope.
class TCriticalSection {
public:
    TCriticalSection() = default;
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;

    void Enter() { Mutex.lock(); }
    bool TryEnter() { return Mutex.try_lock(); }
    void Leave() { Mutex.unlock(); }

    class Lock {
    public:
        explicit Lock(const TCriticalSection& section) : Section(section) { Section.Mutex.lock(); }
        ~Lock() { Section.Mutex.unlock(); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        const TCriticalSection& Section;
    };

private:
    mutable std::recursive_mutex Mutex;
};

// An event: Set wakes waiters; manual-reset events stay set until Reset.
using TEventSemaphore = win32::Event;

// A thread object: derive and implement Run. Terminate only asks; the thread
// looks at ShouldTerminate, and its Sleep returns at once on the request.
class TThread {
public:
    enum TStatus { Created, Running, Suspended, Finished, Invalid };
    static constexpr win32::DWORD NoLimit = win32::INFINITE;

    TThread();
    // Asks the thread to end and waits for it: the object must outlive the
    // thread that runs on it.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts Run on a new thread; false when it was started before.
    bool Start();
    // The name the thread shows in ps -L and top -H (15 bytes kept); set
    // before Start.
    void SetName(const std::string& name) { Name = name; }
    // Asks the thread to end and wakes its Sleep.
    void Terminate();
    // WAIT_OBJECT_0 when the thread has ended (or never started),
    // WAIT_TIMEOUT when it still runs after the time-out.
    win32::DWORD WaitForExit(win32::DWORD timeoutMs = NoLimit);
    win32::DWORD TerminateAndWait(win32::DWORD timeoutMs = NoLimit);
    TStatus GetStatus() const;
    int GetExitCode() const { return ExitCode.load(); }
    bool ShouldTerminate() const { return TerminateRequested.load(); }

protected:
    virtual int Run() = 0;
    // Sleeps up to ms; returns at once when termination is asked for.
    // Returns true when it slept the whole time.
    bool Sleep(win32::DWORD ms);
    // Sleeps until Wake is called, termination is asked for or ms pass
    // (NoLimit: no time limit). A Wake that came before is not lost.
    void SleepUntilWoken(win32::DWORD ms);
    void Wake();

private:
    void Main();

    std::thread Thread;
    std::string Name;
    std::atomic<bool> TerminateRequested{false};
    std::atomic<int> ExitCode{0};
    mutable std::mutex Mutex;
    std::condition_variable Changed;
    TStatus Status = Created;
    bool WakeRequested = false;
};

// Names the calling thread for ps -L and top -H (15 bytes kept).
void SetCurrentThreadName(const std::string& name);

}  // namespace owl
