/*
 * Runs a derived class's Run on a std::thread, with one mutex and condition variable shared by the
 * status, the termination request and the wake flag. Start moves the status from Created to
 * Running; Main sets it to Finished after Run returns and wakes every waiter. Terminate only sets
 * a flag that Sleep, SleepUntilWoken and WaitForExit look at, and WaitForExit waits in 20 ms
 * slices so that it can keep releasing calls the thread makes to the waiting thread.
 */
#include "platform/owl/thread.h"

#include "platform/win32/window.h"

#include <chrono>
#include <cstdio>
#include <exception>

#include <pthread.h>

namespace owl {

TThread::TThread() = default;

TThread::~TThread() {
    Terminate();
    WaitForExit(NoLimit);
}

bool TThread::Start() {
    std::lock_guard lock(Mutex);
    // The status changes under the lock before the thread exists, so a second Start, even a
    // concurrent one, returns false.
    if (Status != Created)
        return false;
    Status = Running;
    Thread = std::thread(&TThread::Main, this);
    return true;
}

void SetCurrentThreadName(const std::string& name) {
    // Linux keeps at most 16 bytes of a thread name including its terminator and refuses longer
    // names, hence the cut to 15.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void TThread::Main() {
    if (!Name.empty())
        SetCurrentThreadName(Name);
    int code = -1;
    // Only std::exception is caught; the exit code then stays -1.
    try {
        code = Run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "thread ended by an exception: %s\n", error.what());
    }
    // The exit code is stored before the status turns Finished, so a waiter that sees Finished
    // also reads the final code.
    ExitCode = code;
    {
        std::lock_guard lock(Mutex);
        Status = Finished;
    }
    Changed.notify_all();
}

void TThread::Terminate() {
    {
        std::lock_guard lock(Mutex);
        TerminateRequested = true;
    }
    Changed.notify_all();
}

win32::DWORD TThread::WaitForExit(win32::DWORD timeoutMs) {
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::unique_lock lock(Mutex);
        // Created counts as ended, so a thread that was never started is waited for not at all.
        auto ended = [this] { return Status != Running; };
        while (!ended()) {
            // A thread asked to end may be waiting for the UI thread, which
            // may be the one waiting here: its calls fail so that it can go.
            if (TerminateRequested && Thread.joinable()) {
                lock.unlock();
                win32::ReleaseCallsFromThread(Thread.get_id());
                lock.lock();
            }
            // The wait is cut into 20 ms slices, or less near the deadline, so that the calls of a
            // thread asked to end are released again on every pass.
            auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
            if (timeoutMs != NoLimit && deadline < slice)
                slice = deadline;
            Changed.wait_until(lock, slice, ended);
            if (timeoutMs != NoLimit && std::chrono::steady_clock::now() >= deadline && !ended())
                return win32::WAIT_TIMEOUT;
        }
    }
    // The join is skipped when the thread waits for itself, for example when its own Run destroys
    // the object.
    if (Thread.joinable() && Thread.get_id() != std::this_thread::get_id())
        Thread.join();
    return win32::WAIT_OBJECT_0;
}

win32::DWORD TThread::TerminateAndWait(win32::DWORD timeoutMs) {
    Terminate();
    return WaitForExit(timeoutMs);
}

TThread::TStatus TThread::GetStatus() const {
    std::lock_guard lock(Mutex);
    return Status;
}

bool TThread::Sleep(win32::DWORD ms) {
    std::unique_lock lock(Mutex);
    // The predicate is true only on a termination request, so wait_for returns false when the
    // whole time passed, and the result is negated.
    return !Changed.wait_for(lock, std::chrono::milliseconds(ms),
                             [this] { return TerminateRequested.load(); });
}

void TThread::SleepUntilWoken(win32::DWORD ms) {
    std::unique_lock lock(Mutex);
    auto woken = [this] { return WakeRequested || TerminateRequested.load(); };
    if (ms == NoLimit)
        Changed.wait(lock, woken);
    else
        Changed.wait_for(lock, std::chrono::milliseconds(ms), woken);
    // The wake flag is cleared however the sleep ended, so one Wake wakes at most one sleep.
    WakeRequested = false;
}

void TThread::Wake() {
    {
        std::lock_guard lock(Mutex);
        WakeRequested = true;
    }
    Changed.notify_all();
}

}  // namespace owl
