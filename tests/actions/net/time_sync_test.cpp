/*
 * Runs the time synchronization action against scripted RFC 868 TIME peers on the loopback
 * interface. It checks when the clock is set, which status lines are reported, and what the run
 * status, status text and description become. SetUp swaps the system clock setter, the answer
 * timer's interval and the host resolver for recorders, so no test reaches the real clock or a
 * name server. TearDown restores each of these, along with the port, the random draw and the bcl
 * clock. Execute returns 1 on success and 2 on any failure.
 */
#include "actions/net/time_sync.h"

#include "actions/net/kinds.h"
#include "actions/net/time_sync_window.h"
#include "platform/bcl/time.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/systime.h"
#include "platform/winsock/winsock.h"
#include "tests/actions/frame/frame_fakes.h"
#include "tests/netclient/test_servers.h"
#include "tests/support/test_env.h"
#include "tests/support/ui_pump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using framefakes::TActionEnvironment;
using framefakes::TRecordingLink;
using Strings = std::vector<std::string>;

constexpr std::int64_t Year2000 = 946684800;
// Year2000Count minus the RFC 868 offset 2208988800 is 946684800, which is the Unix time Year2000
// that the setter must receive.
constexpr std::uint32_t Year2000Count = 3155673600u;  // RFC 868 seconds since 1900

// Four bytes in network order, the form in which a TIME server sends its count.
std::string Count(std::uint32_t count) {
    const std::uint32_t wire = htonl(count);
    return std::string(reinterpret_cast<const char*>(&wire), 4);
}

// A TIME peer that reads the request line and then plays `answer`.
nettest::ScriptedServer::Script Answers(std::vector<std::string> pieces) {
    return [pieces](int fd, int) {
        nettest::ReadLine(fd);
        for (size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
            nettest::SendAll(fd, pieces[i]);
        }
    };
}

class TimeSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterNetActionKinds();
        // Records every time the action asks to set and answers with SetterError, so a nonzero
        // value makes the setter refuse.
        PreviousSetter = win32::SetSystemClockSetter([this](std::int64_t t) {
            SetTimes.push_back(t);
            return SetterError;
        });
        PreviousTimer = SetActionTimerHook([this](win32::UINT_PTR id, win32::UINT ms) {
            // Only the answer timer's interval is replaced by AnswerLimitMs; every other timer
            // keeps its own interval.
            return id == TJATimeSyncActionWnd::AnswerTimer ? AnswerLimitMs : ms;
        });
        // A resolver that only knows the test's names: no name server is asked.
        winsock::SetHostResolver([this](const std::string& name, std::vector<winsock::IN_ADDR>& out) {
            Asked.push_back(name);
            if (name != "time.test")
                return int(winsock::WSAHOST_NOT_FOUND);
            out.push_back(winsock::IN_ADDR{htonl(INADDR_LOOPBACK)});
            return 0;
        });
        Sync.Hostname = "127.0.0.1";
    }
    void TearDown() override {
        win32::SetSystemClockSetter(PreviousSetter);
        SetActionTimerHook(PreviousTimer);
        winsock::SetHostResolver(nullptr);
        TJATimeSyncActionWnd::Port = 37;
        // Restores the std::rand draw that the randomize test replaces.
        TimeServerRandom = [] { return std::rand(); };
        bcl::SetClock(nullptr);
    }

    bool Saw(const std::string& line) const {
        return std::find(Link.StatusLines.begin(), Link.StatusLines.end(), line) != Link.StatusLines.end();
    }
    // The status lines are cleared before each run so that a run's whole sequence can be compared.
    int Run(int port) {
        TJATimeSyncActionWnd::Port = win32::WORD(port);
        Link.StatusLines.clear();
        return Sync.Execute(nullptr);
    }

    TActionEnvironment Env;
    TRecordingLink Link;
    win32::MessageBoxRecorder Boxes;
    TJobAction_TimeSync Sync{-64};
    std::vector<std::int64_t> SetTimes;
    std::vector<std::string> Asked;
    int SetterError = 0;
    win32::UINT AnswerLimitMs = 20000;
    win32::TSystemClockSetter PreviousSetter;
    TTimerIntervalHook PreviousTimer;
};

TEST_F(TimeSyncTest, AnswerSplitAcrossReadsSetsTheClockAndEndsWhenTheServerCloses) {
    nettest::ScriptedServer peer(Answers({Count(Year2000Count).substr(0, 1),
                                          Count(Year2000Count).substr(1)}));
    EXPECT_EQ(Run(peer.Port()), 1);
    // The one-byte piece and the three-byte rest are joined into one count, and the clock is set
    // once, to Year2000.
    EXPECT_EQ(SetTimes, std::vector<std::int64_t>{Year2000});
    EXPECT_EQ(Link.StatusLines,
              (Strings{"Initializing...", "Creating Socket...", "Connecting Socket...",
                       "Waiting For Time Synchronization...", "Closing Connection...",
                       "Connection Closed", "Successful..."}));
    EXPECT_EQ(Sync.GetStatusText(), "Successful...");
    EXPECT_EQ(Sync.GetLastRunStatus(), 1);
}

TEST_F(TimeSyncTest, ShortOrMissingAnswersLeaveTheClockAlone) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        const char* last;
    };
    // Fewer than four bytes before the close counts as an unexpected close. A complete count one
    // day before 2000 is rejected as invalid. In every case the setter is never reached.
    const Case cases[] = {
        {"nothing, then close", {}, "Unexpected socket close..."},
        {"three bytes, then close", {Count(Year2000Count).substr(0, 3)}, "Unexpected socket close..."},
        {"a time before 2000", {Count(Year2000Count - 86400)}, "Invalid Time Received..."},
    };
    for (const Case& c : cases) {
        SetTimes.clear();
        nettest::ScriptedServer peer(Answers(c.pieces));
        EXPECT_EQ(Run(peer.Port()), 2) << c.name;
        EXPECT_TRUE(SetTimes.empty()) << c.name;
        EXPECT_EQ(Sync.GetStatusText(), c.last) << c.name;
    }
    EXPECT_NE(Env.Log().find("jatmsyad(250) Invalid Time Received..."), std::string::npos);
}

TEST_F(TimeSyncTest, SilentServerTimesOut) {
    // The answer timer now expires after 150 ms instead of waiting on the peer.
    AnswerLimitMs = 150;
    // The peer reads the request, then blocks in recv until the client gives up on its timeout.
    nettest::ScriptedServer peer([](int fd, int) {
        nettest::ReadLine(fd);
        char byte;
        ::recv(fd, &byte, 1, 0);  // until the client gives up
    });
    EXPECT_EQ(Run(peer.Port()), 2);
    EXPECT_TRUE(SetTimes.empty());
    EXPECT_EQ(Link.StatusLines.back(), "Timeout...");
}

TEST_F(TimeSyncTest, RefusedSetIsAFailureNamingTheCause) {
    // The setter refuses with EPERM, so the failure text carries that error's message.
    SetterError = EPERM;
    nettest::ScriptedServer peer(Answers({Count(Year2000Count)}));
    EXPECT_EQ(Run(peer.Port()), 2);
    EXPECT_EQ(Sync.GetStatusText(), "Clock Not Set (Operation not permitted)...");
    EXPECT_EQ(Boxes.Count(), 1u);
    for (const std::string& line : Link.StatusLines)
        EXPECT_NE(line, "Successful...");
}

// The server's close comes while the failure's message box is up, as it does
// on a desktop where the box waits for the user: the failure stands.
TEST_F(TimeSyncTest, CloseWhileTheFailureBoxIsUpKeepsTheFailure) {
    SetterError = EPERM;
    nettest::ScriptedServer peer(Answers({Count(Year2000Count)}));
    bool closeSeenDuringBox = false;
    Boxes.OnCall([&](const win32::MessageBoxCall&) {
        // The box pumps messages, as a modal box would, for long enough that the peer's close can
        // arrive.
        testenv::PumpUntil([&] { return Saw("Connection Closed"); }, 1500);
        closeSeenDuringBox = Saw("Connection Closed");
    });
    EXPECT_EQ(Run(peer.Port()), 2);
    Boxes.OnCall(nullptr);
    EXPECT_EQ(Sync.GetLastRunStatus(), 2);
    EXPECT_EQ(Sync.GetStatusText(), "Clock Not Set (Operation not permitted)...");
    EXPECT_FALSE(Saw("Successful..."));
    // Once the failure is settled the run ignores the close, so no "Connection Closed" line is
    // added while the box is up.
    EXPECT_FALSE(closeSeenDuringBox) << "the settled run takes no further notice";
    EXPECT_EQ(Boxes.Count(), 1u);
}

TEST_F(TimeSyncTest, RefusedConnectionIsAConnectionError) {
    // Nothing listens on this port, so the connect is refused.
    const int port = nettest::FreePort();
    EXPECT_EQ(Run(port), 2);
    EXPECT_EQ(Sync.GetStatusText(), "Connection Error...");
    EXPECT_NE(Env.Log().find("jatmsyad(293) Winsock -- "), std::string::npos) << Env.Log();
}

TEST_F(TimeSyncTest, HostNamesGoThroughTheLookUp) {
    nettest::ScriptedServer peer(Answers({Count(Year2000Count)}));
    Sync.Hostname = "time.test";
    EXPECT_EQ(Run(peer.Port()), 1);
    // The lookup line comes straight after "Initializing...", before any socket is created.
    EXPECT_EQ(Link.StatusLines[1], "Looking Up Host 'time.test'...");
    EXPECT_EQ(SetTimes.size(), 1u);

    Sync.Hostname = "nowhere.test";
    EXPECT_EQ(Run(peer.Port()), 2);
    EXPECT_EQ(Sync.GetStatusText(), "Host not found...");
    EXPECT_NE(Env.Log().find("jatmsyad(349)"), std::string::npos);
    EXPECT_EQ(Asked, (Strings{"time.test", "nowhere.test"}));
}

TEST_F(TimeSyncTest, RandomizeDrawsEveryRowOfTheListAndKeepsIt) {
    Sync.Randomize = 1;
    std::set<std::string> drawn;
    for (int row = 0; row < TimeServerCount; ++row) {
        // Each draw is the row plus one full list length, yet the row itself is picked, so the
        // draw wraps around the list's length.
        TimeServerRandom = [row] { return row + TimeServerCount; };
        // The run fails because the resolver knows none of the listed names, but the drawn name is
        // still kept as the Hostname.
        EXPECT_EQ(Run(37), 2);  // no server name resolves here
        EXPECT_EQ(Sync.GetHostname(), TimeServerList[size_t(row)]);
        drawn.insert(Sync.GetHostname());
    }
    EXPECT_EQ(drawn.size(), size_t(TimeServerCount));
    // Each run looked up exactly one name, the one it drew.
    EXPECT_EQ(Asked.size(), size_t(TimeServerCount));
    for (const char* server : TimeServerList) {
        const std::string name = server;
        EXPECT_GE(name.size(), 7u);
        EXPECT_LE(name.size(), 30u);
        EXPECT_NE(name.back(), ' ');
    }
}

TEST_F(TimeSyncTest, CancelWhileWaitingEndsWithUserCancelled) {
    nettest::ScriptedServer peer([](int fd, int) {
        nettest::ReadLine(fd);
        char byte;
        ::recv(fd, &byte, 1, 0);
    });
    // Cancel is called from inside the status callback, while the action is waiting for the
    // answer.
    Link.OnStatusLine = [this](const std::string& line) {
        if (line == "Waiting For Time Synchronization...")
            Sync.Cancel();
    };
    EXPECT_EQ(Run(peer.Port()), 2);
    Link.OnStatusLine = nullptr;
    EXPECT_EQ(Link.StatusLines.back(), "User cancelled...");
    EXPECT_TRUE(SetTimes.empty());
    Sync.Cancel();  // no window is live: nothing happens
}

TEST_F(TimeSyncTest, DescriptionShowsTheAdjustment) {
    std::time_t now = 1800000000;
    // The bcl clock is frozen at `now`, so the times in the description are fixed.
    bcl::SetClock([&now] { return now; });
    TJobAction_TimeSync fresh(-32);
    EXPECT_NE(fresh.GetDescription().find("= 0 Seconds Adjustment]"), std::string::npos);
    // The setter moves the frozen clock forward by 75 seconds, as setting the real clock would.
    win32::SetSystemClockSetter([&now](std::int64_t) {
        now += 75;
        return 0;
    });
    // The peer's count is 75 seconds ahead of `now`, given in RFC 868 seconds since 1900.
    nettest::ScriptedServer peer(Answers({Count(std::uint32_t(now + 75 + 2208988800))}));
    EXPECT_EQ(Run(peer.Port()), 1);
    const std::string description = Sync.GetDescription();
    EXPECT_NE(description.find(" [New:"), std::string::npos) << description;
    // The adjustment shown is the 75 seconds between the times before and after the set.
    EXPECT_NE(description.find("= 75 Seconds Adjustment]"), std::string::npos) << description;
}

TEST_F(TimeSyncTest, XinetdTimeServiceSetsTheClockToNow) {
    nettest::XinetdTimeServer server;
    // The test is skipped where no xinetd time service can be started.
    if (std::string why = server.Start(); !why.empty())
        QUILLAN_SKIP_WITHOUT_SERVER(why);
    const std::int64_t before = std::time(nullptr);
    EXPECT_EQ(Run(37), 1);
    ASSERT_EQ(SetTimes.size(), 1u);
    // The service answers with the current time, so the set time must lie within a second of the
    // span around the run.
    EXPECT_GE(SetTimes[0], before - 1);
    EXPECT_LE(SetTimes[0], std::int64_t(std::time(nullptr)) + 1);
    EXPECT_EQ(Link.StatusLines.back(), "Successful...");
}

}  // namespace
