#include "platform/owl/thread.h"

#include <chrono>
#include <cstdio>
#include <exception>

namespace owl {

TThread::TThread() = default;

TThread::~TThread() {
    Terminate();
    if (Thread.joinable())
        Thread.join();
}

bool TThread::Start() {
    std::lock_guard lock(Mutex);
    if (Status != Created)
        return false;
    Status = Running;
    Thread = std::thread(&TThread::Main, this);
    return true;
}

void TThread::Main() {
    int code = -1;
    try {
        code = Run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "thread ended by an exception: %s\n", error.what());
    }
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
        std::unique_lock lock(Mutex);
        auto ended = [this] { return Status != Running; };
        if (timeoutMs == NoLimit)
            Changed.wait(lock, ended);
        else if (!Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended))
            return win32::WAIT_TIMEOUT;
    }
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
    return !Changed.wait_for(lock, std::chrono::milliseconds(ms),
                             [this] { return TerminateRequested.load(); });
}

}  // namespace owl
