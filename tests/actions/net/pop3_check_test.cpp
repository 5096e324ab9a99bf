/*
 * Tests the POP3 mail check against scripted peers on loopback and, when one can be started,
 * against a real dovecot server. Dialogue turns a list of replies into a peer script that reads
 * one client line between replies and can record what it heard. POP3Test swaps in a host resolver
 * and a timer hook so tests can shorten the silence and whole-check limits, and Run clears the
 * status lines before each Execute so each run's lines stand alone. Many cases check that a failed
 * check leaves Messages and PreviousMessages as they were. POP3DovecotTest runs the check inside a
 * job to see the counts drive the new-mail notice and a follow-up job.
 */
#include "actions/net/pop3_check.h"

#include "actions/net/connect.h"
#include "actions/net/kinds.h"
#include "actions/net/pop3_check_window.h"
#include "engine/action_type.h"
#include "engine/job.h"
#include "engine/job_host.h"
#include "platform/win32/msgbox.h"
#include "platform/winsock/winsock.h"
#include "tests/actions/frame/frame_fakes.h"
#include "tests/netclient/test_servers.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <sys/socket.h>

namespace {

using framefakes::TActionEnvironment;
using framefakes::TRecordingLink;
using Strings = std::vector<std::string>;

bool Has(const Strings& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A POP3 peer: each entry is what the server sends after reading one line
// from the client (the first entry, the greeting, before reading any).
// "<close>" ends the connection there; "<silence>" waits for the client to go.
nettest::ScriptedServer::Script Dialogue(Strings turns, Strings* heard = nullptr) {
    return [turns, heard](int fd, int) {
        for (size_t i = 0; i < turns.size(); ++i) {
            // Every turn after the greeting first waits for one client line; an empty line from
            // ReadLine ends the script there.
            if (i > 0) {
                std::string line = nettest::ReadLine(fd);
                if (line.empty())
                    return;
                if (heard)
                    heard->push_back(line.substr(0, line.find_last_not_of("\r\n") + 1));
            }
            if (turns[i] == "<close>")
                return;
            if (turns[i] == "<silence>") {
                // Bytes are read and dropped until recv returns 0 or fails, that is until the
                // client closes or the read errors.
                char byte;
                while (::recv(fd, &byte, 1, 0) > 0) {
                }
                return;
            }
            // "|" splits a reply into pieces sent apart.
            size_t at = 0;
            // For example, "+OK 1|2 34\r\n" is sent as "+OK 1" and then, 60 ms later, "2 34\r\n",
            // so the client gets "+OK 12 34" only across two reads.
            for (size_t bar; (bar = turns[i].find('|', at)) != std::string::npos; at = bar + 1) {
                nettest::SendAll(fd, turns[i].substr(at, bar - at));
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
            }
            nettest::SendAll(fd, turns[i].substr(at));
        }
    };
}

// The greeting, then the replies to USER, PASS, STAT and QUIT; STAT reports 5 messages.
const Strings FullCheck = {"+OK ready\r\n", "+OK\r\n", "+OK Logged in.\r\n", "+OK 5 1200\r\n",
                           "+OK bye\r\n"};

class POP3Test : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterNetActionKinds();
        // CheckTimer always gets CheckLimitMs; SilenceTimer gets SilenceLimitMs only when it asks
        // for the action's own silence limit; every other interval passes through. Both limits
        // default to 20 s so ordinary runs are not cut short, and the previous hook is kept for
        // TearDown.
        PreviousTimer = SetActionTimerHook([this](win32::UINT_PTR id, win32::UINT ms) {
            if (id == TJAPOP3CheckMailActionWnd::CheckTimer)
                return CheckLimitMs;
            return id == TJAPOP3CheckMailActionWnd::SilenceTimer && ms == TJAPOP3CheckMailActionWnd::SilenceLimitMs
                       ? SilenceLimitMs
                       : ms;
        });
        // Only "mail.test" resolves, to loopback; every other name passed to the hook fails as
        // host not found.
        winsock::SetHostResolver([](const std::string& name, std::vector<winsock::IN_ADDR>& out) {
            if (name != "mail.test")
                return int(winsock::WSAHOST_NOT_FOUND);
            out.push_back(winsock::IN_ADDR{htonl(INADDR_LOOPBACK)});
            return 0;
        });
        Mail.Hostname = "127.0.0.1";
        Mail.Username = "reader";
        Mail.Password = "secret";
        // 3 and 1 are the baseline that ExpectCountsUnchanged compares against.
        Mail.Messages = 3;
        Mail.PreviousMessages = 1;
    }
    void TearDown() override {
        SetActionTimerHook(PreviousTimer);
        winsock::SetHostResolver(nullptr);
        Link.OnStatusLine = nullptr;
    }

    int Run(int port) {
        Mail.Port = short(port);
        // With the lines cleared, back() and Has look only at this run.
        Link.StatusLines.clear();
        return Mail.Execute(nullptr);
    }
    void ExpectCountsUnchanged() {
        EXPECT_EQ(Mail.Messages, 3);
        EXPECT_EQ(Mail.PreviousMessages, 1);
    }

    TActionEnvironment Env;
    TRecordingLink Link;
    win32::MessageBoxRecorder Boxes;
    TJobAction_POP3CheckMail Mail{-64};
    win32::UINT SilenceLimitMs = 20000;
    win32::UINT CheckLimitMs = 20000;
    TTimerIntervalHook PreviousTimer;
};

using Clock = std::chrono::steady_clock;

// Peers that never let the check end by themselves: each keeps sending until
// the client goes (or for minutes).

struct THostilePeer {
    const char* Name;
    nettest::ScriptedServer::Script Script;
};

// The second peer answers the greeting and two commands, reads STAT and then trickles its reply,
// so the STAT line never completes.
const THostilePeer HostilePeers[] = {
    {"one byte at a time before the greeting", [](int fd, int) { nettest::Trickle(fd, "+OK "); }},
    {"one byte at a time after STAT",
     [](int fd, int) {
         nettest::SendAll(fd, "+OK\r\n");
         for (int reply = 0; reply < 2; ++reply) {
             nettest::ReadLine(fd);
             nettest::SendAll(fd, "+OK\r\n");
         }
         nettest::ReadLine(fd);
         nettest::Trickle(fd, "+OK 1");
     }},
    {"a flood of lines", [](int fd, int) { nettest::Flood(fd, "* more of the same\r\n"); }},
};

TEST_F(POP3Test, CompleteCheckTakesTheCountAndNeverShowsThePassword) {
    Strings heard;
    nettest::ScriptedServer peer(Dialogue(FullCheck, &heard));
    EXPECT_EQ(Run(peer.Port()), 1);
    peer.Join();
    // The password goes out on the wire, but the status lines show "PASS ******", one star for
    // each character of "secret".
    EXPECT_EQ(heard, (Strings{"USER reader", "PASS secret", "STAT", "QUIT"}));
    EXPECT_EQ(Mail.Messages, 5);
    // PreviousMessages takes the old Messages of 3, and Messages takes the STAT count of 5.
    EXPECT_EQ(Mail.PreviousMessages, 3);
    EXPECT_EQ(Link.StatusLines,
              (Strings{"Initializing...", "Creating Socket...", "Connecting Socket...",
                       "Waiting For Response...", "+OK ready", "USER reader",
                       "Waiting For USER Response...", "+OK", "PASS ******",
                       "Waiting For PASS Response...", "+OK Logged in.", "STAT",
                       "Waiting For STAT Response...", "+OK 5 1200", "QUIT",
                       "Waiting For QUIT Response...", "+OK bye", "Connection Closed",
                       "Successful..."}));
    EXPECT_EQ(Mail.GetLastRunStatus(), 1);
}

TEST_F(POP3Test, RepliesAreJudgedAsWholeLines) {
    struct Case {
        const char* name;
        Strings turns;
        short count;
    };
    // 65536 is held at 32767, -5 and a missing number both give 0, and LF alone ends a line as
    // well as CR LF does.
    const Case cases[] = {
        {"greeting split", {"+O|K rea|dy\r\n", "+OK\r\n", "+OK\r\n", "+OK 7\r\n", "+OK\r\n"}, 7},
        {"STAT reply split", {"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 1|2 34\r\n", "+OK\r\n"}, 12},
        {"STAT without a number", {"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK\r\n"}, 0},
        {"count above 32767", {"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 65536 1\r\n", "+OK\r\n"}, 32767},
        {"negative count", {"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK -5\r\n", "+OK\r\n"}, 0},
        {"lines ended by LF only", {"+OK\n", "+OK\n", "+OK\n", "+OK 9\n", "+OK\n"}, 9},
    };
    for (const Case& c : cases) {
        nettest::ScriptedServer peer(Dialogue(c.turns));
        EXPECT_EQ(Run(peer.Port()), 1) << c.name;
        EXPECT_EQ(Mail.Messages, c.count) << c.name;
        // A successful run changes both counts, so the baseline is put back for the next case.
        Mail.Messages = 3;
        Mail.PreviousMessages = 1;
    }
}

TEST_F(POP3Test, CheckThatEndsBeforeTheCountFailsAndKeepsTheCounts) {
    struct Case {
        const char* name;
        Strings turns;
        const char* status;
    };
    const Case cases[] = {
        {"close right after the greeting", {"+OK ready\r\n", "<close>"},
         "Unexpected socket close..."},
        {"close before the STAT reply", {"+OK\r\n", "+OK\r\n", "+OK\r\n", "<close>"},
         "Unexpected socket close..."},
        {"refused password", {"+OK\r\n", "+OK\r\n", "-ERR [AUTH] Authentication failed.\r\n"},
         "POP3 -- -ERR [AUTH] Authentication failed."},
    };
    // Run clears StatusLines, so the QUIT check after the loop sees only the last case, the
    // refused password.
    for (const Case& c : cases) {
        nettest::ScriptedServer peer(Dialogue(c.turns));
        EXPECT_EQ(Run(peer.Port()), 2) << c.name;
        EXPECT_EQ(Mail.GetStatusText(), c.status) << c.name;
        ExpectCountsUnchanged();
    }
    // The refusal is answered with QUIT.
    EXPECT_TRUE(Has(Link.StatusLines, "QUIT"));
    EXPECT_NE(Env.Log().find("japop3c1(240) POP3 -- -ERR"), std::string::npos);
}

TEST_F(POP3Test, SilentServerTimesOut) {
    // Only the silence limit is cut to 150 ms; the peer greets and then stays quiet, so the
    // silence timer ends the run with "Timeout...".
    SilenceLimitMs = 150;
    nettest::ScriptedServer peer(Dialogue({"+OK\r\n", "<silence>"}));
    EXPECT_EQ(Run(peer.Port()), 2);
    EXPECT_EQ(Link.StatusLines.back(), "Timeout...");
    ExpectCountsUnchanged();
}

// Silence is never reached while the peer keeps sending: the check as a
// whole is bounded (shortened here to 1 s; the peers go on for minutes).
TEST_F(POP3Test, PeersThatKeepSendingCannotHoldTheCheck) {
    // The trickling and flooding peers keep the silence timer from firing, so only the 1 s
    // whole-check limit can end these runs.
    CheckLimitMs = 1000;
    for (const THostilePeer& hostile : HostilePeers) {
        nettest::ScriptedServer peer(hostile.Script);
        const auto start = Clock::now();
        EXPECT_EQ(Run(peer.Port()), 2) << hostile.Name;
        // A hang guard, thirty times the check's limit: the timeout text
        // below is what shows the limit held.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << hostile.Name;
        EXPECT_EQ(Mail.GetStatusText(), "Timeout (the check did not end within 120 seconds)...")
            << hostile.Name;
        ExpectCountsUnchanged();
    }
    EXPECT_NE(Env.Log().find("japop3c1(270) Timeout"), std::string::npos) << Env.Log();
}

// The user's Stop logs off; a server that goes on sending instead of closing
// is left after a short while, and a second Stop closes at once.
TEST_F(POP3Test, StopIsNotHeldByAServerThatKeepsSending) {
    // Cancel is called from the status callback once USER was sent. One Stop logs off and counts
    // as success (1) although the peer never closes; two Stops end with 2 and "User Cancelled...".
    for (int stops : {1, 2}) {
        nettest::ScriptedServer peer([](int fd, int) {
            nettest::SendAll(fd, "+OK\r\n");
            nettest::ReadLine(fd);
            nettest::Flood(fd, "* still talking\r\n");
        });
        Link.OnStatusLine = [this, stops](const std::string& line) {
            if (line == "Waiting For USER Response...")
                for (int n = 0; n < stops; ++n)
                    Mail.Cancel();
        };
        const auto start = Clock::now();
        EXPECT_EQ(Run(peer.Port()), stops == 1 ? 1 : 2) << stops;
        // A hang guard, ten times the log-off's limit, far below the peer's
        // minutes; the second Stop shows in the outcome.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << stops;
        EXPECT_EQ(Link.StatusLines.back(), stops == 1 ? "Successful..." : "User Cancelled...") << stops;
        ExpectCountsUnchanged();
    }
}

TEST_F(POP3Test, LineBreaksInTheCredentialsAreRefusedBeforeConnecting) {
    Strings heard;
    nettest::ScriptedServer peer(Dialogue(FullCheck, &heard));
    // CR LF followed by a command, a lone LF and an embedded NUL; each is tried first as the
    // password and then as the user name.
    for (const std::string& bad : {std::string("a\r\nDELE 1"), std::string("a\nb"),
                                   std::string("a\0b", 3)}) {
        Mail.Username = "reader";
        Mail.Password = bad;
        EXPECT_EQ(Run(peer.Port()), 2);
        // The run is refused before any connection, so "Connecting Socket..." never shows.
        EXPECT_FALSE(Has(Link.StatusLines, "Connecting Socket..."));
        Mail.Username = bad;
        Mail.Password = "secret";
        EXPECT_EQ(Run(peer.Port()), 2);
    }
    // Across all six runs the peer never received a command line.
    EXPECT_TRUE(heard.empty());
    ExpectCountsUnchanged();
}

TEST_F(POP3Test, NamesAreLookedUpAndUnknownHostsFail) {
    // The same peer serves only the first run; the second fails at the look-up before connecting.
    nettest::ScriptedServer peer(Dialogue(FullCheck));
    Mail.Hostname = "mail.test";
    EXPECT_EQ(Run(peer.Port()), 1);
    EXPECT_TRUE(Has(Link.StatusLines, "Looking Up Host 'mail.test'..."));
    EXPECT_EQ(Mail.Messages, 5);

    Mail.Hostname = "nowhere.test";
    EXPECT_EQ(Run(peer.Port()), 2);
    EXPECT_EQ(Mail.GetStatusText(), "Host not found...");
    EXPECT_NE(Env.Log().find("japop3c1(329) Winsock Error 11001 (WSAHOST_NOT_FOUND): The host was not found"),
              std::string::npos)
        << Env.Log();
}

TEST_F(POP3Test, RefusedConnectionReportsTheNoticeError) {
    // FreePort gives a port with nothing listening, so the connect fails; the failure is logged
    // and shown in exactly one message box.
    EXPECT_EQ(Run(nettest::FreePort()), 2);
    EXPECT_NE(Env.Log().find("japop3c1(211) Winsock -- "), std::string::npos);
    EXPECT_EQ(Boxes.Count(), 1u);
    ExpectCountsUnchanged();
}

TEST_F(POP3Test, CancelBeforeTheConnectionFailsAndAfterItLogsOffWithSuccess) {
    // During the look-up.
    Mail.Hostname = "slow.test";
    // The resolver sleeps 100 ms so the Cancel from the status callback lands during the look-up.
    winsock::SetHostResolver([](const std::string&, std::vector<winsock::IN_ADDR>&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return int(winsock::WSAHOST_NOT_FOUND);
    });
    Link.OnStatusLine = [this](const std::string& line) {
        if (line.rfind("Looking Up Host", 0) == 0)
            Mail.Cancel();
    };
    EXPECT_EQ(Run(110), 2);
    EXPECT_EQ(Link.StatusLines.back(), "User Cancelled...");

    // Connected: QUIT goes out, the server's close ends the check with 1.
    Mail.Hostname = "127.0.0.1";
    Strings heard;
    nettest::ScriptedServer peer(Dialogue({"+OK\r\n", "+OK bye\r\n"}, &heard));
    // Cancel once the greeting is shown: QUIT goes out instead of USER, and the peer's "+OK bye"
    // and the end of its script finish the run with 1 while the counts stay as they were.
    Link.OnStatusLine = [this](const std::string& line) {
        if (line == "+OK")
            Mail.Cancel();
    };
    EXPECT_EQ(Run(peer.Port()), 1);
    peer.Join();
    EXPECT_TRUE(Has(Link.StatusLines, "Logging Off..."));
    EXPECT_EQ(heard.back(), "QUIT");
    ExpectCountsUnchanged();
}

// Takes the new-mail notices the main window would give.
class TNoticeHost : public TJobHost {
public:
    int EditJobProperties(owl::TWindow*, TJob&) override { return 2; }
    TJobAction* GetDefaultConnection() override { return nullptr; }
    void UpdateJobNode(TJob&, bool, bool) override {}
    void NotifyNewMail(const std::string& waveFile, bool showBox) override {
        Notices.push_back(waveFile + (showBox ? " box" : ""));
    }
    Strings Notices;
};

// A job with the check and a follow-up job, against a real dovecot.
class POP3DovecotTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterNetActionKinds();
        // Start reports a reason when no server can be run, and the test is then skipped.
        if (std::string why = Server.Start(0); !why.empty())
            QUILLAN_SKIP_WITHOUT_SERVER(why);
        SetJobHost(&Host);
        Job = std::make_unique<TJob>(0x71);
        Job->Description.Set("Mail");
        FollowUp = std::make_unique<TJob>(0x72);
        FollowUp->Description.Set("Follow-up");
        FollowUp->Status.Set("No errors...");
        JobList = {Job.get(), FollowUp.get()};
        for (TJob* job : JobList)
            dynamic_cast<TJobAction_NetConnect&>(*job->GetConnectAction()).Method =
                TJobAction_NetConnect::MethodDirect;
        // The job's Actions owns the created action, and Mail only points into it.
        auto action = CreateJobAction(5, Job->KeyPath(), 0x40);
        Mail = dynamic_cast<TJobAction_POP3CheckMail*>(action.get());
        Job->Actions.push_back(std::move(action));
        Mail->Hostname = "127.0.0.1";
        Mail->Port = short(Server.Port());
        Mail->Username = nettest::DovecotPop3Server::kUser;
        Mail->Password = nettest::DovecotPop3Server::kPassword;
        Mail->Notify = 1;
        Mail->WaveFile = "/new-mail.wav";
        // RunJobId names FollowUp (0x72), the job that is run when mail is waiting.
        Mail->RunJobId = 0x72;
    }
    void TearDown() override {
        // JobList and the job host are cleared before the jobs and Host members are destroyed.
        JobList.clear();
        SetJobHost(nullptr);
    }

    TActionEnvironment Env;
    TRecordingLink Link;
    win32::MessageBoxRecorder Boxes;
    nettest::DovecotPop3Server Server;
    std::unique_ptr<TJob> Job;
    std::unique_ptr<TJob> FollowUp;
    TJobAction_POP3CheckMail* Mail = nullptr;
    TNoticeHost Host;
};

TEST_F(POP3DovecotTest, CountsDriveTheNoticeAndTheFollowUpJob) {
    // An empty mailbox: nothing waits, nothing follows.
    EXPECT_EQ(Job->Run(nullptr), 1);
    EXPECT_EQ(Mail->GetLastRunStatus(), 1) << Mail->GetStatusText() << Env.Log();
    EXPECT_EQ(Mail->Messages, 0);
    EXPECT_TRUE(Host.Notices.empty());
    // With nothing waiting, FollowUp keeps the status set in SetUp, which shows it did not run.
    EXPECT_EQ(FollowUp->GetStatus(), "No errors...");

    // Five new messages: the sound, the pop-up and the follow-up job.
    Server.AddMessages(5);
    EXPECT_EQ(Job->Run(nullptr), 1);
    EXPECT_EQ(Mail->Messages, 5);
    EXPECT_EQ(Mail->PreviousMessages, 0);
    // Five new over a previous 0 gives one notice with the wave file and, since Notify is 1, a
    // box.
    EXPECT_EQ(Host.Notices, Strings{"/new-mail.wav box"});
    EXPECT_EQ(FollowUp->GetStatus(), "Completed Successfully...");

    // The same five again: waiting but not new, so only the follow-up.
    FollowUp->Status.Set("No errors...");
    EXPECT_EQ(Job->Run(nullptr), 1);
    EXPECT_EQ(Mail->Messages, 5);
    EXPECT_EQ(Mail->PreviousMessages, 5);
    // Still one notice: 5 waiting with 5 before are not new, yet FollowUp runs because mail is
    // waiting.
    EXPECT_EQ(Host.Notices.size(), 1u);
    EXPECT_EQ(FollowUp->GetStatus(), "Completed Successfully...");

    // A wrong password fails the check and keeps the counts.
    Mail->Password = "wrong";
    // Execute is called directly, outside the job, so the failure is seen on its own.
    EXPECT_EQ(Mail->Execute(nullptr), 2);
    EXPECT_EQ(Mail->GetStatusText(), "POP3 -- -ERR [AUTH] Authentication failed.");
    EXPECT_EQ(Mail->Messages, 5);
    EXPECT_EQ(Mail->PreviousMessages, 5);
}

}  // namespace
