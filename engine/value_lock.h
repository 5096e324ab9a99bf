#pragma once

#include <atomic>
#include <cstdint>

// A recursive lock in 8 bytes: every job, action and home of registry-backed
// values holds its own, and a store of many jobs holds tens of thousands of
// them.
class TValueLock {
public:
    void lock();
    void unlock();

private:
    // The holding thread's number (see lock), 0 when free.
    std::atomic<std::uint32_t> Owner{0};
    std::uint32_t Depth = 0;
};
