#pragma once

#include <atomic>
#include <cstdint>

// A recursive lock in 8 bytes: every job, action and registry-backed value
// holds its own (one lock shared between values could be taken under the
// store's transaction by another thread), and a store of many jobs holds
// hundreds of thousands of them.
class TValueLock {
public:
    void lock();
    void unlock();

private:
    // The holding thread's number (see lock), 0 when free.
    std::atomic<std::uint32_t> Owner{0};
    std::uint32_t Depth = 0;
};
