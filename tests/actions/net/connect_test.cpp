/*
 * Tests the network connect and disconnect actions against TFakeNetworkManager, whose replies are
 * set per test and whose command lines are recorded. Execute picks its path from the method:
 * methods without dial-up return at once, and an already connected link may be used. Otherwise a
 * TJANetConnectActionWnd dials the entry on a thread and reports progress as status lines until a
 * notice, a cancel or the dial-limit timer decides. A successful dial leaves a process-wide held
 * line, which a disconnect action or another job's dial later drops. Set-up and tear-down shorten
 * that timer, release any held line and wait out dial threads so one test's commands cannot reach
 * the next.
 */
#include "actions/net/connect.h"

#include "actions/net/connect_window.h"
#include "actions/net/disconnect.h"
#include "actions/net/kinds.h"
#include "actions/net/ras_errors.h"
#include "engine/job.h"
#include "platform/win32/msgbox.h"
#include "tests/actions/frame/frame_fakes.h"
#include "tests/support/nmcli_fake.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using framefakes::TActionEnvironment;
using framefakes::TRecordingLink;
using Strings = std::vector<std::string>;

// Dials of this process still under way: their threads, by name.
int DialsUnderWay() {
    // Each entry under /proc/self/task is a thread of this process, and its comm file holds the
    // thread's name; getline drops the trailing newline so the compare can match. A directory that
    // cannot be read gives 0 through the error code.
    int dials = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        dials += name == "ql-dial";
    }
    return dials;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search moves one character past each match, so overlapping matches are counted too; text
    // without the substring gives 0.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class NetConnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No dial may hold a test for long, whatever goes wrong.
        Previous = SetActionTimerHook([this](win32::UINT_PTR id, win32::UINT ms) {
            return id == TJANetConnectActionWnd::DialLimitTimer ? DialLimitMs : ms;
        });
        // The held-line handle is process-wide, so each test starts with none held.
        DialUpConnectionHandle = 0;
        Connect.Method = TJobAction_NetConnect::MethodDialUp;
        Connect.Entry = "Mobile";
        Nm.Set("connections", "Mobile:gsm\nDSL:pppoe\nWired:802-3-ethernet\n");
    }
    void TearDown() override {
        Link.OnStatusLine = nullptr;
        // A line the test left up is hung up here so the next test does not start out holding it.
        if (DialUpConnectionHandle)
            ras::RasHangUp(DialUpConnectionHandle);
        DialUpConnectionHandle = 0;
        SetActionTimerHook(Previous);
        // A dial the test no longer waits for may not yet have run its
        // commands: run after this, they would reach the next test's fake.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Polls every 10 ms for up to 60 s before reporting a dial thread that outlived the test.
        while (DialsUnderWay() > 0 && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(DialsUnderWay(), 0) << "a dial outlived its test";
    }

    // Sets both Nm's list of active links and its name:kind:state lines.
    void Active(const std::string& names, const std::string& states) {
        Nm.Set("active", names);
        Nm.Set("active_state", states);
    }

    TActionEnvironment Env;
    TRecordingLink Link;
    win32::MessageBoxRecorder Boxes;
    nmfake::TFakeNetworkManager Nm;
    TJobAction_NetConnect Connect{-64};
    TJobAction_NetDisconnect Disconnect{-128};
    TTimerIntervalHook Previous;
    win32::UINT DialLimitMs = 20000;
};

// Methods 1 and 2 share mask 1, 3 gives 2 and 4 gives 4. Every other method listed gives 0,
// including the default method 5.
TEST_F(NetConnectTest, MaskFollowsTheMethod) {
    const std::pair<short, unsigned short> cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 4},
                                                      {5, 0}, {0, 0}, {6, 0}, {-2, 0}};
    for (auto [method, mask] : cases) {
        Connect.Method = method;
        EXPECT_EQ(Connect.GetConnectionMask(), mask) << method;
    }
}

TEST_F(NetConnectTest, MethodsWithoutDialUpNeitherDialNorExamine) {
    // Methods 1, 3 and 4 succeed with 1, and 5, 0 and 9 fail with 2. None of them calls the
    // network manager, and the status text stays at its no-error value.
    const std::pair<short, int> cases[] = {{1, 1}, {3, 1}, {4, 1}, {5, 2}, {0, 2}, {9, 2}};
    for (auto [method, result] : cases) {
        Connect.Method = method;
        Connect.SetLastRunStatus(0);
        EXPECT_EQ(Connect.Execute(nullptr), result) << method;
        EXPECT_EQ(Connect.GetLastRunStatus(), result);
        EXPECT_EQ(Connect.GetStatusText(), "No errors...");
    }
    EXPECT_EQ(Nm.Calls(), "");
    // A disconnect with no held line returns 1 without touching LastRunStatus.
    Disconnect.SetLastRunStatus(7);
    EXPECT_EQ(Disconnect.Execute(nullptr), 1);
    EXPECT_EQ(Disconnect.GetLastRunStatus(), 7);  // not stored
    EXPECT_EQ(Nm.Calls(), "");
}

TEST_F(NetConnectTest, ConnectionAlreadyUpDecidesWithoutDialling) {
    struct Case {
        bool UseExisting, OnlyExisting;
        int Result;
        const char* Status;
    } cases[] = {
        {true, false, 1, "No errors..."},
        {false, true, 1, "No errors..."},
        {false, false, 2, "Unable to use existing connection..."},
    };
    // Three links up, only the last one connected, under another entry.
    Nm.Set("connections", "A:gsm\nB:gsm\nOther ISP:pppoe\nMobile:gsm\n");
    // Other ISP is the only activated link; A is still activating and B has no state line.
    Active("A:gsm\nB:gsm\nOther ISP:pppoe\n", "A:gsm:activating\nOther ISP:pppoe:activated\n");
    for (const Case& c : cases) {
        Connect.UseExisting = c.UseExisting;
        Connect.OnlyExisting = c.OnlyExisting;
        // UseExisting or OnlyExisting accepts the activated link. With neither, a link up under
        // another entry fails with its own text.
        EXPECT_EQ(Connect.Execute(nullptr), c.Result);
        EXPECT_EQ(Connect.GetStatusText(), c.Status);
        // The status line gets the action's text ("No errors..." shows nothing).
        EXPECT_EQ(Link.StatusLines, c.Result == 2 ? Strings{c.Status} : Strings{});
        Link.StatusLines.clear();
        // Using a link the program did not dial never takes the held line.
        EXPECT_FALSE(HoldsDialUpConnection());
    }
    EXPECT_FALSE(Nm.Called("connection up"));
    // The program did not dial it: a disconnect leaves it up.
    EXPECT_EQ(Disconnect.Execute(nullptr), 1);
    EXPECT_FALSE(Nm.Called("connection down"));
}

// Mobile is only activating, so nothing counts as up. OnlyExisting then fails with 2 without
// dialling, and this path leaves the status text at its no-error value.
TEST_F(NetConnectTest, OnlyExistingWithNothingUpFailsWithoutDialling) {
    Connect.OnlyExisting = 1;
    Active("Mobile:gsm\n", "Mobile:gsm:activating\n");
    EXPECT_EQ(Connect.Execute(nullptr), 2);
    EXPECT_EQ(Connect.GetStatusText(), "No errors...");
    EXPECT_FALSE(Nm.Called("connection up"));
}

TEST_F(NetConnectTest, DialConnectsAndHoldsTheLineUntilDisconnect) {
    // With Nm's default replies, the dial of Mobile succeeds. Its status lines pass Opening Port
    // and end with Connected and the final text.
    EXPECT_EQ(Connect.Execute(nullptr), 1);
    EXPECT_EQ(Connect.GetLastRunStatus(), 1);
    EXPECT_EQ(Connect.GetStatusText(), "Successfull connection...");
    ASSERT_GE(Link.StatusLines.size(), 3u);
    EXPECT_NE(std::find(Link.StatusLines.begin(), Link.StatusLines.end(), "Opening Port"),
              Link.StatusLines.end());
    EXPECT_EQ(Strings(Link.StatusLines.end() - 2, Link.StatusLines.end()),
              (Strings{"Connected", "Successfull connection..."}));
    EXPECT_EQ(Link.TrayTips.back(), "");  // the window is gone
    EXPECT_TRUE(HoldsDialUpConnection());
    // The window removes itself from the Active list when the dial ends.
    EXPECT_TRUE(TJANetConnectActionWnd::Active.Empty());
    EXPECT_TRUE(Nm.Called("connection up id Mobile"));
    EXPECT_FALSE(Nm.Called("connection down"));

    // The held line belongs to this dial, so the disconnect takes Mobile down and releases it.
    EXPECT_EQ(Disconnect.Execute(nullptr), 1);
    EXPECT_FALSE(HoldsDialUpConnection());
    EXPECT_TRUE(Nm.Called("connection down id Mobile"));
}

TEST_F(NetConnectTest, FailedDialsShowTheirTextAndHangUp) {
    struct Case {
        const char* Entry;
        const char* Message;
        const char* Status;
        bool Reported;  // logged with a message box
    } cases[] = {
        {"Mobile", "Error: Connection activation failed: Secrets were required, but not provided.",
         "Authentication Failure", true},
        {"Mobile", "Error: Timeout expired (110 seconds)", "No answer...", false},
        {"Mobile", "Error: Connection activation failed: modem busy", "Error From Device", true},
        {"Gone", "", "Cannot Find Phonebook Entry", true},
    };
    // up_rc 4 makes the connection-up fail with up_msg as its output, and the message picks the
    // status: a secrets message becomes Authentication Failure, a timeout No answer... Reported
    // failures add one message box and a log line with the jantcnad(323) tag. An entry missing
    // from the connection list fails before any dial.
    Nm.Set("up_rc", "4");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Status);
        Nm.Set("up_msg", c.Message);
        Connect.Entry = c.Entry;
        // Boxes and the log build up over the cases, so each case compares against the count taken
        // before it runs.
        const size_t boxes = Boxes.Count();
        EXPECT_EQ(Connect.Execute(nullptr), 2);
        EXPECT_EQ(Connect.GetStatusText(), c.Status);
        EXPECT_EQ(Link.StatusLines.back(), c.Status);
        EXPECT_FALSE(HoldsDialUpConnection());
        EXPECT_EQ(Boxes.Count(), boxes + (c.Reported ? 1 : 0));
        EXPECT_EQ(Env.Log().find(std::string("jantcnad(323) ") + c.Status) != std::string::npos,
                  c.Reported);
    }
    // The entry that is gone was never dialled.
    EXPECT_FALSE(Nm.Called("connection up id Gone"));
}

TEST_F(NetConnectTest, CancelDuringTheDialHangsUp) {
    // up_sleep keeps the connection-up from returning, so the dial is still running when
    // Connecting Device appears.
    Nm.Set("up_sleep", "30");
    Link.OnStatusLine = [this](const std::string& text) {
        if (text == "Connecting Device")
            QTimer::singleShot(0, [this] { Connect.Cancel(); });
    };
    // The cancelled dial returns 2, takes the entry down and never shows Closing Connection....
    EXPECT_EQ(Connect.Execute(nullptr), 2);
    EXPECT_EQ(Connect.GetStatusText(), "User cancelled...");
    EXPECT_FALSE(HoldsDialUpConnection());
    EXPECT_TRUE(Nm.Called("connection down id Mobile"));
    EXPECT_EQ(std::count(Link.StatusLines.begin(), Link.StatusLines.end(), "Closing Connection..."),
              0);
    // A cancel with no dial running does nothing.
    Connect.Cancel();
    EXPECT_EQ(Connect.GetStatusText(), "User cancelled...");
}

TEST_F(NetConnectTest, DialThatNeverEndsStopsAtTheLimit) {
    Nm.Set("up_sleep", "30");
    // A 1 ms limit makes the dial-limit timer fire while the connection-up is still sleeping. The
    // timeout is logged with the jantcnad(330) tag but shows no message box.
    DialLimitMs = 1;
    EXPECT_EQ(Connect.Execute(nullptr), 2);
    EXPECT_EQ(Connect.GetStatusText(), DialTimeoutText);
    EXPECT_EQ(Link.StatusLines.back(), DialTimeoutText);
    EXPECT_FALSE(HoldsDialUpConnection());
    EXPECT_TRUE(Nm.Called("connection down id Mobile"));
    EXPECT_NE(Env.Log().find(std::string("jantcnad(330) ") + DialTimeoutText), std::string::npos);
    EXPECT_EQ(Boxes.Count(), 0u);
}

// The dialler's notices as the window handles them, with a dial that never
// ends by itself.
TEST_F(NetConnectTest, NoticesDecideTheDial) {
    // Each case feeds one state and error code straight to EvRasDialEvent. Lines are the status
    // lines it produces, and the last one becomes the action's status text.
    struct Case {
        ras::RASCONNSTATE State;
        win32::DWORD Error;
        int Result;  // -1: the dial goes on
        Strings Lines;
        bool Reported;
    } cases[] = {
        {0x2000, 0, 1, {"Connected", "Successfull connection..."}, false},
        {0x2001, 0, 2, {"Disconnected"}, false},
        {5000,
         0,
         -1,
         {"Undefine Error Code", "Undefined RAS Connection State. [5000/1388]"},
         false},
        {3, 9999, 2, {"Device Connected", "Undefined RasEnumEntries Error. [9999/270F]"}, true},
        {2, 602, 2, {"Connecting Device", "Port already opened..."}, false},
        {2, 676, 2, {"Connecting Device", "Line is busy..."}, false},
        {2, 678, 2, {"Connecting Device", "No answer..."}, false},
        {2, 679, 2, {"Connecting Device", "No carrier found..."}, false},
        {5, 691, 2, {"Starting Authentication", "Authentication Failure"}, true},
        {0x1002, 0, -1, {"Callback Set By Caller"}, false},
    };
    // up_sleep keeps each dial from finishing on its own, so only the injected notice decides it.
    Nm.Set("up_sleep", "30");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Lines.back());
        const size_t boxes = Boxes.Count();
        TJANetConnectActionWnd window(nullptr, Connect);
        // Create starts the dial and takes the held line.
        ASSERT_TRUE(window.Create());
        ASSERT_TRUE(HoldsDialUpConnection());
        Link.StatusLines.clear();
        window.EvRasDialEvent(c.State, c.Error);
        EXPECT_EQ(window.GetResult(), c.Result);
        EXPECT_EQ(Link.StatusLines, c.Lines);
        EXPECT_EQ(Connect.GetStatusText(), c.Lines.back());
        EXPECT_EQ(Boxes.Count(), boxes + (c.Reported ? 1 : 0));
        // A failure releases the line at once. A success keeps it until the disconnect below, and
        // an undecided dial keeps it until CmCancel.
        EXPECT_EQ(HoldsDialUpConnection(), c.Result != 2);
        if (c.Result == 1) {
            EXPECT_EQ(Disconnect.Execute(nullptr), 1);
        }
        if (c.Result == -1) {
            window.CmCancel();
        }
        EXPECT_FALSE(HoldsDialUpConnection());
    }
}

TEST_F(NetConnectTest, NotifierPostsOnlyToALiveWindow) {
    // RasDialNotifier drops a notice when no window is live. Once one exists, the posted connected
    // state reaches it and WaitForResult returns 1.
    RasDialNotifier(ras::WM_RASDIALEVENT, 0x2000, 0);  // none live: dropped
    Nm.Set("up_sleep", "30");
    TJANetConnectActionWnd window(nullptr, Connect);
    ASSERT_TRUE(window.Create());
    RasDialNotifier(ras::WM_RASDIALEVENT, 0x2000, 0);
    EXPECT_EQ(window.WaitForResult(), 1);
    EXPECT_EQ(Connect.GetStatusText(), "Successfull connection...");
}

TEST(RasTexts, EveryCodeFrom600To750HasItsText) {
    // Codes outside 600..750 return 1 and leave the text as it was. Each code in the range returns
    // 0 with non-empty text, and the samples pin the table's exact spelling.
    std::string text = "untouched";
    EXPECT_EQ(GetRasErrorText(599, text), 1);
    EXPECT_EQ(GetRasErrorText(751, text), 1);
    EXPECT_EQ(text, "untouched");
    const std::pair<unsigned, const char*> samples[] = {
        {600, "Pending..."},
        {613, "invalid Compression Specified"},
        {644, "Warning!  Message Alias Not Added"},
        {680, "No Dailtone"},
        {691, "Authentication Failure"},
        {707, "X.25 Diagnostic Error"},
        {746, "SMM Unitialized"},
        {750, "Wrong Module"},
    };
    for (auto [code, expected] : samples) {
        ASSERT_EQ(GetRasErrorText(code, text), 0);
        EXPECT_EQ(text, expected);
    }
    for (unsigned code = 600; code <= 750; ++code) {
        text.clear();
        EXPECT_EQ(GetRasErrorText(code, text), 0);
        EXPECT_FALSE(text.empty()) << code;
    }
}

TEST(RasTexts, StatesMapToTheirStringIds) {
    // States 0..21 map to 100 plus the state, 0x1000..0x1003 to 122..125, and 0x2000 and 0x2001 to
    // 126 and 127. A state just past each group (22, 0x1004, 0x2002) falls back to 128.
    const std::pair<unsigned, int> cases[] = {{0, 100},      {21, 121},     {22, 128},
                                              {0x1000, 122}, {0x1003, 125}, {0x1004, 128},
                                              {0x2000, 126}, {0x2001, 127}, {0x2002, 128}};
    for (auto [state, id] : cases)
        EXPECT_EQ(RasStateStringId(state), id) << state;
}

// Jobs that dial through their own connect actions share the line.
class JobConnectionTest : public NetConnectTest {
protected:
    void SetUp() override {
        NetConnectTest::SetUp();
        // RegisterNetActionKinds lets each TJob build its connect and disconnect actions. The
        // globals for the held line and its owner are reset so no job from an earlier test is
        // referenced.
        RegisterNetActionKinds();
        ActiveConnection = nullptr;
        ActiveDisconnect = nullptr;
        ConnectedByJob = 0;
    }
    void TearDown() override {
        // The globals point at actions owned by Jobs, so they are cleared before the jobs are
        // destroyed; the base tear-down then hangs up and waits for dials.
        ActiveConnection = nullptr;
        ActiveDisconnect = nullptr;
        Jobs.clear();
        NetConnectTest::TearDown();
    }
    TJob& NewJob(short id, const std::string& entry) {
        Jobs.push_back(std::make_unique<TJob>(id));
        TJob& job = *Jobs.back();
        auto* connect = dynamic_cast<TJobAction_NetConnect*>(job.GetConnectAction());
        EXPECT_NE(connect, nullptr);
        // Every job's connect action is set to dial the given entry.
        connect->Method = TJobAction_NetConnect::MethodDialUp;
        connect->Entry = entry;
        return job;
    }
    std::vector<std::unique_ptr<TJob>> Jobs;
};

TEST_F(JobConnectionTest, SameEntryReusesAnotherDropsTheHeldLine) {
    TJob& first = NewJob(1, "Mobile");
    TJob& second = NewJob(2, "Mobile");
    TJob& third = NewJob(3, "DSL");

    EXPECT_EQ(first.Run(nullptr), 1);
    EXPECT_EQ(ActiveConnection, first.GetConnectAction());
    EXPECT_TRUE(HoldsDialUpConnection());

    // A second job on the same entry reuses the line the first dialled, so there is one up call
    // and the first job's action stays active.
    EXPECT_EQ(second.Run(nullptr), 1);
    EXPECT_EQ(Count(Nm.Calls(), "connection up id Mobile"), 1u);
    EXPECT_EQ(ActiveConnection, first.GetConnectAction());

    // A job on another entry takes Mobile down before bringing DSL up, and then owns both the held
    // line and the disconnect action.
    EXPECT_EQ(third.Run(nullptr), 1);
    const std::string calls = Nm.Calls();
    ASSERT_NE(calls.find("connection down id Mobile"), std::string::npos);
    ASSERT_NE(calls.find("connection up id DSL"), std::string::npos);
    EXPECT_LT(calls.find("connection down id Mobile"), calls.find("connection up id DSL"));
    EXPECT_EQ(ActiveConnection, third.GetConnectAction());
    EXPECT_EQ(ActiveDisconnect, third.GetDisconnectAction());
    EXPECT_TRUE(HoldsDialUpConnection());
}

TEST_F(JobConnectionTest, FailedDialLeavesNoLineHeld) {
    Nm.Set("up_rc", "4");
    Nm.Set("up_msg", "Error: Connection activation failed: Secrets were required.");
    TJob& job = NewJob(1, "Mobile");
    // A failed job dial leaves no active connection, and the job's connect action keeps the
    // failure's status text.
    EXPECT_NE(job.Run(nullptr), 1);
    EXPECT_EQ(ActiveConnection, nullptr);
    EXPECT_FALSE(HoldsDialUpConnection());
    EXPECT_EQ(job.GetConnectAction()->GetStatusText(), "Authentication Failure");
}

}  // namespace
