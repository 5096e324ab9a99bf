#include "platform/win32/messages.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/sync.h"
#include "platform/win32/window.h"
#include "tests/support/separate_process.h"
#include "tests/support/ui_pump.h"

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace win32;

struct Received {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool onUiThread;
};

// A window object that records what reaches it.
class RecordingTarget : public WindowTarget {
public:
    RecordingTarget() { handle = RegisterWindowTarget(*this); }
    ~RecordingTarget() override {
        if (handle)
            ReleaseWindowHandle(handle);
    }

    LRESULT ReceiveMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        received.push_back({msg, wParam, lParam, IsUiThread()});
        if (onMessage)
            return onMessage(msg, wParam, lParam);
        return LRESULT(wParam) + 1;
    }
    QWidget* TargetWidget() const override { return nullptr; }
    std::string TargetClassName() const override { return "RecordingTarget"; }
    std::string TargetText() const override { return text; }
    void SetTargetText(const std::string& value) override { text = value; }
    int TargetId() const override { return 7; }
    HWND TargetParent() const override { return 0; }
    HWND TargetChild(int) const override { return 0; }
    UINT TargetCheck() const override { return 0; }
    void SetTargetCheck(UINT) override {}
    void DestroyTarget() override {
        ReleaseWindowHandle(handle);
        handle = 0;
    }

    HWND handle = 0;
    std::string text;
    std::vector<Received> received;
    std::function<LRESULT(UINT, WPARAM, LPARAM)> onMessage;
};

TEST(Handles, AreDistinctAndNeverReused) {
    HWND first;
    {
        RecordingTarget target;
        first = target.handle;
        EXPECT_TRUE(IsWindow(first));
    }
    EXPECT_FALSE(IsWindow(first));
    RecordingTarget second;
    EXPECT_NE(second.handle, first);
    EXPECT_FALSE(IsWindow(0));
}

TEST(PostMessage, ArrivesInOrderOnTheUiThreadFromAnyThread) {
    RecordingTarget target;
    ASSERT_TRUE(PostMessage(target.handle, WM_USER + 1, 1, 0));
    std::thread worker([&] {
        for (WPARAM i = 2; i <= 100; ++i)
            PostMessage(target.handle, WM_USER + 1, i, -LPARAM(i));
    });
    worker.join();
    // Not delivered inside the call: only the loop delivers.
    EXPECT_TRUE(target.received.empty());
    ASSERT_TRUE(testenv::PumpUntil([&] { return target.received.size() == 100; }));
    for (size_t i = 0; i < target.received.size(); ++i) {
        EXPECT_EQ(target.received[i].wParam, WPARAM(i + 1));
        EXPECT_TRUE(target.received[i].onUiThread);
    }
}

TEST(PostMessage, ToAnInvalidOrDestroyedWindowFailsOrIsDropped) {
    EXPECT_FALSE(PostMessage(987654, WM_USER, 0, 0));
    auto target = std::make_unique<RecordingTarget>();
    HWND hwnd = target->handle;
    ASSERT_TRUE(PostMessage(hwnd, WM_USER, 0, 0));
    target->DestroyTarget();
    std::vector<Received> seen = target->received;
    target.reset();
    // The queued message for the dead handle is dropped, not delivered.
    testenv::PumpUntil([] { return false; }, 50);
    EXPECT_TRUE(seen.empty());
}

TEST(PostMessage, AFullQueueRefusesMorePosts) {
    RecordingTarget target;
    int accepted = 0;
    while (accepted < 20000 && PostMessage(target.handle, WM_USER, 0, 0))
        ++accepted;
    EXPECT_EQ(accepted, 10000);
    // Once the UI thread has taken them, posting works again.
    ASSERT_TRUE(testenv::PumpUntil([&] { return target.received.size() == 10000; }));
    EXPECT_TRUE(PostMessage(target.handle, WM_USER, 0, 0));
}

TEST(SendMessage, OnTheUiThreadRunsAtOnce) {
    RecordingTarget target;
    EXPECT_EQ(SendMessage(target.handle, WM_USER, 41, 0), 42);
    ASSERT_EQ(target.received.size(), 1u);
    EXPECT_EQ(SendMessage(0, WM_USER, 41, 0), 0);
}

TEST(SendMessage, FromAWorkerBlocksUntilTheUiThreadHandledIt) {
    RecordingTarget target;
    std::atomic<LRESULT> result{-1};
    std::thread worker([&] { result = SendMessage(target.handle, WM_USER, 9, 0); });
    ASSERT_TRUE(testenv::PumpUntil([&] { return result.load() != -1; }));
    worker.join();
    EXPECT_EQ(result.load(), 10);
    ASSERT_EQ(target.received.size(), 1u);
    EXPECT_TRUE(target.received[0].onUiThread);
}

TEST(SendMessage, ReturnsZeroAtOnceOnceTheWindowIsClosing) {
    RecordingTarget target;
    // The window starts closing while handling a post that the worker made
    // just before its send: the send, queued or not yet, gets 0 and never
    // runs, and the worker does not wait for the window.
    target.onMessage = [&](UINT msg, WPARAM, LPARAM) {
        if (msg == WM_USER + 3)
            MarkWindowClosing(target.handle);
        return LRESULT(1);
    };
    std::atomic<LRESULT> result{-1};
    std::thread worker([&] {
        PostMessage(target.handle, WM_USER + 3, 0, 0);
        result = SendMessage(target.handle, WM_USER, 5, 0);
    });
    ASSERT_TRUE(testenv::PumpUntil([&] { return result.load() != -1; }));
    worker.join();
    EXPECT_EQ(result.load(), 0);
    LRESULT later = -1;
    std::thread again([&] { later = SendMessage(target.handle, WM_USER, 5, 0); });
    again.join();
    EXPECT_EQ(later, 0);
    // Posted messages still arrive.
    ASSERT_TRUE(PostMessage(target.handle, WM_USER + 4, 0, 0));
    ASSERT_TRUE(testenv::PumpUntil([&] { return target.received.back().msg == WM_USER + 4; }));
    for (const Received& r : target.received)
        EXPECT_NE(r.msg, WM_USER);
}

TEST(SendMessage, ShutdownReleasesWaitingSendersAndCalls) {
    // The shutdown is for good: the later tests need messaging.
    testenv::InSeparateProcess([] {
        RecordingTarget target;
        std::atomic<int> done{0};
        std::atomic<LRESULT> sendResult{-1};
        std::atomic<bool> callRan{false};
        std::atomic<bool> callResult{true};
        std::thread sender([&] {
            sendResult = SendMessage(target.handle, WM_USER, 1, 0);
            ++done;
        });
        std::thread caller([&] {
            callResult = RunOnUiThread([&] { callRan = true; });
            ++done;
        });
        // Both are queued or about to be; shutting down releases them.
        std::this_thread::yield();
        ShutdownMessaging();
        sender.join();
        caller.join();
        // Whatever reached the queue before the shutdown got 0 / false; nothing
        // later can block.
        EXPECT_EQ(done.load(), 2);
        EXPECT_TRUE(sendResult.load() == 0);
        EXPECT_FALSE(callResult.load());
        EXPECT_FALSE(callRan.load());
        EXPECT_TRUE(IsShuttingDown());
        EXPECT_EQ(SendMessage(target.handle, WM_USER, 1, 0), 2);  // the UI thread itself still may
    });
}

TEST(RunOnUiThread, RunsTheCallThereAndWaits) {
    std::atomic<bool> onUi{false};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        bool ok = RunOnUiThread([&] { onUi = IsUiThread(); });
        finished = ok;
    });
    ASSERT_TRUE(testenv::PumpUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_TRUE(onUi.load());
    bool direct = false;
    EXPECT_TRUE(RunOnUiThread([&] { direct = true; }));
    EXPECT_TRUE(direct);
}

TEST(Timers, DeliverWmTimerWithTheirIdUntilKilled) {
    RecordingTarget target;
    EXPECT_EQ(SetTimer(target.handle, 3, 5), 3u);
    ASSERT_TRUE(testenv::PumpUntil([&] { return target.received.size() >= 2; }));
    for (const Received& r : target.received) {
        EXPECT_EQ(r.msg, WM_TIMER);
        EXPECT_EQ(r.wParam, 3u);
    }
    EXPECT_TRUE(KillTimer(target.handle, 3));
    EXPECT_FALSE(KillTimer(target.handle, 3));
    size_t count = target.received.size();
    testenv::PumpUntil([] { return false; }, 60);
    EXPECT_EQ(target.received.size(), count);
}

TEST(Timers, SettingARunningTimerReArmsIt) {
    RecordingTarget target;
    // A long timer re-armed with 1 ms fires at once, and only as the new one.
    SetTimer(target.handle, 1, 60000);
    target.onMessage = [&](UINT msg, WPARAM id, LPARAM) {
        if (msg == WM_TIMER)
            KillTimer(target.handle, id);  // one-shot, as the scheduler does
        return LRESULT(0);
    };
    SetTimer(target.handle, 1, 1);
    ASSERT_TRUE(testenv::PumpUntil([&] { return target.received.size() == 1; }, 2000));
    testenv::PumpUntil([] { return false; }, 30);
    EXPECT_EQ(target.received.size(), 1u);
    EXPECT_EQ(SetTimer(0, 1, 10), 0u);
}

TEST(Timers, SetFromAWorkerThreadRunsOnTheUiThread) {
    RecordingTarget target;
    std::atomic<UINT_PTR> id{0};
    std::thread worker([&] { id = SetTimer(target.handle, 8, 1); });
    ASSERT_TRUE(testenv::PumpUntil([&] { return !target.received.empty(); }));
    worker.join();
    EXPECT_EQ(id.load(), 8u);
    EXPECT_TRUE(target.received[0].onUiThread);
    KillTimer(target.handle, 8);
}

TEST(Timers, StopWhenTheWindowGoes) {
    auto target = std::make_unique<RecordingTarget>();
    HWND hwnd = target->handle;
    SetTimer(hwnd, 2, 1);
    target.reset();
    EXPECT_FALSE(KillTimer(hwnd, 2));
}

// A window-less timer that runs beside a window timer of the same interval
// (the clock beside the scheduler) fires in the window timer's wake-up, never
// before its own interval has passed, and keeps its rate.
TEST(Timers, SystemTimerSharesTheWakeUpOfAWindowTimer) {
    using Clock = std::chrono::steady_clock;
    RecordingTarget window;
    std::vector<Clock::time_point> systemTicks;
    // Each system tick queues a call behind it: a window tick that comes
    // before the call ran came in the same wake-up.
    bool systemTickUnanswered = false;
    struct WindowTick {
        size_t systemTicksBefore;
        bool shared;
    };
    std::vector<WindowTick> windowTicks;
    window.onMessage = [&](UINT msg, WPARAM id, LPARAM) {
        if (msg == WM_TIMER) {
            windowTicks.push_back({systemTicks.size(), systemTickUnanswered});
            // Re-armed at every tick, as the scheduler does.
            KillTimer(window.handle, id);
            SetTimer(window.handle, id, 100);
        }
        return LRESULT(0);
    };
    QObject queue;
    SetTimer(window.handle, 1, 100);
    testenv::PumpUntil([] { return false; }, 40);
    const Clock::time_point systemStart = Clock::now();
    const UINT_PTR id = SetSystemTimer(100, [&] {
        systemTicks.push_back(Clock::now());
        systemTickUnanswered = true;
        QMetaObject::invokeMethod(
            &queue, [&] { systemTickUnanswered = false; }, Qt::QueuedConnection);
    });
    ASSERT_NE(id, 0u);
    // Twelve ticks take about 1.2 s; the bound only guards against a hang.
    testenv::PumpUntil([&] { return systemTicks.size() >= 12; }, 30000);
    ASSERT_GE(systemTicks.size(), 12u);
    EXPECT_GE(systemTicks.front() - systemStart, std::chrono::milliseconds(100));
    for (size_t i = 1; i < systemTicks.size(); ++i)
        EXPECT_GE(systemTicks[i] - systemTicks[i - 1], std::chrono::milliseconds(100)) << i;
    // After the first ticks every window tick brings a system tick and no
    // system tick comes alone: it keeps the window timer's rate.
    int shared = 0;
    for (size_t i = 0; i < windowTicks.size(); ++i) {
        if (windowTicks[i].systemTicksBefore < 4)
            continue;
        EXPECT_TRUE(windowTicks[i].shared) << "window tick " << i;
        shared += windowTicks[i].shared;
    }
    EXPECT_EQ(shared, int(systemTicks.size()) - 3);
    EXPECT_TRUE(KillSystemTimer(id));
    const size_t count = systemTicks.size();
    const size_t windowCount = windowTicks.size();
    ASSERT_TRUE(testenv::PumpUntil([&] { return windowTicks.size() >= windowCount + 2; }, 30000));
    EXPECT_EQ(systemTicks.size(), count);
    KillTimer(window.handle, 1);
}

// A timer set again in its own tick (the scheduler's way) comes no earlier
// than its interval after it was set, whether the tick took no time or
// longer than the slack the shared wake-up leaves, and not a whole interval
// late: it comes before a plain Qt timer set a little longer at the same
// time, which a busy machine holds up as much.
TEST(Timers, TimerSetAgainInItsTickComesNoEarlierThanItsInterval) {
    using Clock = std::chrono::steady_clock;
    for (int workMs : {0, 3}) {
        SCOPED_TRACE(workMs);
        RecordingTarget window;
        std::vector<Clock::time_point> sets, ticks;
        std::vector<size_t> outrun;
        QObject references;
        const auto setTimer = [&] {
            sets.push_back(Clock::now());
            SetTimer(window.handle, 1, 100);
            const size_t set = sets.size();
            QTimer::singleShot(115, Qt::PreciseTimer, &references, [&, set] {
                if (ticks.size() < set)
                    outrun.push_back(set - 1);
            });
        };
        window.onMessage = [&](UINT msg, WPARAM id, LPARAM) {
            if (msg != WM_TIMER)
                return LRESULT(0);
            ticks.push_back(Clock::now());
            KillTimer(window.handle, id);
            // Every other tick works a while before it sets the next one.
            if (ticks.size() % 2 == 0)
                while (Clock::now() - ticks.back() < std::chrono::milliseconds(workMs)) {
                }
            setTimer();
            return LRESULT(0);
        };
        setTimer();
        // Ten ticks take about a second; the bound only guards against a hang.
        testenv::PumpUntil([&] { return ticks.size() >= 10; }, 30000);
        KillTimer(window.handle, 1);
        ASSERT_GE(ticks.size(), 10u);
        for (size_t i = 0; i < ticks.size(); ++i)
            EXPECT_GE(ticks[i] - sets[i], std::chrono::milliseconds(100)) << "tick " << i;
        for (size_t set : outrun)
            EXPECT_GE(set, ticks.size()) << "tick " << set << " came after the later Qt timer";
    }
}

TEST(PostQuitMessage, EndsTheRunningLoopWithItsCode) {
    PostQuitMessage(7);
    EXPECT_EQ(QCoreApplication::exec(), 7);
}

TEST(WindowOperations, ReachTheTargetByHandle) {
    RecordingTarget target;
    EXPECT_TRUE(SetWindowText(target.handle, "hello"));
    EXPECT_EQ(GetWindowText(target.handle), "hello");
    char small[4];
    EXPECT_EQ(GetWindowText(target.handle, small, sizeof small), 3);
    EXPECT_STREQ(small, "hel");
    EXPECT_EQ(GetWindowTextLength(target.handle), 5);
    char name[20];
    EXPECT_EQ(GetClassName(target.handle, name, sizeof name), 15);
    EXPECT_STREQ(name, "RecordingTarget");
    EXPECT_EQ(GetDlgCtrlID(target.handle), 7);
    EXPECT_EQ(GetClassName(0, name, sizeof name), 0);
    std::string fromWorker;
    std::thread worker([&] { fromWorker = GetWindowText(target.handle); });
    ASSERT_TRUE(testenv::PumpUntil([&] { return !fromWorker.empty(); }));
    worker.join();
    EXPECT_EQ(fromWorker, "hello");
}

// A top-level widget behind a handle, with the class name and owner it is
// given.
class WidgetTarget : public WindowTarget {
public:
    WidgetTarget(std::string className, HWND owner)
        : className(std::move(className)), owner(owner) {
        handle = RegisterWindowTarget(*this);
    }
    ~WidgetTarget() override { ReleaseWindowHandle(handle); }

    LRESULT ReceiveMessage(UINT, WPARAM, LPARAM) override { return 0; }
    QWidget* TargetWidget() const override { return &widget; }
    std::string TargetClassName() const override { return className; }
    std::string TargetText() const override { return {}; }
    void SetTargetText(const std::string&) override {}
    int TargetId() const override { return 0; }
    HWND TargetParent() const override { return owner; }
    HWND TargetChild(int) const override { return 0; }
    UINT TargetCheck() const override { return 0; }
    void SetTargetCheck(UINT) override {}
    void DestroyTarget() override {}

    mutable QWidget widget;
    std::string className;
    HWND owner;
    HWND handle = 0;
};

TEST(FindOwnTopLevelWindow, FindsAnUnownedWindowOfTheClassWhateverItsCase) {
    WidgetTarget main("Main Frame", 0);
    WidgetTarget popup("Owned Popup", main.handle);
    QWidget noHandle;
    struct Case {
        const char* ClassName;
        HWND Found;
    };
    for (const Case& c : {Case{"Main Frame", main.handle}, Case{"MAIN frame", main.handle},
                          Case{"Owned Popup", 0}, Case{"Main", 0}, Case{"", 0}}) {
        SCOPED_TRACE(c.ClassName);
        EXPECT_EQ(FindOwnTopLevelWindow(c.ClassName), c.Found);
    }
    // From a worker the search runs on the UI thread.
    HWND fromWorker = 0;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        fromWorker = FindOwnTopLevelWindow("main frame");
        done = true;
    });
    ASSERT_TRUE(testenv::PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(fromWorker, main.handle);
}

}  // namespace
