#include "platform/owl/thread.h"

#include "platform/win32/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace owl;

class TSleeper : public TThread {
public:
    ~TSleeper() override { TerminateAndWait(); }
    std::atomic<int> rounds{0};
    std::atomic<bool> sleptFully{true};
    std::atomic<bool> sleeping{false};

protected:
    int Run() override {
        while (!ShouldTerminate()) {
            sleeping = true;
            if (!Sleep(60000))
                sleptFully = false;
            ++rounds;
        }
        return 42;
    }
};

TEST(TThread, TerminateWakesItsSleepAndWaitGetsTheExit) {
    TSleeper thread;
    EXPECT_EQ(thread.GetStatus(), TThread::Created);
    EXPECT_EQ(thread.WaitForExit(0), win32::WAIT_OBJECT_0);  // never started
    ASSERT_TRUE(thread.Start());
    EXPECT_FALSE(thread.Start());
    EXPECT_EQ(thread.WaitForExit(20), win32::WAIT_TIMEOUT);
    // A loaded machine may start the thread late: it is asked to end once it
    // sleeps, so that the end wakes a sleep rather than comes before it.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !thread.sleeping.load() && std::chrono::steady_clock::now() < until;)
        std::this_thread::yield();
    ASSERT_TRUE(thread.sleeping.load());
    // The wait's bound is a hang guard: far above the moment an end takes,
    // far below the minute's sleep it must cut short.
    EXPECT_EQ(thread.TerminateAndWait(30000), win32::WAIT_OBJECT_0);
    EXPECT_EQ(thread.GetStatus(), TThread::Finished);
    EXPECT_EQ(thread.GetExitCode(), 42);
    EXPECT_FALSE(thread.sleptFully.load());
    EXPECT_EQ(thread.rounds.load(), 1);
}

// A thread that needs the UI thread while the UI thread waits for it to end.
class TNeedsUi : public TThread {
public:
    ~TNeedsUi() override { TerminateAndWait(); }
    std::atomic<bool> asking{false};
    std::atomic<int> answer{-1};

protected:
    int Run() override {
        asking = true;
        answer = win32::RunOnUiThread([] {}) ? 1 : 0;
        return 0;
    }
};

TEST(TThread, WaitingForAThreadReleasesItsCallsOntoTheUiThread) {
    TNeedsUi thread;
    ASSERT_TRUE(thread.Start());
    while (!thread.asking)
        std::this_thread::yield();
    // This is the UI thread, and it pumps nothing while it waits.
    EXPECT_EQ(thread.TerminateAndWait(10000), win32::WAIT_OBJECT_0);
    EXPECT_EQ(thread.answer.load(), 0);
}

TEST(TCriticalSection, LockIsRecursive) {
    TCriticalSection section;
    {
        TCriticalSection::Lock outer(section);
        TCriticalSection::Lock inner(section);
        EXPECT_TRUE(section.TryEnter());
        section.Leave();
    }
    EXPECT_TRUE(section.TryEnter());
    section.Leave();
}

}  // namespace
