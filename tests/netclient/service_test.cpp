// The service wrapper against a recording systemctl first on PATH and a fake
// notify socket of systemd.
#include "netclient/service.h"

#include "tests/netclient/test_servers.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A systemctl that records its arguments and exits with the code in a file.
class FakeSystemctl {
public:
    // The constructor writes a shell script named systemctl into a fresh temporary directory and
    // puts that directory first on PATH, so the service code runs the script instead of the real
    // tool. The object must stay alive for every Install or Remove call it is meant to catch,
    // because its destructor puts the old PATH back.
    FakeSystemctl() {
        dir_ = testenv::TempPath("bin");
        fs::create_directories(dir_);
        log_ = dir_ + "/calls.log";
        code_ = dir_ + "/exit-code";
        // The exit-code file is written before the script exists, so the script's cat always finds
        // a value, and that value is success until a test changes it.
        SetExitCode(0);
        // "$*" joins the arguments with spaces, so each call adds one line such as "--user enable
        // x.service". The exit code is read again on every call, so SetExitCode changes later
        // calls without rewriting the script.
        std::string script =
            "#!/bin/sh\necho \"$*\" >> '" + log_ + "'\nexit $(cat '" + code_ + "')\n";
        nettest::WriteFile(dir_ + "/systemctl", script);
        ::chmod((dir_ + "/systemctl").c_str(), 0755);
        // getenv can return null. Keeping an empty string in that case gives the destructor a
        // valid value to restore.
        oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (dir_ + ":" + oldPath_).c_str(), 1);
    }
    ~FakeSystemctl() { setenv("PATH", oldPath_.c_str(), 1); }
    void SetExitCode(int code) { nettest::WriteFile(code_, std::to_string(code) + "\n"); }
    // Returns every call line logged since the last ClearCalls, in the order the calls were made.
    std::string Calls() { return nettest::ReadFile(log_); }
    void ClearCalls() { nettest::WriteFile(log_, ""); }

private:
    std::string dir_, log_, code_, oldPath_;
};

// XDG_CONFIG_HOME must be set when this runs, because the getenv result goes straight into
// std::string.
std::string UnitPath(const std::string& name) {
    return std::string(std::getenv("XDG_CONFIG_HOME")) + "/systemd/user/" + name + ".service";
}

TEST(ServiceInstall, WritesAndEnablesAUserUnit) {
    FakeSystemctl systemctl;
    CUService service;
    const char depends[] = "network-online\0other\0";
    service.SetOptionalValues(nullptr, nullptr, depends);
    ASSERT_EQ(service.Install("quillan-test", "Quillan Test", "/usr/bin/quillan --service"), 0);
    std::string unit = nettest::ReadFile(UnitPath("quillan-test"));
    EXPECT_NE(unit.find("Description=Quillan Test\n"), std::string::npos);
    EXPECT_NE(unit.find("ExecStart=/usr/bin/quillan --service\n"), std::string::npos);
    EXPECT_NE(unit.find("Type=notify\n"), std::string::npos);
    EXPECT_NE(unit.find("After=network-online.service other.service\n"), std::string::npos);
    EXPECT_NE(unit.find("WantedBy=default.target\n"), std::string::npos);
    // The whole call log is compared, so any added, dropped or reordered systemctl call fails
    // here: two reloads come first, then the enable.
    EXPECT_EQ(systemctl.Calls(),
              "--user daemon-reload\n--user daemon-reload\n--user enable quillan-test.service\n");

    // Started on demand only: written, not enabled.
    systemctl.ClearCalls();
    service.SetServiceOptions(0xF01FF, 16, 3, 1);
    ASSERT_EQ(service.Install("quillan-demand", "", "/usr/bin/quillan"), 0);
    // Searching for "enable" anywhere in the log allows the reload calls but no enable line.
    EXPECT_EQ(systemctl.Calls().find("enable"), std::string::npos);
    EXPECT_TRUE(fs::exists(UnitPath("quillan-demand")));
}

TEST(ServiceInstall, Failures) {
    FakeSystemctl systemctl;
    CUService service;
    // A name with a space, a slash or dots is refused with 2.
    EXPECT_EQ(service.Install("bad name/..", "x", "/bin/true"), 2);
    // A newline in the command would start a new unit directive. It is refused with 2, and no unit
    // file is left.
    EXPECT_EQ(service.Install("ok", "x", "/bin/true\nExecStartPre=/bin/evil"), 2);
    EXPECT_FALSE(fs::exists(UnitPath("ok")));
    // When systemctl fails, Install returns 1 and no unit file exists afterwards.
    systemctl.SetExitCode(1);
    EXPECT_EQ(service.Install("ok", "x", "/bin/true"), 1);
    EXPECT_FALSE(fs::exists(UnitPath("ok")));

    std::string oldPath = std::getenv("PATH");
    // PATH now names a directory with no systemctl in it, so Install and Remove both return 1
    // because the tool is not found.
    setenv("PATH", testenv::TempPath("empty").c_str(), 1);
    EXPECT_EQ(service.Install("ok", "x", "/bin/true"), 1);
    EXPECT_EQ(service.Remove("ok"), 1);
    setenv("PATH", oldPath.c_str(), 1);
}

TEST(ServiceRemove, StopsDisablesAndDeletes) {
    FakeSystemctl systemctl;
    std::string text, caption;
    // The hook is static and so applies to every CUService. It captures text and caption by
    // reference, so it must be cleared before they go out of scope.
    CUService::SetMessageHook([&](const std::string& t, const std::string& c) {
        text = t;
        caption = c;
    });
    CUService service;
    // A name with no unit file gives 2 and a message through the hook, and no systemctl call is
    // needed.
    EXPECT_EQ(service.Remove("quillan-missing"), 2);
    EXPECT_EQ(text, "Failed to Locate Installed Service");
    EXPECT_EQ(caption, "Error");

    ASSERT_EQ(service.Install("quillan-gone", "Gone", "/bin/true"), 0);
    systemctl.ClearCalls();
    EXPECT_EQ(service.Remove("quillan-gone"), 0);
    EXPECT_FALSE(fs::exists(UnitPath("quillan-gone")));
    // Remove reloads, stops, disables and reloads again, in exactly this order.
    EXPECT_EQ(systemctl.Calls(),
              "--user daemon-reload\n--user stop quillan-gone.service\n"
              "--user disable quillan-gone.service\n--user daemon-reload\n");
    CUService::SetMessageHook(nullptr);
}

// The receiving end of systemd's notify protocol.
class FakeNotifySocket {
public:
    // Binds a Unix datagram socket at a temporary path and points NOTIFY_SOCKET at it, so the
    // service sends its state reports here. The ten-second receive time-out makes Next return
    // empty instead of hanging when an expected report never arrives.
    FakeNotifySocket() {
        path_ = testenv::TempPath("notify");
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        timeval tv{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setenv("NOTIFY_SOCKET", path_.c_str(), 1);
    }
    ~FakeNotifySocket() {
        unsetenv("NOTIFY_SOCKET");
        ::close(fd_);
    }
    // The next message without its wait hint; empty after ten silent seconds.
    std::string Next() {
        char buffer[512];
        // A datagram socket hands over one whole message per recv, so each Next call sees exactly
        // one report.
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        // A time-out gives -1 and an empty datagram gives 0, and both become "".
        if (n <= 0)
            return "";
        std::string message(buffer, size_t(n));
        // When the hint is absent, find returns npos and substr keeps the whole message. For
        // example, "STATUS=Paused\nEXTEND_TIMEOUT_USEC=…" becomes "STATUS=Paused".
        return message.substr(0, message.find("\nEXTEND_TIMEOUT_USEC="));
    }

private:
    std::string path_;
    int fd_ = -1;
};

// These counters are shared by all tests in this file and are never reset between them, except
// stopCalls. Tests that read workTicks therefore compare differences, not absolute values.
std::atomic<int> workTicks{0};
std::atomic<int> pauseCalls{0}, continueCalls{0}, stopCalls{0};

// Each pass of the loop counts one tick. The pause check below relies on WaitWhilePaused blocking
// while the service is paused, and the loop ends only when that call returns false.
void Worker(CUService* service) {
    while (service->WaitWhilePaused()) {
        ++workTicks;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(ServiceDispatcher, ReportsStatesAndHandlesControls) {
    FakeNotifySocket notify;
    CUService service;
    service.SetCallbacks([](CUService*) { ++pauseCalls; }, [](CUService*) { ++continueCalls; },
                         [](CUService*) { ++stopCalls; });
    int result = -1;
    // StartDispatcher blocks until the service stops, so it runs on its own thread. result is read
    // only after join.
    std::thread dispatcher([&] { result = service.StartDispatcher("quillan-test", Worker); });

    // The dispatcher reports Starting twice, then ready and Running, and the order is checked
    // message by message.
    EXPECT_EQ(notify.Next(), "STATUS=Starting");
    EXPECT_EQ(notify.Next(), "STATUS=Starting");
    EXPECT_EQ(notify.Next(), "READY=1\nSTATUS=Running");
    EXPECT_TRUE(service.IsRunning());

    service.HandleControl(CUService::SERVICE_CONTROL_PAUSE);
    EXPECT_EQ(notify.Next(), "STATUS=Pausing");
    EXPECT_EQ(notify.Next(), "STATUS=Paused");
    EXPECT_EQ(pauseCalls, 1);
    // The counter is sampled and checked again 50 ms later. A worker still making progress would
    // add about fifty ticks in that time.
    int ticks = workTicks;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(workTicks - ticks, 1);  // the worker waits; one tick may have been under way

    // A second pause sends no new Pausing report; only the current state is reported again, as
    // with INTERROGATE.
    service.HandleControl(CUService::SERVICE_CONTROL_PAUSE);  // already paused
    EXPECT_EQ(notify.Next(), "STATUS=Paused");
    service.HandleControl(CUService::SERVICE_CONTROL_INTERROGATE);
    EXPECT_EQ(notify.Next(), "STATUS=Paused");
    EXPECT_EQ(service.GetCurrentState(), CUService::SERVICE_PAUSED);

    service.HandleControl(CUService::SERVICE_CONTROL_CONTINUE);
    EXPECT_EQ(notify.Next(), "STATUS=Continuing");
    EXPECT_EQ(notify.Next(), "READY=1\nSTATUS=Running");
    EXPECT_EQ(continueCalls, 1);

    // systemd stops a service with SIGTERM.
    pthread_kill(dispatcher.native_handle(), SIGTERM);
    // SIGTERM gives STOPPING and then Stopped, after which StartDispatcher returns 1, the stop
    // callback has run once and the service no longer counts as running.
    EXPECT_EQ(notify.Next(), "STOPPING=1\nSTATUS=Stopping");
    EXPECT_EQ(notify.Next(), "STATUS=Stopped");
    dispatcher.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(stopCalls, 1);
    EXPECT_FALSE(service.IsRunning());
    EXPECT_EQ(service.GetCurrentState(), CUService::SERVICE_STOPPED);
}

TEST(ServiceDispatcher, RefusesANullWorker) {
    CUService service;
    // A null worker is refused with 0 before any report is sent, so no notify socket is needed.
    EXPECT_EQ(service.StartDispatcher("quillan-test", nullptr), 0);
}

TEST(ServiceDispatcher, FailedReportStopsOnceAndReturns) {
    // Nobody listens on this socket: every report fails.
    setenv("NOTIFY_SOCKET", testenv::TempPath("nobody").c_str(), 1);
    // stopCalls is reset because the first dispatcher test already raised it to 1.
    stopCalls = 0;
    CUService service;
    service.SetCallbacks(nullptr, nullptr, [](CUService*) { ++stopCalls; });
    EXPECT_EQ(service.StartDispatcher("quillan-test", Worker), 1);
    EXPECT_EQ(stopCalls, 1);
    EXPECT_FALSE(service.IsRunning());
    // Unset here so later tests do not report to the dead path.
    unsetenv("NOTIFY_SOCKET");
}

TEST(ServiceDispatcher, WithoutNotifySocketRunsUntilStopped) {
    // Without NOTIFY_SOCKET nothing is reported, but the worker still runs.
    unsetenv("NOTIFY_SOCKET");
    CUService service;
    int result = -1;
    std::thread dispatcher([&] { result = service.StartDispatcher("quillan-test", Worker); });
    // The worker runs once the service is up.
    int start = workTicks;
    // Waits at most 500 × 10 ms = 5 s for the first tick.
    for (int i = 0; i < 500 && workTicks == start; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(workTicks, start);
    // A second service cannot run beside it.
    CUService second;
    // While one dispatcher is running in the process, a second StartDispatcher returns 0 at once.
    EXPECT_EQ(second.StartDispatcher("other", Worker), 0);
    // A stop control sent directly ends the dispatcher with 1, the same result as a SIGTERM stop.
    service.HandleControl(CUService::SERVICE_CONTROL_STOP);
    dispatcher.join();
    EXPECT_EQ(result, 1);
}

}  // namespace
