/*
 * Runs a telnet group end to end against scripted local servers. Each server thread plays the host
 * over a real socket through TPeer, while the group's Execute runs its dialog and the recording
 * link collects the status lines. The fixture gives a login, a terminal type and two commands, and
 * shortens the silence timeout. TearDown puts back the static time limits, the hook, the counter,
 * the resolver and the user variables, so no test leaks into the next. The cases cover login and
 * negotiation, masking in the terminal, split prompts, close versus reset, each command's status,
 * time-outs and flood bounds, name lookup and Cancel.
 */
#include "actions/net/telnet_group_window.h"

#include "actions/frame/action_frame.h"
#include "actions/net/telnet_command.h"
#include "actions/net/telnet_group.h"
#include "engine/macro.h"
#include "platform/owl/dialog.h"
#include "platform/win32/msgbox.h"
#include "platform/winsock/winsock.h"
#include "tests/actions/frame/frame_fakes.h"
#include "tests/actions/net/telnet_peer.h"
#include "tests/netclient/test_servers.h"
#include "tests/support/usage_counts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using framefakes::TActionEnvironment;
using framefakes::TRecordingLink;
using nettest::ScriptedServer;
using telnettest::Bytes;
using telnettest::Reset;
using telnettest::TPeer;
using Lines = std::vector<std::string>;

class TelnetSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A static value, so every change here and in the tests is undone in TearDown.
        TTelnetTerminalDlg::SilenceTimeoutMs = 5000;
        Counters.fill(0);
        // Usage counts go into Counters, zeroed first, so each test counts from zero.
        testsupport::CountUsageInto(Counters);
        Group.Hostname = "127.0.0.1";
        Group.Username = "tester";
        Group.Password = "s3cret";
        Group.Third = "vt52";
        Group.ThirdFlag = 1;
        // The doubled dollar sign is typed as a single one, as the expected "touch $HOME/mark"
        // shows.
        AddCommand("touch $$HOME/mark");
        AddCommand("echo done");
    }
    void TearDown() override {
        owl::SetExecuteHook(nullptr);
        SetUsageCounter(nullptr);
        winsock::SetHostResolver(nullptr);
        TTelnetTerminalDlg::SilenceTimeoutMs = 60000;
        TJATelnetSuperActionDlg::WaitLimitMs = 600000;
        for (int n = 0; n < UserVariableCount; ++n)
            SetUserVariable(n, "");
    }
    void AddCommand(const std::string& text) {
        // Command ids follow the child count, starting at 1.
        auto command = std::make_unique<TJobAction_TelnetCommand>(short(Group.Children.size() + 1));
        command->Type = 4;
        command->Command = text;
        Group.AddChild(std::move(command));
    }
    // The port is kept in a short, like the dialog's port field. Execute returns 1 for a good end
    // and 2 for a failed one in these tests.
    int Run(int port) {
        Group.Port = short(port);
        owl::SetExecuteHook([this](owl::TDialog& dialog) {
            // Records the dialog so status-line callbacks can post Cancel to it while the session
            // runs.
            Dialog = dynamic_cast<TJATelnetSuperActionDlg*>(&dialog);
        });
        return Group.Execute(nullptr);
    }
    // Presses Cancel once the status line shows `text`.
    void CancelAt(const std::string& text) {
        // Runs on each status line. The Cancel is posted, so the dialog takes it from its own
        // message loop.
        Link.OnStatusLine = [this, text](const std::string& line) {
            if (line == text && Dialog)
                Dialog->PostMessage(win32::WM_COMMAND, win32::IDCANCEL, 0);
        };
    }
    bool Saw(const std::string& text) {
        return std::find(Link.StatusLines.begin(), Link.StatusLines.end(), text) != Link.StatusLines.end();
    }

    TActionEnvironment Env;
    TRecordingLink Link;
    win32::MessageBoxRecorder Boxes;
    std::array<std::uint16_t, 32> Counters{};
    TJobAction_TelnetSuper Group{-5};
    TJATelnetSuperActionDlg* Dialog = nullptr;
};

TEST_F(TelnetSessionTest, LogsInNegotiatesTypesTheCommandsAndLogsOff) {
    // The variable holds a line break, yet only "two" is typed for $1, so a variable cannot add a
    // second command line.
    SetUserVariable(1, "two\r\nrm -rf /");
    AddCommand("echo $1");
    std::string login, password, third, commands, exit;
    bool negotiated = false;
    ScriptedServer server([&](int fd, int) {
        TPeer host(fd);
        // The host opens with option commands before its text and waits for the client's replies
        // before going on.
        host.Send(Bytes({255, 253, 24, 255, 251, 1, 255, 253, 3}) + "Welcome\r\n");
        host.WaitFor(Bytes({255, 252, 3}));
        host.Send(Bytes({255, 250, 24, 1, 255, 240}));
        host.WaitFor(Bytes({255, 240}));
        // All three expected client replies must have arrived; the failure message names them.
        negotiated = host.Got(Bytes({255, 251, 24})) && host.Got(Bytes({255, 254, 1})) &&
                     host.Got(Bytes({255, 250, 24, 0}) + "VT52" + Bytes({255, 240}));
        // The zero byte sent before the prompt does not stop "login: " from being found and
        // answered.
        host.Send(std::string("motd\0", 5) + "login: ");
        login = host.WaitFor("\r");
        host.Send("Password:");
        password = host.WaitFor("\r");
        host.Send("TermType: ");
        third = host.WaitFor("\r");
        // Three prompts for the three commands, then one more for the exit text.
        for (int n = 0; n < 3; ++n) {
            host.Send("\r\nbash$ ");
            commands += host.WaitFor("\r");
        }
        host.Send("\r\nbash$ ");
        exit = host.WaitFor("\r");
        ::close(fd);  // a plain close, as every host ends a session
    });
    EXPECT_EQ(Run(server.Port()), 1);
    server.Join();
    EXPECT_TRUE(negotiated) << "WILL TERMINAL-TYPE, DONT ECHO, WONT SUPPRESS-GO-AHEAD, then IS VT52";
    EXPECT_EQ(login, "tester\r");
    EXPECT_EQ(password, "s3cret\r");
    EXPECT_EQ(third, "vt52\r");
    EXPECT_EQ(commands, "touch $HOME/mark\recho done\recho two\r") << "expanded, one line each";
    EXPECT_EQ(exit, "exit\r");
    EXPECT_EQ(Group.GetStatusText(), "Successful...");
    EXPECT_EQ(Group.GetLastRunStatus(), 1);
    // The group counts once and the command kind once per command typed.
    EXPECT_EQ(Counters[UsageTelnetGroup - 1], 1);
    EXPECT_EQ(Counters[UsageTelnetCommand - 1], 3);
    // No lookup line appears because the host is a numeric address. The name test sees "Looking Up
    // Host" at index 1 instead.
    const Lines expected = {"Initializing...",
                            "Creating Socket...",
                            "Connecting Socket...",
                            "Waiting For Username Prompt...",
                            "Waiting For Password Prompt...",
                            "Waiting For Optional/Third Prompt...",
                            "Waiting For Command-Line Prompt...",
                            "Processing Telnet Commands...",
                            "Logging Off...",
                            "Successful..."};
    EXPECT_EQ(Link.StatusLines, expected);
    EXPECT_EQ(Boxes.Count(), 0u);
}

TEST_F(TelnetSessionTest, TheTerminalShowsWhatCameAndWhatWasTypedWithSecretsMasked) {
    // No third prompt, no commands and no exit text, so the session logs off straight after the
    // password.
    Group.ThirdFlag = 0;
    Group.Children.clear();
    Group.ExitFlag = 0;
    Lines shown;
    ScriptedServer server([&](int fd, int) {
        TPeer host(fd);
        host.Send("Debian\r\nlogin: ");
        host.WaitFor("\r");
        host.Send("Password: ");
        host.WaitFor("\r");
        host.Piece("Last login\r\nbash$ ");
        ::close(fd);
    });
    Link.OnStatusLine = [&](const std::string& line) {
        if (line == "Logging Off..." && Dialog) {
            const auto& lines = Dialog->GetDisplay().Lines();
            // The last five terminal lines are taken at "Logging Off...", before the dialog
            // closes. The typed login joins its prompt's line and the password shows as asterisks.
            shown.assign(lines.end() - 5, lines.end());
        }
    };
    EXPECT_EQ(Run(server.Port()), 1) << "nothing is typed at log-off, and the host's close ends it well";
    server.Join();
    const Lines expected = {"Debian", "login: tester", "Password: ******", "Last login", "bash$ "};
    EXPECT_EQ(shown, expected);
}

TEST_F(TelnetSessionTest, APromptSplitOverTwoReadsIsNotAnswered) {
    Group.PasswordFlag = 0;
    Group.ThirdFlag = 0;
    std::string beforeWhole, afterWhole;
    ScriptedServer server([&](int fd, int) {
        TPeer host(fd);
        host.AwaitConnect();
        host.Piece("log");
        host.Piece("in:");
        // "log" and "in:" arrive in two reads and are not matched across them, so nothing is typed
        // within 500 ms. The whole "login:" in one read is answered, and the reset then ends the
        // run with 2.
        beforeWhole = host.WaitFor("\r", 500);  // nothing typed: the wait runs out
        host.Send("login:");
        afterWhole = host.WaitFor("\r");
        Reset(fd);
        ::close(fd);
    });
    EXPECT_EQ(Run(server.Port()), 2);
    server.Join();
    EXPECT_EQ(beforeWhole, "");
    EXPECT_EQ(afterWhole, "tester\r");
}

struct TEndCase {
    const char* Name;
    bool Reset;          // the host resets instead of closing
    bool AfterLogOff;    // after the exit text, or during the login
    int Result;
    const char* Last;
};

// After the exit text, both a close and a reset count as success. During login, a close gives the
// unexpected-close text and a reset gives the Winsock reset text.
TEST_F(TelnetSessionTest, HowTheHostEndsTheConnectionDecidesTheResult) {
    const TEndCase cases[] = {
        {"close after log-off", false, true, 1, "Successful..."},
        {"reset after log-off", true, true, 1, "Successful..."},
        {"close during login", false, false, 2, "Unexpected socket close..."},
        {"reset during login", true, false, 2, "Winsock -- Connection Reset"},
    };
    Group.UsernameFlag = 0;
    Group.PasswordFlag = 0;
    Group.ThirdFlag = 0;
    Group.Children.clear();
    for (const auto& c : cases) {
        Link.StatusLines.clear();
        ScriptedServer server([&](int fd, int) {
            TPeer host(fd);
            host.AwaitConnect();
            if (c.AfterLogOff) {
                host.Send("bash$ ");
                host.WaitFor("exit\r");
            } else {
                host.Piece("login: ");
            }
            if (c.Reset)
                Reset(fd);
            ::close(fd);
        });
        EXPECT_EQ(Run(server.Port()), c.Result) << c.Name;
        server.Join();
        // Compared by containment, so the status may hold more than the expected text.
        EXPECT_NE(Group.GetStatusText().find(c.Last), std::string::npos) << c.Name << ": " << Group.GetStatusText();
    }
}

// The commands a run did not type read as failed with the group's failure,
// however far the run came; a typed command reads as run, whatever an
// earlier run left on it.
TEST_F(TelnetSessionTest, CommandsNotTypedTakeTheGroupsFailure) {
    Group.ThirdFlag = 0;
    AddCommand("echo three");
    struct Case {
        const char* Name;
        int Typed;  // commands the host takes; -1: it refuses the login
        int Result;
    };
    const Case cases[] = {
        {"the login is refused", -1, 2},
        {"the host closes after the first command", 1, 2},
        {"every command typed", 3, 1},
    };
    constexpr int PeerWaitMs = 30000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScriptedServer server([&](int fd, int) {
            TPeer host(fd);
            host.Send("login: ");
            host.WaitFor("\r", PeerWaitMs);
            host.Send("Password:");
            host.WaitFor("\r", PeerWaitMs);
            // A refused login sends no prompt at all, and the loop below runs zero times, so all
            // three commands stay untyped.
            if (c.Typed < 0)
                host.Send("\r\nLogin incorrect\r\n");
            for (int n = 0; n < c.Typed; ++n) {
                host.Send("\r\nbash$ ");
                host.WaitFor("\r", PeerWaitMs);
            }
            // Only when every command was typed does the host give a prompt for the exit text.
            if (c.Typed == 3) {
                host.Send("\r\nbash$ ");
                host.WaitFor("exit\r", PeerWaitMs);
            }
            ::close(fd);
        });
        EXPECT_EQ(Run(server.Port()), c.Result);
        server.Join();
        // A close or a reset, as the client's last bytes meet the close.
        const std::string failure = Group.GetStatusText();
        if (c.Result == 2) {
            EXPECT_NE(failure, "No errors...");
            EXPECT_NE(failure, "Successful...");
        }
        const std::vector<TJobAction*> commands = Group.ChildrenNow();
        ASSERT_EQ(commands.size(), 3u);
        for (std::size_t i = 0; i < commands.size(); ++i) {
            SCOPED_TRACE(i);
            if (int(i) < c.Typed) {
                EXPECT_EQ(commands[i]->GetStatusText(), "No errors...");
                EXPECT_EQ(commands[i]->GetLastRunStatus(), 1);
            } else {
                EXPECT_EQ(commands[i]->GetStatusText(), failure);
                EXPECT_EQ(commands[i]->GetLastRunStatus(), 2);
            }
        }
    }
}

TEST_F(TelnetSessionTest, ASilentHostEndsTheSessionWithAClearText) {
    ScriptedServer server([&](int fd, int) {
        TPeer(fd).WaitFor("never");
        ::close(fd);
    });
    // With the host silent, the silence bound of 300 ms ends the run with 2 and the time-out text.
    TTelnetTerminalDlg::SilenceTimeoutMs = 300;
    EXPECT_EQ(Run(server.Port()), 2);
    EXPECT_EQ(Group.GetStatusText(), "Host stopped answering (time-out)...");
    server.Join();
}

// Hosts that keep sending without ever giving what is awaited: each goes on
// for minutes unless the client goes first. A wait is bounded (shortened
// here to 1 s) and endless option negotiation ends the session by itself.
TEST_F(TelnetSessionTest, HostsThatKeepSendingCannotHoldTheSession) {
    using Clock = std::chrono::steady_clock;
    auto flood = [](const std::string& piece) {
        // Builds a script that keeps sending the given piece.
        return [piece](int fd, int) { nettest::Flood(fd, piece); };
    };
    const std::string timeout = "Timeout (no answer from the host within 10 minutes)...";
    const std::string negotiation = "Telnet -- Option negotiation did not end (more than 300 option commands)...";
    struct {
        const char* Name;
        ScriptedServer::Script Script;
        std::string Status;
    } cases[] = {
        {"one byte at a time at the login prompt", [](int fd, int) { nettest::Trickle(fd, "login"); }, timeout},
        {"a flood of output lines", flood("no prompt here\r\n"), timeout},
        {"a flood of option commands", flood(Bytes({255, 253, 1, 255, 251, 3})), negotiation},
        {"the same option asked again and again", flood(Bytes({255, 253, 24})), negotiation},
    };
    // One second for every case below; the status text still names the long bound.
    TJATelnetSuperActionDlg::WaitLimitMs = 1000;
    for (const auto& c : cases) {
        ScriptedServer server(c.Script);
        const auto start = Clock::now();
        EXPECT_EQ(Run(server.Port()), 2) << c.Name;
        // A hang guard, thirty times the wait's limit; the status shows
        // which bound ended the session.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << c.Name;
        EXPECT_EQ(Group.GetStatusText(), c.Status) << c.Name;
        server.Join();
    }
    // The log holds an entry for each kind of end, found by its tag and its text.
    EXPECT_NE(Env.Log().find("jatlnsad(510) Timeout"), std::string::npos) << Env.Log();
    EXPECT_NE(Env.Log().find("jatlnsad(520) Telnet -- Option"), std::string::npos) << Env.Log();
}

// Each wait has its own bound: a session whose every step comes in time
// runs longer than one bound altogether.
TEST_F(TelnetSessionTest, EveryWaitHasItsOwnBound) {
    // Five pauses outlast one bound, while each stays far below it: a busy
    // machine only lengthens a pause by a little.
    constexpr int PauseMs = 450;
    // Five pauses of 450 ms add up to 2250 ms, more than the 2000 ms bound, while each wait alone
    // stays far under it.
    TJATelnetSuperActionDlg::WaitLimitMs = 2000;
    Group.ThirdFlag = 0;
    ScriptedServer server([&](int fd, int) {
        TPeer host(fd);
        host.AwaitConnect();
        for (const char* prompt : {"login: ", "Password: ", "bash$ ", "bash$ ", "bash$ "}) {
            host.WaitFor("never", PauseMs);
            host.Send(prompt);
            host.WaitFor("\r");
        }
        ::close(fd);
    });
    EXPECT_EQ(Run(server.Port()), 1) << Group.GetStatusText();
    server.Join();
}

TEST_F(TelnetSessionTest, ARefusedConnectionAndAnUnknownHostEndAtOnce) {
    // Nothing listens on this port, so the connect is refused and one message box is raised.
    const int closedPort = nettest::FreePort();
    EXPECT_EQ(Run(closedPort), 2);
    EXPECT_EQ(Group.GetStatusText(), "Winsock -- Connection Refused");
    EXPECT_EQ(Boxes.Count(), 1u);

    // The resolver reports every name as not found. Link is cleared so back() is this run's last
    // line, and the closed port is never reached.
    winsock::SetHostResolver([](const std::string&, std::vector<winsock::IN_ADDR>&) {
        return int(winsock::WSAHOST_NOT_FOUND);
    });
    Group.Hostname = "nowhere.invalid";
    Link.StatusLines.clear();
    EXPECT_EQ(Run(closedPort), 2);
    EXPECT_TRUE(Saw("Looking Up Host 'nowhere.invalid'..."));
    EXPECT_EQ(Link.StatusLines.back(), "Host not found...");
}

TEST_F(TelnetSessionTest, ANameIsLookedUpBeforeConnecting) {
    // Only shell.example resolves, to loopback, where the scripted server listens.
    winsock::SetHostResolver([](const std::string& name, std::vector<winsock::IN_ADDR>& out) {
        if (name != "shell.example")
            return int(winsock::WSAHOST_NOT_FOUND);
        winsock::IN_ADDR address{};
        address.s_addr = htonl(INADDR_LOOPBACK);
        out.push_back(address);
        return 0;
    });
    Group.Hostname = "shell.example";
    Group.UsernameFlag = Group.PasswordFlag = Group.ThirdFlag = 0;
    Group.Children.clear();
    ScriptedServer server([&](int fd, int) {
        TPeer host(fd);
        // No prompts are asked for, so the host's "bash$" without a blank is the command-line
        // prompt that starts the commands.
        host.Send("bash$");
        host.WaitFor("exit\r");
        ::close(fd);
    });
    EXPECT_EQ(Run(server.Port()), 1);
    server.Join();
    EXPECT_EQ(Link.StatusLines[1], "Looking Up Host 'shell.example'...");
    EXPECT_EQ(Link.StatusLines[2], "Creating Socket...");
}

TEST_F(TelnetSessionTest, CancelWhileTypingCommandsLogsOffAndASecondCancelCloses) {
    Group.UsernameFlag = Group.PasswordFlag = Group.ThirdFlag = 0;
    std::string typed;
    ScriptedServer server([&](int fd, int) {
        TPeer host(fd);
        host.Send("bash$ ");
        typed = host.WaitFor("exit\r");
        host.WaitFor("never");  // stays open: the second Cancel must end it
        ::close(fd);
    });
    int cancels = 0;
    Link.OnStatusLine = [&](const std::string& line) {
        // The first Cancel, at command processing, stops after the first command and logs off with
        // the exit text. The second, at log-off, ends the session while the host stays open. The
        // counter keeps it to two.
        if ((line == "Processing Telnet Commands..." || line == "Logging Off...") && Dialog && cancels++ < 2)
            Dialog->PostMessage(win32::WM_COMMAND, win32::IDCANCEL, 0);
    };
    EXPECT_EQ(Run(server.Port()), 2);
    server.Join();
    EXPECT_EQ(typed, "touch $HOME/mark\rexit\r");
    EXPECT_EQ(Link.StatusLines.back(), "User cancelled...");
}

}  // namespace
