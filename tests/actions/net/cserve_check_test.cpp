/*
 * Runs the gateway mail-count check end to end against a scripted telnet peer on a loopback port.
 * PlayService plays the gateway's prompts in order and records what the client types into a
 * TDialogue. It can stop early at the points TStop names. CServeTest::RunWith starts that peer,
 * points the action at its port, keeps the dialog through the execute hook and runs Execute, which
 * gives 1 on success and 2 on failure in these cases. The fixture changes static timeouts and
 * global hooks, so TearDown must put each one back for the tests that follow.
 */
#include "actions/net/cserve_check.h"

#include "actions/frame/action_frame.h"
#include "actions/net/cserve_check_window.h"
#include "platform/owl/dialog.h"
#include "platform/win32/msgbox.h"
#include "platform/winsock/winsock.h"
#include "tests/actions/frame/frame_fakes.h"
#include "tests/actions/net/telnet_peer.h"
#include "tests/netclient/test_servers.h"
#include "tests/support/ui_pump.h"
#include "tests/support/usage_counts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using framefakes::TActionEnvironment;
using framefakes::TRecordingLink;
using nettest::ScriptedServer;
using telnettest::Bytes;
using telnettest::TPeer;

// How far the scripted service plays its menus before it goes quiet or
// closes.
enum class TStop { Never, AfterPassword, BeforeCount, AfterCount, NegotiationAfterCount };

// Typed gathers each answer the client sent, up to and including its carriage return, in order, so
// a test can compare the whole exchange as one string.
struct TDialogue {
    std::string Typed;
    bool Refused = false;  // WONT TERMINAL-TYPE and DONT ECHO came back
};

// The gateway's menu dialogue with `waiting` messages in the mail menu.
void PlayService(int fd, int waiting, TStop stop, TDialogue& seen) {
    TPeer host(fd);
    // The option bytes go out with the first prompt, so the client answers them before it types
    // the host answer; Refused is true only if both reply sequences arrived by then.
    host.Send(Bytes({255, 253, 24, 255, 251, 1}) + "\r\nHost Name: ");
    seen.Typed += host.WaitFor("\r");
    seen.Refused = host.Got(Bytes({255, 252, 24})) && host.Got(Bytes({255, 254, 1}));
    host.Send("User ID: ");
    seen.Typed += host.WaitFor("\r");
    host.Send("Password: ");
    seen.Typed += host.WaitFor("\r");
    // AfterPassword holds the line open for up to two seconds without the menu, which gives a test
    // time to cancel while the client is waiting for it.
    if (stop == TStop::AfterPassword) {
        host.WaitFor("never", 2000);
        ::close(fd);
        return;
    }
    host.Send("\r\nWelcome\r\nEnter choice !");
    seen.Typed += host.WaitFor("\r");
    host.Send("You have mail. Read it now? (Y or N)!");
    seen.Typed += host.WaitFor("\r");
    // BeforeCount closes right after the mail question is answered, before any count is sent.
    if (stop == TStop::BeforeCount) {
        ::close(fd);
        return;
    }
    host.Send("\r\nMAIL\r\n 1 READ mail, " + std::to_string(waiting) + " waiting\r\n");
    // AfterCount sends the count and then closes without the final menu prompt, so the client
    // never types its log-off.
    if (stop == TStop::AfterCount) {
        host.WaitFor("never", 300);
        ::close(fd);
        return;
    }
    if (stop == TStop::NegotiationAfterCount) {
        // 400 repeats of the same three bytes exceed the 300 option commands named in the status
        // text that the negotiation test expects.
        std::string flood;
        for (int n = 0; n < 400; ++n)
            flood += Bytes({255, 253, 1});
        host.Send(flood);
        host.WaitFor("never", 300);  // takes in the answers, so the close is a plain one
        ::close(fd);
        return;
    }
    // The final menu prompt is what makes the client type its log-off answer; the peer then waits
    // briefly so the client closes first.
    host.Send("Enter choice !");
    seen.Typed += host.WaitFor("\r");
    host.WaitFor("never", 300);
    ::close(fd);
}

class CServeTest : public ::testing::Test {
protected:
    // The silence timeout is cut to 5 s, and the counters are zeroed before they are hooked up, so
    // each test sees only its own usage.
    void SetUp() override {
        TTelnetTerminalDlg::SilenceTimeoutMs = 5000;
        Counters.fill(0);
        testsupport::CountUsageInto(Counters);
        Check.Hostname = "127.0.0.1";
        Check.Username = "70000,100";
        Check.Password = "pass1";
    }
    void TearDown() override {
        owl::SetExecuteHook(nullptr);
        SetUsageCounter(nullptr);
        TTelnetTerminalDlg::SilenceTimeoutMs = 60000;
        TJACServeCheckMailActionDlg::CheckLimitMs = 120000;
        winsock::SetHostResolver(nullptr);
    }
    int Run(int waiting, TStop stop, TDialogue& seen) {
        return RunWith([&](int fd, int) { PlayService(fd, waiting, stop, seen); });
    }
    // The execute hook keeps the dialog so status-line callbacks can reach the open terminal; Join
    // after Execute waits for the script to end, so the TDialogue is complete before the test
    // reads it.
    int RunWith(const ScriptedServer::Script& script) {
        ScriptedServer server(script);
        Check.Port = short(server.Port());
        owl::SetExecuteHook([this](owl::TDialog& dialog) {
            Dialog = dynamic_cast<TJACServeCheckMailActionDlg*>(&dialog);
        });
        const int result = Check.Execute(nullptr);
        server.Join();
        return result;
    }

    TActionEnvironment Env;
    TRecordingLink Link;
    win32::MessageBoxRecorder Boxes;
    std::array<std::uint16_t, 32> Counters{};
    TJobAction_CServeCheckMail Check{-7};
    TJACServeCheckMailActionDlg* Dialog = nullptr;
};

TEST_F(CServeTest, WalksTheMenusReadsTheCountAndLogsOff) {
    TDialogue seen;
    EXPECT_EQ(Run(3, TStop::Never, seen), 1);
    // Six bytes are skipped: the two three-byte replies that Refused looks for come ahead of the
    // first typed answer.
    EXPECT_EQ(seen.Typed.substr(6), "CISAGREE\r70000,100\rpass1\rGO MAIL\rN\rBYE\r");
    EXPECT_TRUE(seen.Refused) << "every option refused, terminal type included";
    EXPECT_EQ(Check.Messages, 3);
    EXPECT_EQ(Check.PreviousMessages, 0);
    EXPECT_EQ(Check.GetStatusText(), "Successful...");
    EXPECT_EQ(Counters[UsageCServeCheckMail - 1], 1);
    // "Waiting For Mail Count..." shows twice, once after each of the two answers typed before the
    // count arrives.
    const std::vector<std::string> expected = {
        "Initializing...",
        "Creating Socket...",
        "Connecting Socket...",
        "Waiting For Host Prompt...",
        "Waiting For UserID Prompt...",
        "Waiting For Password Prompt...",
        "Waiting For Menu Prompt (This May Take 10-20 Seconds)...",
        "Waiting For Mail Count...",
        "Waiting For Mail Count...",
        "Logging Off...",
    };
    EXPECT_EQ(Link.StatusLines, expected) << "\"Successful...\" is only the action's own text";

    TDialogue again;
    // A second run with the same three waiting moves the old count into PreviousMessages, so three
    // are waiting but none are new.
    EXPECT_EQ(Run(3, TStop::Never, again), 1);
    EXPECT_EQ(Check.Messages, 3);
    EXPECT_EQ(Check.PreviousMessages, 3) << "waiting, but none new";
}

TEST_F(CServeTest, TheTerminalMasksThePassword) {
    std::vector<std::string> shown;
    // The callback fires on the line shown after the password went out; the terminal's last three
    // lines are then the two answered prompts and an empty line, and "pass1" shows as five stars.
    Link.OnStatusLine = [&](const std::string& line) {
        if (line == "Waiting For Menu Prompt (This May Take 10-20 Seconds)..." && Dialog)
            shown.assign(Dialog->GetDisplay().Lines().end() - 3, Dialog->GetDisplay().Lines().end());
    };
    TDialogue seen;
    EXPECT_EQ(Run(0, TStop::Never, seen), 1);
    EXPECT_EQ(shown, (std::vector<std::string>{"User ID: 70000,100", "Password: *****", ""}));
}

// Result, Messages and Previous are what Execute and the counts must show after a run that starts
// from Messages 5 and Previous 4.
struct TEndCase {
    const char* Name;
    TStop Stop;
    bool Cancel;  // Cancel once the password was sent
    int Result;
    short Messages;
    short Previous;
    const char* Status;
};

TEST_F(CServeTest, ARunThatEndsEarlyKeepsTheCountsUnlessItReadTheCount) {
    const TEndCase cases[] = {
        {"cancel after the password", TStop::AfterPassword, true, 2, 5, 4, "User Cancelled..."},
        {"closed before the count", TStop::BeforeCount, false, 2, 5, 4, "Unexpected socket close..."},
        {"closed after the count", TStop::AfterCount, false, 1, 2, 5, "Successful..."},
    };
    for (const auto& c : cases) {
        // The counts are reset for each case; only AfterCount, which read 2 before the close,
        // replaces them, giving 2 with the old 5 moved into Previous.
        Check.Messages = 5;
        Check.PreviousMessages = 4;
        Link.OnStatusLine = [&](const std::string& line) {
            // Posting IDCANCEL queues the cancel for the dialog instead of running it inside the
            // status callback.
            if (c.Cancel && line == "Waiting For Menu Prompt (This May Take 10-20 Seconds)..." && Dialog)
                Dialog->PostMessage(win32::WM_COMMAND, win32::IDCANCEL, 0);
        };
        TDialogue seen;
        EXPECT_EQ(Run(2, c.Stop, seen), c.Result) << c.Name;
        EXPECT_EQ(Check.Messages, c.Messages) << c.Name;
        EXPECT_EQ(Check.PreviousMessages, c.Previous) << c.Name;
        EXPECT_EQ(Check.GetStatusText(), c.Status) << c.Name;
        // No case reaches the final menu prompt, so BYE is never typed.
        EXPECT_EQ(seen.Typed.find("BYE"), std::string::npos) << c.Name;
    }
}

using Clock = std::chrono::steady_clock;

// The check as a whole is bounded (shortened here to 1 s), however the host
// sends; the peers would go on for 10 s.
TEST_F(CServeTest, HostsThatKeepSendingCannotHoldTheCheck) {
    struct {
        const char* Name;
        ScriptedServer::Script Script;
    } cases[] = {
        {"one byte at a time", [](int fd, int) { nettest::Trickle(fd, "Host Name"); }},
        {"a flood of lines", [](int fd, int) { nettest::Flood(fd, "Host Name: not yet\r\n"); }},
    };
    // CheckLimitMs is static; it is cut to 1 s here and TearDown puts back 120000. The expected
    // text still names 120 seconds.
    TJACServeCheckMailActionDlg::CheckLimitMs = 1000;
    // Messages starts at 4 so each case can show that a timed-out check leaves it alone.
    Check.Messages = 4;
    for (const auto& c : cases) {
        const auto start = Clock::now();
        EXPECT_EQ(RunWith(c.Script), 2) << c.Name;
        // A hang guard, thirty times the check's limit; the peers go on for
        // minutes, so the timeout text shows the limit held.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << c.Name;
        EXPECT_EQ(Check.GetStatusText(), "Timeout (the check did not end within 120 seconds)...") << c.Name;
        EXPECT_EQ(Check.Messages, 4) << c.Name;
    }
    // The log is searched once, after both cases, for the action's timeout entry.
    EXPECT_NE(Env.Log().find("jaacs(510) Timeout"), std::string::npos) << Env.Log();
}

// Endless option negotiation fails the check; the host's close that comes
// while the failure's message box is up does not turn it into a success,
// although the count was already read.
TEST_F(CServeTest, EndlessNegotiationFailsAndTheCloseDuringItsBoxChangesNothing) {
    bool closeHandled = false;
    // The callback runs while the failure's message box is up; it pumps messages for up to a
    // second, giving the host's close a chance to be handled, and records whether "Connection
    // Closed" reached the status lines.
    Boxes.OnCall([&](const win32::MessageBoxCall&) {
        auto closed = [&] {
            return std::find(Link.StatusLines.begin(), Link.StatusLines.end(), "Connection Closed") !=
                   Link.StatusLines.end();
        };
        testenv::PumpUntil(closed, 1000);
        closeHandled = closed();
    });
    TDialogue seen;
    Check.Messages = 4;
    // The count of 3 was already sent, yet the result is 2 and Messages stays 4, so the
    // negotiation failure decides the outcome.
    EXPECT_EQ(Run(3, TStop::NegotiationAfterCount, seen), 2);
    EXPECT_EQ(Check.GetStatusText(), "Telnet -- Option negotiation did not end (more than 300 option commands)...");
    EXPECT_FALSE(closeHandled);
    EXPECT_EQ(Check.Messages, 4) << "the count is taken only when the check ends well";
    // Exactly one box: the close that comes after the failure raises no second one.
    EXPECT_EQ(Boxes.Count(), 1u);
}

// The look-up's failure is named with the socket error texts.
TEST_F(CServeTest, UnknownHostIsNamedAsSuch) {
    // The resolver hook fails every name with WSAHOST_NOT_FOUND, so the check ends at the look-up,
    // before any connection is tried.
    winsock::SetHostResolver([](const std::string&, std::vector<winsock::IN_ADDR>&) {
        return int(winsock::WSAHOST_NOT_FOUND);
    });
    Check.Hostname = "nowhere.invalid";
    Check.Port = 2323;
    EXPECT_EQ(Check.Execute(nullptr), 2);
    EXPECT_EQ(Check.GetStatusText(), "Host not found...");
    // The log entry gives the error by number, symbol and text.
    EXPECT_NE(Env.Log().find("jaacs(443) Winsock Error 11001 (WSAHOST_NOT_FOUND): The host was not found"),
              std::string::npos)
        << Env.Log();
}

}  // namespace
