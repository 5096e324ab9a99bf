// The clock set through systemd's time service: a stand-in of the service on
// a private bus takes the request, or refuses it as polkit would. The test
// process gives up the right to set the clock first, so it can only ask.
#include "actions/net/kinds.h"
#include "actions/net/time_sync.h"
#include "actions/net/time_sync_window.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/systime.h"
#include "tests/actions/frame/frame_fakes.h"
#include "tests/netclient/test_servers.h"
#include "tests/support/child_process.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <arpa/inet.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

bool HoldsClockRight() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("CapEff:", 0) == 0)
            return (std::strtoull(line.c_str() + 7, nullptr, 16) >> CAP_SYS_TIME) & 1;
    return true;  // unknown: assume the worst
}

// Gives up CAP_SYS_TIME for good: from the bounding set, then from this
// thread's sets.
void DropClockRight() {
    if (!HoldsClockRight())
        return;
    prctl(PR_CAPBSET_DROP, CAP_SYS_TIME, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return;
    const unsigned bit = 1u << (CAP_SYS_TIME % 32);
    data[CAP_SYS_TIME / 32].effective &= ~bit;
    data[CAP_SYS_TIME / 32].permitted &= ~bit;
    data[CAP_SYS_TIME / 32].inheritable &= ~bit;
    syscall(SYS_capset, &header, data);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TimeServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        DropClockRight();
        ASSERT_FALSE(HoldsClockRight()) << "the test could set the machine's clock";
        RegisterNetActionKinds();
        PreviousSetter = win32::SetSystemClockSetter(nullptr);
        Bus = std::make_unique<testenv::ChildProcess>(
            "/usr/bin/dbus-daemon",
            // Its socket in the test's own folder, which goes with the test.
            std::vector<std::string>{"--session", "--nofork", "--print-address",
                                     "--address=unix:dir=" + testenv::TempDir()});
        const auto address = Bus->ReadLine(10s);
        ASSERT_TRUE(address && !address->empty()) << "dbus-daemon did not start";
        Address = *address;
        setenv(win32::TimeServiceBusVariable, Address.c_str(), 1);
        Sync.Hostname = "127.0.0.1";
    }
    void TearDown() override {
        unsetenv(win32::TimeServiceBusVariable);
        win32::SetSystemClockSetter(PreviousSetter);
        TJATimeSyncActionWnd::Port = 37;
    }

    // Starts the stand-in; `mode` "accept" or the error it answers with,
    // with `refusal` as the error's message.
    void StartService(const std::string& mode, const std::string& refusal = "Not authorized") {
        Service = std::make_unique<testenv::ChildProcess>(
            TIME_SERVICE_STAND_IN, std::vector<std::string>{Address, mode, Record, refusal});
        const auto ready = Service->ReadLine(10s);
        ASSERT_TRUE(ready && *ready == "ready") << "the stand-in did not start";
    }

    // Runs the action against a TIME peer that answers with this moment.
    int RunAt(std::int64_t unixSeconds) {
        const std::uint32_t wire = htonl(std::uint32_t(unixSeconds + 2208988800LL));
        nettest::ScriptedServer peer([wire](int fd, int) {
            nettest::ReadLine(fd);
            nettest::SendAll(fd, std::string(reinterpret_cast<const char*>(&wire), 4));
        });
        TJATimeSyncActionWnd::Port = win32::WORD(peer.Port());
        return Sync.Execute(nullptr);
    }

    framefakes::TActionEnvironment Env;
    framefakes::TRecordingLink Link;
    win32::MessageBoxRecorder Boxes;
    TJobAction_TimeSync Sync{-64};
    win32::TSystemClockSetter PreviousSetter;
    std::unique_ptr<testenv::ChildProcess> Bus;
    std::unique_ptr<testenv::ChildProcess> Service;
    std::string Address;
    const std::string Record = testenv::TempPath("set-time.calls");
};

TEST_F(TimeServiceTest, TheClockIsSetThroughTheServiceInMicroseconds) {
    StartService("accept");
    // The machine's own time: should anything set the real clock, nothing moves.
    const std::int64_t now = std::time(nullptr);
    EXPECT_EQ(RunAt(now), 1) << Sync.GetStatusText();
    EXPECT_EQ(Sync.GetStatusText(), "Successful...");
    // Absolute (not relative), and polkit may ask an administrator.
    EXPECT_EQ(ReadFile(Record), std::to_string(now * 1000000) + " 0 1 1\n");
}

TEST_F(TimeServiceTest, ARefusalOrNoServiceIsClockNotSetWithItsCause) {
    struct Case {
        const char* Answer;  // nothing: no service on the bus
        std::string Message;
        std::string Status;
    };
    const std::string longMessage(400, 'x');
    const Case cases[] = {
        // polkit's no: the user's rights, whatever the service's words.
        {"org.freedesktop.DBus.Error.AccessDenied", "Not authorized",
         "Clock Not Set (Operation not permitted)..."},
        {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", "Not authorized",
         "Clock Not Set (Operation not permitted)..."},
        // A cause of the service's own is told in its words.
        {"org.freedesktop.timedate1.AutomaticTimeSyncEnabled",
         "Automatic time synchronization is enabled",
         "Clock Not Set (Automatic time synchronization is enabled)..."},
        {"org.example.Refused", "", "Clock Not Set (org.example.Refused)..."},
        {"org.example.Refused", "two\nlines\x1b[2J  here", "Clock Not Set (two lines [2J here)..."},
        {"org.example.Refused", longMessage,
         "Clock Not Set (" + longMessage.substr(0, win32::ClockReasonLimit) + "...)..."},
        {nullptr, "", "Clock Not Set (Operation not supported)..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Answer ? c.Answer : "no service") + " " + c.Message);
        Service.reset();
        if (c.Answer)
            StartService(c.Answer, c.Message);
        EXPECT_EQ(RunAt(std::time(nullptr)), 2);
        EXPECT_EQ(Sync.GetStatusText(), c.Status);
        EXPECT_EQ(ReadFile(Record), "") << "the clock was set";
    }
}

}  // namespace
