/*
 * Drives the tray-icon animation thread against a recording sink. The tests check which tray gets
 * frames, in what order, which frame set the scheduler switch selects, and that both icons are
 * removed when the thread ends. TRecordingTray stores each change or removal under a mutex and
 * lets the test thread block until a given number of frames for one tray has arrived. Cycle builds
 * the expected frame order to compare against. The last two tests use the shared tray service and
 * the icon resources themselves.
 */
#include "app/icon_thread.h"

#include "app/messages.h"
#include "platform/owl/tray.h"
#include "resources/app_pictures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Records what the thread does to the tray: icon id per change, 0 for removal.
struct TRecordingTray {
    // One tray call: which tray and which icon id, 0 meaning removal. Defaulted equality lets
    // whole call lists be compared.
    struct TCall {
        unsigned TrayId;
        int IconId;
        bool operator==(const TCall&) const = default;
    };
    std::mutex Mutex;
    std::condition_variable Changed;
    std::vector<TCall> Calls;

    // The change callback records the icon id and the removal callback records 0, both through
    // Add.
    TIconThread::TTraySink Sink() {
        return {[this](win32::UINT tray, int icon) { Add({tray, icon}); },
                [this](win32::UINT tray) { Add({tray, 0}); }};
    }
    void Add(TCall call) {
        std::lock_guard lock(Mutex);
        Calls.push_back(call);
        // Notifies while holding the lock, so a waiter's predicate sees the new call.
        Changed.notify_all();
    }
    // Waits until n changes of the tray icon have come.
    bool WaitFor(unsigned tray, std::size_t n) {
        std::unique_lock lock(Mutex);
        // Counts only frames, not removals, for that tray. After 10 seconds it returns false, so a
        // stalled thread fails the test instead of hanging it.
        return Changed.wait_for(lock, std::chrono::seconds(10), [&] {
            std::size_t count = 0;
            for (const TCall& c : Calls)
                count += c.TrayId == tray && c.IconId != 0;
            return count >= n;
        });
    }
    std::vector<int> IconsOf(unsigned tray) {
        std::lock_guard lock(Mutex);
        std::vector<int> ids;
        for (const TCall& c : Calls)
            if (c.TrayId == tray && c.IconId != 0)
                ids.push_back(c.IconId);
        return ids;
    }
};

// The offset for step i is (i + 1) modulo CycleFrames. Step 0 is therefore first + 1, and after
// the last offset the run wraps back to first.
std::vector<int> Cycle(int first, std::size_t n) {
    // The frame advances before it is drawn: a run starts on the second one.
    std::vector<int> ids;
    for (std::size_t i = 0; i < n; ++i)
        ids.push_back(first + int((i + 1) % TIconThread::CycleFrames));
    return ids;
}

TEST(IconThread, CyclesTheSetOfTheIconItAnimatesAndRemovesBothIconsAtTheEnd) {
    struct TCase {
        bool Main, Mail, SchedulerOn;
        int MainFirst, MailFirst;  // 0: that icon is left alone
    } cases[] = {
        {true, false, true, 2001, 0},
        {true, false, false, 2101, 0},
        {false, true, true, 0, 2201},
        {true, true, true, 2001, 2201},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Main << c.Mail << c.SchedulerOn);
        TRecordingTray tray;
        std::atomic<bool> schedulerOn{c.SchedulerOn};
        // The scheduler switch is read through an atomic so a test can flip it while the thread
        // runs.
        TIconThread thread(tray.Sink(), [&] { return schedulerOn.load(); }, 1);
        thread.SetAnimateMain(c.Main);
        thread.SetAnimateSecond(c.Mail);
        ASSERT_TRUE(thread.Start());
        const std::size_t n = 15;  // over a whole cycle
        if (c.MainFirst) {
            ASSERT_TRUE(tray.WaitFor(TrayIdProgram, n));
        }
        if (c.MailFirst) {
            ASSERT_TRUE(tray.WaitFor(TrayIdMail, n));
        }
        thread.TerminateAndWait();
        for (auto [trayId, first] : {std::pair{TrayIdProgram, c.MainFirst},
                                     std::pair{TrayIdMail, c.MailFirst}}) {
            std::vector<int> ids = tray.IconsOf(trayId);
            if (!first) {
                EXPECT_TRUE(ids.empty());
                continue;
            }
            // Drops frames drawn after the wait but before termination; WaitFor already proved at
            // least n were drawn.
            ids.resize(n);
            EXPECT_EQ(ids, Cycle(first, n));
        }
        // Termination removes the program icon and then the mail icon as the last two calls, in
        // every case whatever was animated.
        ASSERT_GE(tray.Calls.size(), 2u);
        EXPECT_EQ(tray.Calls[tray.Calls.size() - 2], (TRecordingTray::TCall{TrayIdProgram, 0}));
        EXPECT_EQ(tray.Calls.back(), (TRecordingTray::TCall{TrayIdMail, 0}));
    }
}

TEST(IconThread, SwitchedOnAndAtOnceOffLeavesTheIconsAlone) {
    TRecordingTray tray;
    TIconThread thread(tray.Sink(), [] { return true; }, 1);
    thread.SetAnimateMain(true);
    // Switched off before Start, the thread never draws. The sleep gives it time to draw if it
    // would, leaving only the two removals.
    thread.SetAnimateMain(false);
    ASSERT_TRUE(thread.Start());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    thread.TerminateAndWait();
    std::vector<TRecordingTray::TCall> removals = {{TrayIdProgram, 0}, {TrayIdMail, 0}};
    EXPECT_EQ(tray.Calls, removals);
}

TEST(IconThread, TheSchedulerSwitchChangesTheSetFromTheNextFrame) {
    TRecordingTray tray;
    std::atomic<bool> schedulerOn{true};
    TIconThread thread(tray.Sink(), [&] { return schedulerOn.load(); }, 1);
    thread.SetAnimateMain(true);
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(tray.WaitFor(TrayIdProgram, 3));
    schedulerOn = false;
    // Counted from the switch: a slow test thread may find many frames
    // drawn already. One frame may have read the switch before it flipped.
    const std::size_t atSwitch = tray.IconsOf(TrayIdProgram).size();
    // At least 27 more frames after the switch, so the off set is seen over more than one run of
    // offsets.
    ASSERT_TRUE(tray.WaitFor(TrayIdProgram, atSwitch + 27));
    thread.TerminateAndWait();
    std::vector<int> ids = tray.IconsOf(TrayIdProgram);
    // On set, then off set, never back; each frame follows the one before.
    std::size_t switchAt = 0;
    // The first id of 2101 or more marks where the scheduler-off set began.
    while (switchAt < ids.size() && ids[switchAt] < 2101)
        ++switchAt;
    // The three frames waited for before the switch must all come from the on set.
    ASSERT_GE(switchAt, 3u);
    ASSERT_LT(switchAt, ids.size());
    for (std::size_t i = 1; i < ids.size(); ++i) {
        EXPECT_EQ(ids[i] < 2101, i < switchAt);
        // Each set starts at an id ending in 01, so id % 100 - 1 is the frame offset. For example,
        // 2004 has offset 3 and must follow an id with offset 2. After the last offset the next
        // offset is 0, and the count carries on across the set change.
        EXPECT_EQ((ids[i] % 100 - 1), (ids[i - 1] % 100) % TIconThread::CycleFrames) << i;
    }
}

TEST(IconThread, TheTrayServiceGetsTheFramesAndLosesBothIcons) {
    owl::TTrayService& tray = owl::TTrayService::Get();
    tray.Clear();
    ASSERT_TRUE(tray.Add(TrayIdProgram, nullptr, nullptr, nullptr));
    ASSERT_TRUE(tray.Add(TrayIdMail, nullptr, nullptr, nullptr));
    {
        // Default-constructed, the thread draws into the shared tray service. Leaving this block
        // destroys it, which must remove both icons.
        TIconThread thread;
        thread.SetAnimateMain(true);
        ASSERT_TRUE(thread.Start());
        // Polls up to 100 times, 50 ms apart, for two frames.
        for (int i = 0; i < 100 && tray.GetPictureChanges(TrayIdProgram) < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_GE(tray.GetPictureChanges(TrayIdProgram), 2);
        EXPECT_EQ(tray.GetPictureChanges(TrayIdMail), 0);
    }
    EXPECT_FALSE(tray.IsPresent(TrayIdProgram));
    EXPECT_FALSE(tray.IsPresent(TrayIdMail));
}

TEST(IconThread, EveryFrameOfTheThreeSetsIsDrawnAndTheyDiffer) {
    for (int first : {2001, 2101, 2201}) {
        for (int k = 0; k < resources::IconAnimationFrames; ++k) {
            resources::AppBitmap b = resources::LoadAppIcon(first + k);
            ASSERT_EQ(b.Width, 16) << first + k;
            ASSERT_EQ(b.Height, 16);
            // Each frame must differ from the one before it, so the animation visibly moves.
            if (k) {
                EXPECT_NE(b.Pixels, resources::LoadAppIcon(first + k - 1).Pixels) << first + k;
            }
        }
        // One past the last frame of a set there is no icon: loading it gives empty pixels.
        EXPECT_TRUE(resources::LoadAppIcon(first + resources::IconAnimationFrames).Pixels.empty());
    }
    EXPECT_NE(resources::LoadAppIcon(2001).Pixels, resources::LoadAppIcon(2101).Pixels);
}

}  // namespace
