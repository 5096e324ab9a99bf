#include "actions/ftp/child.h"
#include "actions/ftp/delete_file.h"
#include "actions/ftp/download_file.h"
#include "actions/ftp/make_directory.h"
#include "actions/ftp/rename_file.h"
#include "actions/ftp/upload_file.h"
#include "netclient/local_file.h"
#include "tests/actions/ftp/ftp_fixture.h"
#include "tests/support/test_users.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using namespace ftptest;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Adds a fresh local folder to the job fixture and makes the peer up front, so a test can change
// its greeting, replies or handler before Group() starts it.
class FtpJobScriptedTest : public FtpJobTest {
public:
    void SetUp() override {
        FtpJobTest::SetUp();
        Local = testenv::TempPath("local");
        fs::create_directories(Local);
    }

    // Starts the peer with one connection, so the peer must already be scripted; the group logs in
    // as "user" with "secret" and sends ACCT with the account only where the server asks for one.
    TJobAction_FTPSuper& Group(const std::string& account = "") {
        Peer->Start();
        TJobAction_FTPSuper& group = AddGroup(Peer->Port(), "user", "secret");
        group.Account = account;
        return group;
    }
    TJobAction_FTPDownloadFile& Download(TJobAction_FTPSuper& group, const std::string& from,
                                         const std::string& to) {
        // 17 is the download kind, as the fixture's Transfer also uses it.
        auto& child = AddChild<TJobAction_FTPDownloadFile>(group, 17);
        child.FromFilename = from;
        child.ToFilename = to;
        return child;
    }
    // Commands the peer received, without the login's settings.
    Strings Sent() {
        // Waits until the peer has served its connection, so the list read next holds every
        // command the client sent; it blocks until the client quits or hangs up.
        Peer->Join();
        return Peer->Commands();
    }

    // Held by pointer so a case can replace it; destroying a peer ends its thread first.
    std::unique_ptr<ScriptedFtp> Peer = std::make_unique<ScriptedFtp>();
    std::string Local;
};

TEST_F(FtpJobScriptedTest, GroupWithoutChildrenStepsThroughItsTextsAndQuits) {
    Group();
    EXPECT_EQ(Run(), 1);
    // The peer records each line as the client sent it and uppercases only the verb it matches on,
    // so the client's "Quit" shows here as written.
    EXPECT_EQ(Sent(), (Strings{"USER user", "PASS secret", "TYPE A", "MODE S", "STRU F", "Quit"}));
    const Strings lines = StatusLines();
    const Strings steps = {"Initializing...", "Connecting...", "Processing Actions...",
                           "Closing Connection...", "Successful..."};
    // Each search starts where the previous step was found, so the steps must come in this order;
    // once one is missing, every later one is reported missing too.
    auto at = lines.begin();
    for (const std::string& step : steps) {
        at = std::find(at, lines.end(), step);
        EXPECT_NE(at, lines.end()) << step;
    }
    // The hook records every interval the group asked for: three timers of 1000 ms, even though
    // the hook shortened the step timer's to 1 ms.
    EXPECT_EQ(Intervals, (std::vector<win32::UINT>{1000, 1000, 1000}));
}

// The login's failures that a real server never shows, each with the text
// of its result; "Quit" follows every connection that was made.
TEST_F(FtpJobScriptedTest, LoginFailuresNameTheirCause) {
    struct Case {
        const char* Name;
        std::function<void(ScriptedFtp&)> Script;
        std::string Account;
        std::string Text;
        std::string LogLine;
        Strings Commands;
    };
    // An empty reply leaves USER unanswered, so the client waits out the time-out; a 421 greeting
    // fails before any USER goes, so only Quit follows.
    const Case cases[] = {
        {"no answer to USER", [](ScriptedFtp& p) { p.Replies["USER"] = ""; }, "",
         "FTP -- USER Command Not Responded To", "jafsadlg(186)", Strings{"USER user", "Quit"}},
        {"USER refused", [](ScriptedFtp& p) { p.Replies["USER"] = "530 Not you\r\n"; }, "",
         "FTP -- USER Command Not Accepted", "jafsadlg(187)", Strings{"USER user", "Quit"}},
        {"greeting outside 200..399", [](ScriptedFtp& p) { p.Greeting = "421 Too busy\r\n"; }, "",
         "Internet -- Connection Aborted", "jafsadlg(185)", Strings{"Quit"}},
        {"ACCT refused",
         [](ScriptedFtp& p) {
             // A 300 to PASS asks for an account, which is what makes the client send ACCT with
             // the group's account.
             p.Replies["PASS"] = "300 Account please\r\n";
             p.Replies["ACCT"] = "530 No such account\r\n";
         },
         "billing", "FTP -- ACCT Command Not Accepted", "jafsadlg(191)",
         Strings{"USER user", "PASS secret", "ACCT billing", "Quit"}},
    };
    // A short time-out keeps the unanswered-USER case quick; TearDown restores the value the
    // fixture saw first.
    TJAFTPSuperActionWnd::SetClientTimeOut(300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new peer and a new job for each case: the old peer served its one connection, and the
        // old job still holds the previous group.
        Peer = std::make_unique<ScriptedFtp>();
        // The script must run before Group(), which starts the peer.
        c.Script(*Peer);
        Job = std::make_unique<TJob>(1);
        TJobAction_FTPSuper& group = Group(c.Account);
        // 20 is the make-directory kind; the login fails first, so its folder is never asked for.
        auto& child = AddChild<TJobAction_FTPMakeDir>(group, 20);
        child.Dirname = "never";

        EXPECT_EQ(Run(), 2);
        EXPECT_EQ(group.GetStatusText(), c.Text);
        // The child never ran: it carries the group's failure, not success.
        EXPECT_EQ(child.GetLastRunStatus(), 2);
        EXPECT_EQ(child.GetStatusText(), c.Text);
        // The log line is the source tag, a space and the same text the group shows.
        EXPECT_NE(Env.Log().find(c.LogLine + " " + c.Text), std::string::npos);
        EXPECT_EQ(Sent(), c.Commands);
    }
}

// Children after a failed one do not run: they carry its failure, while
// the child before it keeps its own success.
TEST_F(FtpJobScriptedTest, ChildrenAfterAFailedOneCarryItsFailure) {
    // DELE is accepted and MKD refused, so the middle child of the three is the first to fail.
    Peer->Replies["DELE"] = "250 Deleted\r\n";
    Peer->Replies["MKD"] = "550 Not here\r\n";
    TJobAction_FTPSuper& group = Group();
    auto& before = AddChild<TJobAction_FTPDeleteFile>(group, 19);
    before.Filename = "old.txt";
    auto& failing = AddChild<TJobAction_FTPMakeDir>(group, 20);
    failing.Dirname = "refused";
    auto& after = AddChild<TJobAction_FTPDeleteFile>(group, 19);
    after.Filename = "never.txt";
    {
        // The status is read under this lock; a success left from an earlier run shows that the
        // failure overwrites it rather than leaving it in place.
        std::lock_guard guard(after.Lock);
        after.Status = "Successful...";  // as a run before this one left it
    }

    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(before.GetLastRunStatus(), 1);
    EXPECT_EQ(failing.GetLastRunStatus(), 2);
    EXPECT_EQ(after.GetLastRunStatus(), 2);
    EXPECT_EQ(after.GetStatusText(), failing.GetStatusText());
    const Strings sent = Sent();
    // The third child's file never went to the server, so that child did not run.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "DELE never.txt"), 0);
}

TEST_F(FtpJobScriptedTest, AccountGoesOnlyAfterPassAnswered300) {
    // ACCT comes only because PASS was answered 300; a 230 to ACCT lets the login go on to the
    // settings.
    Peer->Replies["PASS"] = "300 Account please\r\n";
    Peer->Replies["ACCT"] = "230 Account accepted\r\n";
    Group("billing");
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(Sent(), (Strings{"USER user", "PASS secret", "ACCT billing", "TYPE A", "MODE S",
                               "STRU F", "Quit"}));
}

// The server ends a transfer early: with 426 after part of the file, or
// with 226 after fewer bytes than it listed. The child fails with its own
// text and the local copy from before stays as it was.
TEST_F(FtpJobScriptedTest, IncompleteDownloadFailsAndKeepsTheLocalCopy) {
    struct Case {
        const char* Name;
        const char* FinalReply;
        std::string Text;
    };
    // The peer lists 1000 bytes and sends 400 in both cases; only the final reply differs.
    const Case cases[] = {
        {"426 in the middle", "426 Connection closed; transfer aborted.\r\n",
         TransferNotCompletedText},
        {"shorter than listed", "226 Transfer complete\r\n", ShorterThanListedText},
    };
    const std::string target = Local + "/file.bin";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Written again for each case, so the check afterwards shows the earlier content survived
        // this failure and not merely the previous one.
        nettest::WriteFile(target, "the older copy");
        Peer = std::make_unique<ScriptedFtp>();
        // The handler takes the case by reference and runs on the peer's thread during Run, while
        // the case is still alive.
        Peer->OnCommand = [&](ScriptedFtp& peer, int fd, const std::string& verb,
                              const std::string&) {
            if (verb == "LIST") {
                peer.SendListing(fd, ScriptedFtp::ListLine("file.bin", 1000));
                return true;
            }
            if (verb == "RETR") {
                nettest::SendAll(fd, "150 Opening BINARY mode data connection\r\n");
                int data = peer.OpenData();
                // 400 of the listed 1000 bytes gives the 40.00% progress line checked below.
                nettest::SendAll(data, std::string(400, 'x'));
                ::close(data);
                nettest::SendAll(fd, c.FinalReply);
                return true;
            }
            return false;
        };
        Job = std::make_unique<TJob>(1);
        TJobAction_FTPSuper& group = Group();
        auto& download = Download(group, "file.bin", target);

        EXPECT_EQ(Run(), 2);
        EXPECT_EQ(download.GetStatusText(), c.Text);
        EXPECT_EQ(nettest::ReadFile(target), "the older copy");
        // Only the target itself starts with this name, so no partial file is left beside it.
        EXPECT_EQ(FilesStartingWith(Local, "file.bin").size(), 1u);
        EXPECT_TRUE(SawLine("FTP Download [file.bin] 400 of 1000 bytes (40.00%)"));
    }
}

// A server that sends a little and then nothing: the download keeps
// polling and showing its progress until Stop ends it.
TEST_F(FtpJobScriptedTest, TricklingDownloadStopsOnCancel) {
    const std::string target = Local + "/slow.bin";
    nettest::WriteFile(target, "the older copy");
    bool dataClosedByClient = false;
    Peer->OnCommand = [&](ScriptedFtp& peer, int fd, const std::string& verb, const std::string&) {
        if (verb == "LIST") {
            // 1 << 20 is 1048576, the size the progress line below names.
            peer.SendListing(fd, ScriptedFtp::ListLine("slow.bin", 1 << 20));
            return true;
        }
        if (verb == "RETR") {
            nettest::SendAll(fd, "150 Opening BINARY mode data connection\r\n");
            int data = peer.OpenData();
            // After ten bytes the peer blocks on recv; a return of 0 means the client closed the
            // data connection in order, anything else leaves the flag false.
            nettest::SendAll(data, std::string(10, 'x'));
            char byte;
            dataClosedByClient = ::recv(data, &byte, 1, 0) == 0;
            ::close(data);
            nettest::SendAll(fd, "426 Transfer aborted\r\n");
            return true;
        }
        return false;
    };
    TJobAction_FTPSuper& group = Group();
    auto& download = Download(group, "slow.bin", target);
    int pollsAfterData = 0;
    // The status line repeats while no more data comes; stopping on its third showing proves the
    // loop kept polling through the silence.
    Link.OnStatusLine = [&](const std::string& line) {
        if (line.rfind("FTP Download [slow.bin] 10 of 1048576 bytes", 0) == 0 &&
            ++pollsAfterData == 3)
            Job->CancelCurrentAction();
    };

    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(pollsAfterData, 3) << "the loop polls on while nothing comes";
    EXPECT_EQ(download.GetLastRunStatus(), 2);
    // The child's run status is a failure while its text stays "No errors...", and the group's
    // last text is the closing step rather than a result.
    EXPECT_EQ(download.GetStatusText(), "No errors...");
    EXPECT_EQ(group.GetStatusText(), "Closing Connection...");
    EXPECT_EQ(nettest::ReadFile(target), "the older copy");
    EXPECT_EQ(FilesStartingWith(Local, "slow.bin").size(), 1u);
    Peer->Join();
    // Read after Join, when the peer's thread that wrote it has ended.
    EXPECT_TRUE(dataClosedByClient);
}

// A poll that finds nothing between two blocks must not cut the file short.
TEST_F(FtpJobScriptedTest, EmptyPollBetweenBlocksKeepsWhatCame) {
    // The promise holds back the second half until the client has shown 10 of 20 bytes twice, so
    // at least one of its polls found nothing new.
    std::promise<void> polled;
    std::future<void> polledSeen = polled.get_future();
    Peer->OnCommand = [&](ScriptedFtp& peer, int fd, const std::string& verb, const std::string&) {
        if (verb == "LIST") {
            peer.SendListing(fd, ScriptedFtp::ListLine("two.bin", 20));
            return true;
        }
        if (verb == "RETR") {
            nettest::SendAll(fd, "150 Opening\r\n");
            int data = peer.OpenData();
            nettest::SendAll(data, "first half");
            // Bounded, so a client that never polls twice still lets the peer finish.
            polledSeen.wait_for(std::chrono::seconds(10));
            // "2nd  half" has two spaces: 9 bytes, plus the "!", bring the total to the 20 listed.
            nettest::SendAll(data, "2nd  half");
            nettest::SendAll(data, "!");
            ::close(data);
            nettest::SendAll(fd, "226 Transfer complete\r\n");
            return true;
        }
        return false;
    };
    int polls = 0;
    Link.OnStatusLine = [&](const std::string& line) {
        // Comparing with 2 makes set_value run only once; a second call on a promise would throw.
        if (line.rfind("FTP Download [two.bin] 10 of 20 bytes", 0) == 0 && ++polls == 2)
            polled.set_value();
    };
    const std::string target = Local + "/two.bin";
    Download(Group(), "two.bin", target);
    EXPECT_EQ(Run(), 1);
    EXPECT_GE(polls, 2);
    EXPECT_EQ(nettest::ReadFile(target), "first half2nd  half!");
}

// A data connection that stays silent longer than the time-out ends the
// download instead of holding the job forever.
TEST_F(FtpJobScriptedTest, StalledDownloadTimesOut) {
    // With 300 ms, the ten bytes and then silence end the transfer by time-out long before the
    // peer would give up.
    TJAFTPSuperActionWnd::SetClientTimeOut(300);
    Peer->OnCommand = [](ScriptedFtp& peer, int fd, const std::string& verb, const std::string&) {
        if (verb == "LIST") {
            peer.SendListing(fd, ScriptedFtp::ListLine("stuck.bin", 100));
            return true;
        }
        if (verb == "RETR") {
            nettest::SendAll(fd, "150 Opening\r\n");
            int data = peer.OpenData();
            // The peer then waits on recv until the client closes the data connection.
            nettest::SendAll(data, std::string(10, 'x'));
            char byte;
            ::recv(data, &byte, 1, 0);
            ::close(data);
            nettest::SendAll(fd, "426 Transfer aborted\r\n");
            return true;
        }
        return false;
    };
    const std::string target = Local + "/stuck.bin";
    auto& download = Download(Group(), "stuck.bin", target);
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(download.GetStatusText(), DataTimedOutText);
    // The target did not exist before, so a failed download leaves neither it nor any partial
    // file.
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(FilesStartingWith(Local, "stuck.bin").empty());
}

TEST_F(FtpJobScriptedTest, EmptyFileShowsAHundredPercent) {
    Peer->OnCommand = [](ScriptedFtp& peer, int fd, const std::string& verb, const std::string&) {
        if (verb == "LIST") {
            // A listed size of 0 must show as 100.00% and not divide by zero.
            peer.SendListing(fd, ScriptedFtp::ListLine("empty.bin", 0));
            return true;
        }
        if (verb == "RETR") {
            nettest::SendAll(fd, "150 Opening\r\n");
            ::close(peer.OpenData());
            nettest::SendAll(fd, "226 Transfer complete\r\n");
            return true;
        }
        return false;
    };
    const std::string target = Local + "/empty.bin";
    // Existing content, so a size of 0 afterwards shows the empty file replaced it.
    nettest::WriteFile(target, "to be replaced");
    Download(Group(), "empty.bin", target);
    EXPECT_EQ(Run(), 1);
    EXPECT_TRUE(SawLine("FTP Download [empty.bin] 0 of 0 bytes (100.00%)"));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST_F(FtpJobScriptedTest, RefusedListIsTheListFailureNotTheDataPort) {
    // The 550 comes without any data connection, and the failure must name the LIST rather than
    // the data port.
    Peer->Replies["LIST"] = "550 No such file or directory.\r\n";
    auto& download = Download(Group(), "nosuch.bin", Local + "/nosuch.bin");
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(download.GetStatusText(), "FTP -- LIST Command Failed");
}

TEST_F(FtpJobScriptedTest, ListWhoseDataConnectionNeverComesIsTheDataPortFailure) {
    // The reply promises data, but the peer never connects to the port the client announced.
    Peer->Replies["LIST"] = "150 Here it comes\r\n";
    auto& download = Download(Group(), "late.bin", Local + "/late.bin");
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(download.GetStatusText(), "FTP -- Server Failed To Connect On Data Port");
}

TEST_F(FtpJobScriptedTest, ListedDateOutOfRangeKeepsTheFilesOwnTime) {
    // Each listing has a date out of range: a year or a day at the extremes of a 32-bit int, or a
    // year far out.
    for (const char* date : {"Jan 2 -2147483648", "Jan 2 99999999", "Jan 2147483647 2001"}) {
        SCOPED_TRACE(date);
        Peer = std::make_unique<ScriptedFtp>();
        Peer->OnCommand = [date](ScriptedFtp& peer, int fd, const std::string& verb,
                                 const std::string&) {
            if (verb == "LIST") {
                // The listing line is built by hand, since ListLine would put in a valid date.
                peer.SendListing(fd, std::string("-rw-r--r-- 1 u g 5 ") + date + " odd.bin\r\n");
                return true;
            }
            if (verb == "RETR") {
                nettest::SendAll(fd, "150 Opening\r\n");
                int data = peer.OpenData();
                nettest::SendAll(data, "hello");
                ::close(data);
                nettest::SendAll(fd, "226 Transfer complete\r\n");
                return true;
            }
            return false;
        };
        const std::string target = Local + "/odd.bin";
        // This case's job is reused, so the old target and the previous group are removed for a
        // run with one download only.
        fs::remove(target);
        // A minute back, so the check passes only if the file keeps the time it was written at and
        // takes no time from the listed date.
        const auto before = fs::file_time_type::clock::now() - std::chrono::minutes(1);
        Job->Actions.clear();
        Download(Group(), "odd.bin", target);
        EXPECT_EQ(Run(), 1);
        ASSERT_TRUE(fs::exists(target));
        EXPECT_EQ(fs::file_size(target), 5u);
        EXPECT_GT(fs::last_write_time(target), before);
    }
}

// A name that would carry a line break after expansion is refused before
// anything goes to the server.
TEST_F(FtpJobScriptedTest, NameWithLineBreakIsNeverSent) {
    // User variable 0 holds a name, a line break and a second command; "$0" in the file name
    // expands to it.
    SetUserVariable(0, "a.txt\r\nDELE b.txt");
    TJobAction_FTPSuper& group = Group();
    auto& remove = AddChild<TJobAction_FTPDeleteFile>(group, 19);
    remove.Filename = "$0";
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(remove.GetStatusText(), UnsendableNameText);
    EXPECT_TRUE(SawLine("Error deleting file..."));
    const Strings sent = Sent();
    // No line starting with DELE reached the peer, neither the file's nor the smuggled one.
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const std::string& line) { return line.rfind("DELE", 0) == 0; }),
              0);
}

TEST_F(FtpJobScriptedTest, RenameNeeds350BeforeRnto) {
    struct Case {
        const char* RnfrReply;
        short Result;
        std::string Text;
        bool SendsRnto;
    };
    // RNTO must go only after a 350; a 250 to RNFR counts as refused.
    for (const Case& c : {Case{"350 Ready for RNTO\r\n", 1, "No errors...", true},
                          Case{"250 Odd\r\n", 2, "FTP -- RNFR Command Not Accepted", false}}) {
        SCOPED_TRACE(c.RnfrReply);
        Peer = std::make_unique<ScriptedFtp>();
        Peer->Replies["RNFR"] = c.RnfrReply;
        Peer->Replies["RNTO"] = "250 Renamed\r\n";
        Job = std::make_unique<TJob>(1);
        TJobAction_FTPSuper& group = Group();
        auto& rename = AddChild<TJobAction_FTPRenameFile>(group, 16);
        rename.OldFilename = "old name";
        rename.NewFilename = "new name";
        EXPECT_EQ(Run(), c.Result);
        EXPECT_EQ(rename.GetStatusText(), c.Text);
        const Strings sent = Sent();
        EXPECT_EQ(std::find(sent.begin(), sent.end(), "RNTO new name") != sent.end(), c.SendsRnto);
        // RNFR goes in both cases; only RNTO depends on its reply.
        EXPECT_NE(std::find(sent.begin(), sent.end(), "RNFR old name"), sent.end());
    }
}

}  // namespace

namespace {

using namespace ftptest;

// A child run outside a group's window has no connection to work on.
// A server that trickles a byte at a time, never silent for long, fails
// once a whole time-out passes with less than 1 KiB, whatever size it
// lists: a listed terabyte does not buy it years.
TEST_F(FtpJobScriptedTest, TricklingDownloadFailsWithinOneWindow) {
    // A thousand bytes and a terabyte listed: the same window ends both.
    const long sizes[] = {1000, 1000L * 1000 * 1000 * 1000};
    for (const long size : sizes) {
        SCOPED_TRACE(size);
        // Set again for each case, with 300 ms as the window the trickle must fill with 1 KiB.
        TJAFTPSuperActionWnd::SetClientTimeOut(300);
        Peer = std::make_unique<ScriptedFtp>();
        Peer->OnCommand = [size](ScriptedFtp& peer, int fd, const std::string& verb,
                                 const std::string&) {
            if (verb == "LIST") {
                peer.SendListing(fd, ScriptedFtp::ListLine("slow.bin", size));
                return true;
            }
            if (verb == "RETR") {
                nettest::SendAll(fd, "150 Opening\r\n");
                int data = peer.OpenData();
                nettest::Trickle(data, "x");
                ::close(data);
                nettest::SendAll(fd, "426 Transfer aborted\r\n");
                return true;
            }
            return false;
        };
        Job = std::make_unique<TJob>(1);
        const std::string target = Local + "/slow.bin";
        auto& download = Download(Group(), "slow.bin", target);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Run(), 2);
        // A hang guard, a hundred times the time-out; the status shows the
        // time-out ended the transfer.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_EQ(download.GetStatusText(), DataTimedOutText);
        EXPECT_TRUE(FilesStartingWith(Local, "slow.bin").empty());
        // Ends the peer's thread before the next case makes another.
        Peer.reset();
    }
}

// A pipe nobody reads fails at once with a text that says so; a reader that
// stops reading is silence, and the download ends within its time-out
// rather than blocking the program.
TEST_F(FtpJobScriptedTest, PipeTargetWithoutAReaderFails) {
    enum Reader { None, Stops };
    const Reader readers[] = {None, Stops};
    for (const Reader reader : readers) {
        SCOPED_TRACE(reader == None ? "no reader" : "a reader that stops");
        TJAFTPSuperActionWnd::SetClientTimeOut(300);
        fs::remove_all(Local);
        fs::create_directories(Local);
        const std::string target = Local + "/pipe";
        ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
        int held = -1;
        // The "stops" case opens the read end without blocking and never reads from it, so the
        // pipe fills and then takes no more.
        if (reader == Stops)
            held = ::open(target.c_str(), O_RDONLY | O_NONBLOCK);
        Peer = std::make_unique<ScriptedFtp>();
        Peer->OnCommand = [](ScriptedFtp& peer, int fd, const std::string& verb,
                             const std::string&) {
            if (verb == "LIST") {
                // 8 << 20 is 8 MiB, the same as 128 blocks of 64 KiB sent below.
                peer.SendListing(fd, ScriptedFtp::ListLine("big.bin", 8 << 20));
                return true;
            }
            if (verb == "RETR") {
                nettest::SendAll(fd, "150 Opening\r\n");
                int data = peer.OpenData();
                // More than the pipe and the socket hold; the send ends when
                // the client hangs up.
                const std::string block(64 * 1024, 'p');
                for (int i = 0; i < 128; ++i)
                    if (::send(data, block.data(), block.size(), MSG_NOSIGNAL) < 0)
                        break;
                ::close(data);
                nettest::SendAll(fd, "426 Transfer aborted\r\n");
                return true;
            }
            return false;
        };
        Job = std::make_unique<TJob>(1);
        auto& download = Download(Group(), "big.bin", target);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Run(), 2);
        // A hang guard, a hundred times the time-out; the status shows the
        // time-out ended the transfer.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        if (reader == None) {
            EXPECT_EQ(download.GetStatusText(), "No program reads the pipe " + target);
            // With no reader the download fails before it asks for the file.
            EXPECT_FALSE(Peer->Received("RETR"));
        } else {
            EXPECT_EQ(download.GetStatusText(), DataTimedOutText);
        }
        // The pipe is still a pipe afterwards, not replaced by a regular file.
        EXPECT_EQ(fs::symlink_status(target).type(), fs::file_type::fifo);
        if (held >= 0)
            ::close(held);
        Peer.reset();
    }
}

// In a folder everyone may write to (mode 1777), a link another user made
// is never followed, whether a download would write through it or an
// upload read through it, as the file itself or as a folder on the way
// (made before the job's folder existed); the user's own link there is.
// The kernel's own rule for this may be off, as it is here: the program
// does not rely on it.
TEST_F(FtpJobScriptedTest, AnotherUsersLinkInASharedFolderIsNeverFollowed) {
    // Only root may give a link to another user with lchown.
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a link of another user needs root";
    const passwd* other = testenv::OtherLocalUser();
    ASSERT_NE(other, nullptr);
    enum Kind { Download17, Upload18 };
    struct Case {
        const char* Name;
        Kind What;
        bool Foreign;
        bool Dangling;
        bool Folder;  // the link stands for the folder, not the file
    };
    const Case cases[] = {
        {"download through another user's link", Download17, true, false, false},
        {"download through another user's link to no file", Download17, true, true, false},
        {"upload through another user's link", Upload18, true, false, false},
        {"download through our own link", Download17, false, false, false},
        {"download into a folder that is another user's link", Download17, true, false, true},
        {"download of a new file into such a folder", Download17, true, true, true},
        {"upload from a folder that is another user's link", Upload18, true, false, true},
        {"download into a folder that is our own link", Download17, false, false, true},
    };
    const std::string bytes = "the server's bytes";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(Local);
        const std::string shared = Local + "/shared";
        const std::string victim = Local + "/victim";
        fs::create_directories(shared);
        fs::create_directories(victim);
        // 01777 is the shared, sticky, writable-by-all folder; the victim's folder stays private
        // to its owner.
        ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
        ASSERT_EQ(::chmod(victim.c_str(), 0700), 0);
        const std::string secret = victim + "/secret.txt";
        if (!c.Dangling) {
            nettest::WriteFile(secret, "private");
            ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
        }
        const std::string link = shared + (c.Folder ? "/dl" : "/got.bin");
        // The link names the private file, or the private folder when the case is about a folder
        // on the way.
        fs::create_symlink(c.Folder ? victim : secret, link);
        if (c.Foreign) {
            // lchown changes the owner of the link itself, not of what it points to.
            ASSERT_EQ(::lchown(link.c_str(), other->pw_uid, other->pw_gid), 0);
        }
        // In the folder cases the local path passes through the link as a folder.
        const std::string local = c.Folder ? link + "/secret.txt" : link;

        Peer = std::make_unique<ScriptedFtp>();
        // STOR is refused, and the foreign cases check that it is never even sent.
        Peer->Replies["STOR"] = "553 not wanted\r\n";
        // Lists got.bin with the size of these bytes and sends them on RETR.
        Peer->Offer("got.bin", bytes);
        Job = std::make_unique<TJob>(1);
        TJobAction_FTPSuper& group = Group();
        TJobAction* child = nullptr;
        if (c.What == Download17) {
            child = &Download(group, "got.bin", local);
        } else {
            auto& upload = AddChild<TJobAction_FTPUploadFile>(group, 18);
            upload.FromFilename = local;
            upload.ToFilename = "got.bin";
            child = &upload;
        }
        const short result = Run();
        Peer->Join();
        EXPECT_EQ(fs::symlink_status(link).type(), fs::file_type::symlink);
        if (c.Foreign) {
            EXPECT_EQ(result, 2);
            // The refusal's text names the link and is given before any transfer command goes out.
            EXPECT_EQ(child->GetStatusText(), files::ForeignLinkText(link));
            EXPECT_FALSE(Peer->Received("RETR"));
            EXPECT_FALSE(Peer->Received("STOR"));
            if (c.Dangling) {
                EXPECT_FALSE(fs::exists(secret));
            } else {
                EXPECT_EQ(nettest::ReadFile(secret), "private");
            }
        } else {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(nettest::ReadFile(secret), bytes);
        }
        // The shared folder holds only the link: no temporary or partial file was made beside it.
        EXPECT_EQ(FilesStartingWith(shared, "").size(), 1u) << "nothing made beside the link";
        // The victim folder keeps its one file, or stays empty when the link named no file.
        EXPECT_EQ(FilesStartingWith(victim, "").size(), c.Dangling ? 0u : 1u);
        Peer.reset();
    }
}

// An upload to a server that reads slowly gives way to Stop between its
// blocks instead of holding the program until the last byte went.
TEST_F(FtpJobScriptedTest, SlowUploadStopsOnCancel) {
    const std::string source = Local + "/big.bin";
    // 32 MiB: at the peer's pace the upload would last about twenty seconds.
    nettest::MakeFile(source, 32 << 20);
    bool dataClosedByClient = false;
    Peer->OnCommand = [&](ScriptedFtp& peer, int fd, const std::string& verb, const std::string&) {
        if (verb != "STOR")
            return false;
        nettest::SendAll(fd, "150 Ok to send data\r\n");
        int data = peer.OpenData();
        // About 1.6 MiB/s: twenty seconds for the whole file.
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::recv(data, buffer, sizeof buffer, 0);
            if (n <= 0) {
                // 0 means the client closed the data connection; an error also ends the loop but
                // leaves the flag false.
                dataClosedByClient = n == 0;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::close(data);
        nettest::SendAll(fd, "426 Connection closed; transfer aborted.\r\n");
        return true;
    };
    TJobAction_FTPSuper& group = Group();
    auto& upload = AddChild<TJobAction_FTPUploadFile>(group, 18);
    upload.FromFilename = source;
    upload.ToFilename = "big.bin";
    // The Stop comes from a single-shot Qt timer after 500 ms, so it reaches the job only if Run
    // keeps handling events while the upload runs.
    QTimer::singleShot(500, [this] { Job->CancelCurrentAction(); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(), 2);
    // A hang guard, sixty times the wait for the Stop; an upload the Stop
    // did not end would complete and show so.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // A completion line would show the upload ran to its end despite the Stop.
    EXPECT_FALSE(SawLineStarting("FTP Upload [")) << "no completion line";
    EXPECT_EQ(upload.GetLastRunStatus(), 2);
    Peer->Join();
    // The client closed the data connection itself rather than leaving the peer to read to the
    // end.
    EXPECT_TRUE(dataClosedByClient);
}

// A target that is no regular file is written in place, never replaced: a
// device node stays a node, a pipe's reader gets the bytes, and a link keeps
// pointing where it did while the file it names gets them (replaced whole,
// with its permissions). A link that names no file makes none.
TEST_F(FtpJobScriptedTest, DownloadKeepsWhatTheTargetIs) {
    const std::string bytes = "the downloaded bytes";
    enum Kind { Device, Pipe, Link, DanglingLink };
    struct Case {
        const char* Name;
        Kind What;
    };
    const Case cases[] = {{"device node", Device},
                          {"pipe", Pipe},
                          {"link to a file", Link},
                          {"link to no file", DanglingLink}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(Local);
        fs::create_directories(Local);
        const std::string target = Local + "/target";
        const std::string pointed = Local + "/pointed";
        std::string readBack;
        std::thread reader;
        if (c.What == Device) {
            // mknod needs root; without it only this case is skipped.
            if (::geteuid() != 0) {
                std::puts("device node case skipped: mknod needs root");
                continue;
            }
            ASSERT_EQ(::mknod(target.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);  // null
        } else if (c.What == Pipe) {
            ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
            // A reader as `cat` would be: it stops at the first end of the
            // stream, or after 10 s without one.
            const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(fd, 0);
            reader = std::thread([&readBack, fd] {
                char buffer[256];
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (std::chrono::steady_clock::now() < deadline) {
                    pollfd p{fd, POLLIN, 0};
                    if (::poll(&p, 1, 100) < 1)
                        continue;
                    const ssize_t n = ::read(fd, buffer, sizeof buffer);
                    // A negative read with no data just loops back to poll; only 0 ends the
                    // stream.
                    if (n > 0)
                        readBack.append(buffer, size_t(n));
                    else if (n == 0)
                        break;
                }
                ::close(fd);
            });
        } else {
            if (c.What == Link) {
                nettest::WriteFile(pointed, "the older copy");
                // Permissions set to owner read and write only, to check the download keeps them
                // when it replaces the file.
                fs::permissions(pointed, fs::perms::owner_read | fs::perms::owner_write);
            }
            // A relative link, resolved inside Local.
            fs::create_symlink("pointed", target);
        }
        Peer = std::make_unique<ScriptedFtp>();
        Peer->Offer("file.bin", bytes);
        Job = std::make_unique<TJob>(1);
        TJobAction_FTPSuper& group = Group();
        auto& download = Download(group, "file.bin", target);
        // Only the link that names no file fails; every other target takes the bytes.
        EXPECT_EQ(Run(), c.What == DanglingLink ? 2 : 1);
        const fs::file_status status = fs::symlink_status(target);
        switch (c.What) {
            case Device:
                EXPECT_EQ(status.type(), fs::file_type::character);
                break;
            case Pipe:
                EXPECT_EQ(status.type(), fs::file_type::fifo);
                break;
            case Link:
                EXPECT_EQ(status.type(), fs::file_type::symlink);
                EXPECT_EQ(fs::read_symlink(target), "pointed");
                EXPECT_EQ(nettest::ReadFile(pointed), bytes);
                // Masked with perms::all so only the permission bits are compared.
                EXPECT_EQ(fs::status(pointed).permissions() & fs::perms::all,
                          fs::perms::owner_read | fs::perms::owner_write);
                break;
            case DanglingLink:
                EXPECT_EQ(status.type(), fs::file_type::symlink);
                EXPECT_FALSE(fs::exists(pointed));
                EXPECT_EQ(download.GetStatusText(), "The link " + target + " names no file");
                break;
        }
        // Joined before readBack is read, since the reader thread writes it.
        if (reader.joinable())
            reader.join();
        if (c.What == Pipe) {
            EXPECT_EQ(readBack, bytes) << "one stream, ended when the download closed it";
        }
        // The link case leaves the link and the file it names; every other case leaves only the
        // target.
        EXPECT_EQ(FilesStartingWith(Local, "").size(), c.What == Link ? 2u : 1u)
            << "nothing left beside the target";
    }
}

TEST_F(FtpJobTest, ChildOutsideAGroupFailsWithInternalError) {
    // Kinds 16 to 21, each made straight under the job with no group around it.
    for (short type : {16, 17, 18, 19, 20, 21}) {
        SCOPED_TRACE(type);
        std::unique_ptr<TJobAction> child = CreateJobAction(type, Job->KeyPath(), 1);
        Link.StatusLines.clear();
        EXPECT_EQ(child->Execute(nullptr), 2);
        EXPECT_EQ(child->GetStatusText(), "Internal error...");
        EXPECT_EQ(child->GetLastRunStatus(), 2);
        // The failure shows as exactly one status line, with no progress before it.
        EXPECT_EQ(StatusLines(), std::vector<std::string>{"Internal error..."});
        EXPECT_EQ(child->GetProgressValue(), 0);
    }
}

}  // namespace
