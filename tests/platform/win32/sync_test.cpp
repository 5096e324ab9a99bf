/*
 * Checks the win32 critical section and event primitives with real threads. A critical section is
 * re-entrant for its holder and refused to other threads, and CriticalSectionLock enters it for a
 * scope. An auto-reset Event lets one wait through and clears itself, while a manual-reset one
 * stays set until Reset.
 */
#include "platform/win32/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace win32;

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    // The holder enters twice, so it must leave twice below before the section is free.
    EXPECT_TRUE(TryEnterCriticalSection(&section));  // the holder again
    // Starting at true means the check passes only if the thread actually ran and was refused.
    std::atomic<bool> otherGotIt{true};
    std::thread other([&] {
        otherGotIt = TryEnterCriticalSection(&section) != FALSE;
        if (otherGotIt)
            LeaveCriticalSection(&section);
    });
    other.join();
    EXPECT_FALSE(otherGotIt.load());
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);

    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                CriticalSectionLock lock(section);
                // Nesting on one thread must not deadlock; four threads of 10000 steps reach 40000
                // only if no increments overlap.
                CriticalSectionLock again(section);
                ++counter;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
    DeleteCriticalSection(&section);
}

TEST(Event, AutoResetReleasesOneWaiterManualResetStaysSet) {
    // The first zero wait takes the initial set state and the auto-reset clears it, so the second
    // wait times out.
    Event automatic(false, true);
    EXPECT_EQ(automatic.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(automatic.Wait(0), WAIT_TIMEOUT);

    Event manual(true, false);
    EXPECT_EQ(manual.Wait(1), WAIT_TIMEOUT);
    std::thread setter([&] { manual.Set(); });
    // The infinite wait returns once the other thread sets the event, and a manual-reset event
    // stays set for the zero wait after it.
    EXPECT_EQ(manual.Wait(INFINITE), WAIT_OBJECT_0);
    setter.join();
    EXPECT_EQ(manual.Wait(0), WAIT_OBJECT_0);
    manual.Reset();
    EXPECT_FALSE(manual.IsSet());
}

}  // namespace
