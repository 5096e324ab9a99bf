#pragma once

#include "platform/win32/types.h"

#include <condition_variable>
#include <mutex>

// Locks, events and sleeping with the semantics the system relies on:
// critical sections may be entered again by the thread that holds them.
namespace win32 {

struct CRITICAL_SECTION {
    std::recursive_mutex mutex;
};

void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);

// Holds a critical section for its lifetime.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CRITICAL_SECTION& section) : section_(section) {
        section_.mutex.lock();
    }
    ~CriticalSectionLock() { section_.mutex.unlock(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CRITICAL_SECTION& section_;
};

// An event object: a manual-reset event stays set until reset; an auto-reset
// event releases one waiter and resets itself.
class Event {
public:
    explicit Event(bool manualReset = false, bool initialState = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // WAIT_OBJECT_0 when signalled, WAIT_TIMEOUT when the time ran out.
    DWORD Wait(DWORD timeoutMs = INFINITE);
    bool IsSet() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool manualReset_;
    bool signalled_;
};

void Sleep(DWORD ms);
// Milliseconds since an arbitrary start, wrapping like the original counter.
DWORD GetTickCount();
DWORD GetCurrentThreadId();

}  // namespace win32
