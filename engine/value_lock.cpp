#include "engine/value_lock.h"

namespace {

// This thread's number for the value locks: 1, 2, ... in the order threads
// first take one.
std::uint32_t ThreadNumber() {
    static std::atomic<std::uint32_t> last{0};
    thread_local const std::uint32_t mine = ++last;
    return mine;
}

}  // namespace

void TValueLock::lock() {
    const std::uint32_t me = ThreadNumber();
    // Only this thread ever stores its own number here.
    if (Owner.load(std::memory_order_relaxed) == me) {
        ++Depth;
        return;
    }
    std::uint32_t seen = 0;
    while (!Owner.compare_exchange_weak(seen, me, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
        if (seen != 0)
            Owner.wait(seen, std::memory_order_relaxed);
        seen = 0;
    }
    Depth = 1;
}

void TValueLock::unlock() {
    if (--Depth > 0)
        return;
    Owner.store(0, std::memory_order_release);
    Owner.notify_one();
}
