/*
 * Maps critical sections, events, sleeping and tick counts onto the standard library. Critical
 * sections are recursive mutexes, so initializing and deleting them does nothing. An Event pairs a
 * flag with a condition variable: Set raises the flag and wakes waiters, and Wait consumes it when
 * the event is auto-reset.
 */
#include "platform/win32/sync.h"

#include <chrono>
#include <functional>
#include <thread>

namespace win32 {

void InitializeCriticalSection(CRITICAL_SECTION*) {}
void DeleteCriticalSection(CRITICAL_SECTION*) {}
void EnterCriticalSection(CRITICAL_SECTION* section) {
    section->mutex.lock();
}
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) {
    return section->mutex.try_lock() ? TRUE : FALSE;
}
void LeaveCriticalSection(CRITICAL_SECTION* section) {
    section->mutex.unlock();
}

Event::Event(bool manualReset, bool initialState)
    : manualReset_(manualReset), signalled_(initialState) {}

void Event::Set() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    // An auto-reset event wakes one waiter, since the first to run clears the flag; a manual-reset
    // event wakes every waiter.
    if (manualReset_)
        changed_.notify_all();
    else
        changed_.notify_one();
}

void Event::Reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

DWORD Event::Wait(DWORD timeoutMs) {
    std::unique_lock lock(mutex_);
    auto isSet = [this] { return signalled_; };
    if (timeoutMs == INFINITE)
        changed_.wait(lock, isSet);
    else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSet))
        return WAIT_TIMEOUT;
    // The flag is cleared while the lock is still held, so only one waiter of an auto-reset event
    // sees it set.
    if (!manualReset_)
        signalled_ = false;
    return WAIT_OBJECT_0;
}

bool Event::IsSet() const {
    std::lock_guard lock(mutex_);
    return signalled_;
}

void Sleep(DWORD ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

DWORD GetTickCount() {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    // Cutting the count to 32 bits makes it wrap after 2^32 ms, about 49.7 days.
    return DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

DWORD GetCurrentThreadId() {
    // The value is a hash of the standard thread id cut to DWORD, not a kernel thread id.
    return DWORD(std::hash<std::thread::id>()(std::this_thread::get_id()));
}

}  // namespace win32
