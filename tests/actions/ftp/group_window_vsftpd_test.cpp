/*
 * Runs an FTP job group against a real vsftpd server and checks what it reports. Each test builds
 * a fresh group with Group(), adds children through AddChild or Transfer, runs the job with Run(),
 * and then inspects the results. Those results are the status lines captured by Link, the timer
 * intervals the group asked for, the message boxes raised, the log, and the files on both sides.
 * Run() is expected to return 1 when every step succeeds and 2 when one fails or is stopped. Stop
 * requests go either through the job's CancelCurrentAction or through an IDCANCEL posted to the
 * active group window.
 */
#include "actions/ftp/child.h"
#include "actions/ftp/delete_file.h"
#include "actions/ftp/download_file.h"
#include "actions/ftp/make_directory.h"
#include "actions/ftp/remove_directory.h"
#include "actions/ftp/rename_file.h"
#include "actions/ftp/upload_file.h"
#include "tests/actions/ftp/ftp_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>

#include <unistd.h>
#include <utime.h>

namespace {

using namespace ftptest;
namespace fs = std::filesystem;
using nettest::VsftpdServer;

// Builds a time_t from local calendar fields, so expectations match times shown in local time; for
// example, LocalTime(2020, 3, 4, 12, 0) is noon on 4 March 2020 in the test machine's zone.
std::time_t LocalTime(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    // Setting -1 lets mktime work out daylight saving itself; the zero from value-initialisation
    // would force standard time and put summer dates an hour off.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

class FtpJobVsftpdTest : public VsftpdJobTest {
public:
    // Gives the path on disk under the server's root, so a test can seed or inspect the files the
    // server serves without going through FTP.
    std::string Remote(const std::string& name) { return Server.Root() + "/" + name; }
};

// One job: make a folder, upload into it, rename, download, download an old
// file, delete, remove the folder; names with blanks and `$` codes.
TEST_F(FtpJobVsftpdTest, JobRunsEveryChildInOrderOverOneLogin) {
    // Sets user variable 0 to "x", so every "$0" in the names below expands to "x", as in "up
    // x.bin".
    SetUserVariable(0, "x");
    const std::string source = Local + "/src file.bin";
    // 3 MiB plus 7 gives 3145735 bytes, the total checked later in the progress lines.
    nettest::MakeFile(source, 3 * 1024 * 1024 + 7, 11);
    const std::string old = Remote("old file.bin");
    nettest::MakeFile(old, 4096, 12);
    utimbuf times{};
    // The stamp is 05:06:07 on a date well in the past, so the listing gives only the year; the
    // download is then expected to carry noon of that day rather than this time.
    times.actime = times.modtime = LocalTime(2020, 3, 4, 5, 6) + 7;
    ASSERT_EQ(::utime(old.c_str(), &times), 0);

    TJobAction_FTPSuper& group = Group();
    AddChild<TJobAction_FTPMakeDir>(group, 20).Dirname = "new dir";
    Transfer<TJobAction_FTPUploadFile>(group, Local + "/src file.bin", "new dir/up $0.bin");
    auto& rename = AddChild<TJobAction_FTPRenameFile>(group, 16);
    rename.OldFilename = "new dir/up $0.bin";
    rename.NewFilename = "new dir/renamed $0.bin";
    Transfer<TJobAction_FTPDownloadFile>(group, "new dir/renamed $0.bin", Local + "/down $0.bin");
    Transfer<TJobAction_FTPDownloadFile>(group, "old file.bin", Local + "/old.bin");
    auto& remove = AddChild<TJobAction_FTPDeleteFile>(group, 19);
    remove.Filename = "new dir/renamed $0.bin";
    AddChild<TJobAction_FTPRemoveDir>(group, 21).Dirname = "new dir";

    // The renamed file's time as the listing shows it: local time, to the minute.
    std::time_t listedRecent = -1;
    // Reads the remote stamp when the download of the renamed file starts, since the file is
    // deleted later; integer division truncates to the minute, e.g. 1700000005 / 60 * 60 =
    // 1699999980.
    Link.OnStatusLine = [&](const std::string& line) {
        if (line.rfind("FTP Download 'new dir/renamed x.bin'", 0) == 0)
            listedRecent = ModificationTime(Remote("new dir/renamed x.bin")) / 60 * 60;
    };

    // 1 is the success result; the failure tests below expect 2.
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(group.GetStatusText(), "Successful...");
    EXPECT_EQ(group.GetLastRunStatus(), 1);
    // Every child must report success, and the description names the child in any failure message.
    for (const auto& child : group.Children) {
        EXPECT_EQ(child->GetLastRunStatus(), 1) << child->GetDescription();
        EXPECT_EQ(child->GetStatusText(), "No errors...") << child->GetDescription();
    }

    EXPECT_EQ(nettest::HashFile(Local + "/down x.bin"), nettest::HashFile(source));
    EXPECT_EQ(nettest::HashFile(Local + "/old.bin"), nettest::HashFile(old));
    ASSERT_NE(listedRecent, -1);
    EXPECT_EQ(ModificationTime(Local + "/down x.bin"), listedRecent);
    // A listed year without a time stands for noon of that day.
    EXPECT_EQ(ModificationTime(Local + "/old.bin"), LocalTime(2020, 3, 4, 12, 0));
    EXPECT_FALSE(fs::exists(Remote("new dir")));
    EXPECT_FALSE(HasFileBeside(Local + "/down x.bin"));

    // SawLine only checks that a line appeared, not the order; note the two blanks after "Make
    // Directory", which the expected text must keep.
    for (const char* line :
         {"Connecting...", "Processing Actions...", "Running Action...",
          "FTP Make Directory  'new dir'...", "FTP Upload 'SRC' to 'new dir/up x.bin'...",
          "FTP Rename 'new dir/up x.bin' to 'new dir/renamed x.bin'...",
          "FTP Download 'new dir/renamed x.bin' to 'LOCAL/down x.bin'...",
          "FTP Download [new dir/renamed x.bin] Completed", "FTP Upload [SRC] Completed",
          "FTP Delete 'new dir/renamed x.bin'...", "FTP Remove Directory 'new dir'...",
          "Closing Connection...", "Successful..."}) {
        // SRC and LOCAL stand in for paths only known at run time; each is replaced once, by the
        // source path and by the local folder.
        std::string expected = line;
        if (auto at = expected.find("SRC"); at != std::string::npos)
            expected.replace(at, 3, source);
        if (auto at = expected.find("LOCAL"); at != std::string::npos)
            expected.replace(at, 5, Local);
        EXPECT_TRUE(SawLine(expected)) << expected;
    }
    // The overall and per-download progress lines must both reach the full source size.
    EXPECT_TRUE(SawLine("3145735 of 3145735 bytes (100.00%)"));
    EXPECT_TRUE(SawLine("FTP Download [new dir/renamed x.bin] 3145735 of 3145735 bytes (100.00%)"));
    // Every step of the group asked for one second.
    for (win32::UINT interval : Intervals)
        EXPECT_EQ(interval, TJAFTPSuperActionWnd::StepMs);
    // Ten ticks: one for connect, one for each of the seven children, one for close and one for
    // the success step.
    EXPECT_EQ(Intervals.size(), 10u) << "connect, seven children, close, success";
    // After the run the group's progress, the gauge and the tray tip are all back at their idle
    // values.
    EXPECT_EQ(group.GetProgressValue(), 0);
    ASSERT_FALSE(Link.Gauge.empty());
    EXPECT_EQ(Link.Gauge.back(), 0);
    ASSERT_FALSE(Link.TrayTips.empty());
    EXPECT_EQ(Link.TrayTips.front(), "Initializing...");
    EXPECT_EQ(Link.TrayTips.back(), "");
    // A fully successful job raises no message box.
    EXPECT_EQ(Boxes.Count(), 0u);
}

// Each failure ends the group with 2, names its cause in the failing
// action's status and the log, and runs nothing after it.
TEST_F(FtpJobVsftpdTest, FailuresEndTheGroupWithTheirCause) {
    // Build either adds the failing child or spoils the group's login settings. GroupFails chooses
    // whether the group or its first child is expected to hold Text. LogLine must appear in the
    // log and as the last message box.
    struct Case {
        const char* Name;
        std::function<void(FtpJobVsftpdTest&, TJobAction_FTPSuper&)> Build;
        bool GroupFails;  // the cause lies with the group (the login)
        std::string Text;
        std::string LogLine;
    };
    // Taken once before the table so the "wrong port" lambda can capture it by value; the case
    // expects no server to answer on it.
    const int freePort = nettest::FreePort();
    const Case cases[] = {
        {"missing remote file",
         [](FtpJobVsftpdTest& t, TJobAction_FTPSuper& g) {
             t.Transfer<TJobAction_FTPDownloadFile>(g, "missing.bin", t.Local + "/missing.bin");
         },
         false, "FTP -- File Not Found", "jafdndlg(69) FTP -- File Not Found"},
        {"directory for a file",
         [](FtpJobVsftpdTest& t, TJobAction_FTPSuper& g) {
             fs::create_directories(t.Remote("folder/inner"));
             t.Transfer<TJobAction_FTPDownloadFile>(g, "folder", t.Local + "/folder.bin");
         },
         false, "FTP -- File Is Directory", "jafdndlg(77) FTP -- File Is Directory"},
        {"missing local file",
         [](FtpJobVsftpdTest& t, TJobAction_FTPSuper& g) {
             t.Transfer<TJobAction_FTPUploadFile>(g, t.Local + "/nothing.bin", "nothing.bin");
         },
         false, "The system cannot find the file specified.",
         "jafufdlg(60) The system cannot find the file specified."},
        {"local folder missing",
         [](FtpJobVsftpdTest& t, TJobAction_FTPSuper& g) {
             nettest::MakeFile(t.Remote("here.bin"), 10);
             t.Transfer<TJobAction_FTPDownloadFile>(g, "here.bin", t.Local + "/no/such.bin");
         },
         false, "The system cannot find the path specified.",
         "jafdndlg(92) The system cannot find the path specified."},
        {"local source is a folder",
         [](FtpJobVsftpdTest& t, TJobAction_FTPSuper& g) {
             t.Transfer<TJobAction_FTPUploadFile>(g, t.Local, "folder.bin");
         },
         false, "Access is denied.", "jafufdlg(60) Access is denied."},
        {"delete of a missing file",
         [](FtpJobVsftpdTest& t, TJobAction_FTPSuper& g) {
             t.AddChild<TJobAction_FTPDeleteFile>(g, 19).Filename = "missing.bin";
         },
         false, "FTP -- Request Denied", "jafdfdlg(67) FTP -- Request Denied"},
        {"refused login", [](FtpJobVsftpdTest&, TJobAction_FTPSuper& g) { g.Password = "wrong"; },
         true, "FTP -- PASS Command Not Accepted",
         "jafsadlg(189) FTP -- PASS Command Not Accepted"},
        {"wrong port",
         [freePort](FtpJobVsftpdTest&, TJobAction_FTPSuper& g) { g.Port = short(freePort); }, true,
         "Internet -- Cannot Connect", "jafsadlg(183) Internet -- Cannot Connect"},
        {"port outside 1..65535", [](FtpJobVsftpdTest&, TJobAction_FTPSuper& g) { g.Port = 0; },
         true, InvalidPortText, std::string("jafsadlg(181) ") + InvalidPortText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new job for each case, so no children or results carry over from the previous case.
        Job = std::make_unique<TJob>(1);
        TJobAction_FTPSuper& group = Group();
        c.Build(*this, group);
        // Never reached: the failure before it ends the group.
        AddChild<TJobAction_FTPMakeDir>(group, 20).Dirname = "after";
        // Cleared so SawLine only sees this case's lines.
        Link.StatusLines.clear();

        EXPECT_EQ(Run(), 2);
        EXPECT_EQ(group.GetLastRunStatus(), 2);
        // A failed login means no child ran, so "Processing Actions..." must be absent; a child
        // failure happens after login, and the group still goes on to close the connection.
        if (c.GroupFails) {
            EXPECT_EQ(group.GetStatusText(), c.Text);
            EXPECT_FALSE(SawLine("Processing Actions..."));
        } else {
            EXPECT_EQ(group.Children.front()->GetStatusText(), c.Text);
            EXPECT_EQ(group.Children.front()->GetLastRunStatus(), 2);
            EXPECT_EQ(group.GetStatusText(), "Closing Connection...");
        }
        // The child never reached carries the failure that stopped it.
        EXPECT_EQ(group.Children.back()->GetStatusText(), c.Text);
        EXPECT_EQ(group.Children.back()->GetLastRunStatus(), 2);
        EXPECT_FALSE(fs::exists(Remote("after")));
        // The log is printed on failure to show what was written instead.
        EXPECT_NE(Env.Log().find(c.LogLine), std::string::npos) << Env.Log();
        EXPECT_EQ(Boxes.Calls().back().text, c.LogLine);
    }
}

// Shows which child's failure line reaches the group's status lines. With the delete failing
// first, only its line appears and the upload's never does; a second job holding only the upload
// then shows the upload's line.
TEST_F(FtpJobVsftpdTest, FailedChildShowsItsLineOnTheGroupsStatus) {
    TJobAction_FTPSuper& group = Group();
    AddChild<TJobAction_FTPDeleteFile>(group, 19).Filename = "missing.bin";
    Transfer<TJobAction_FTPUploadFile>(group, Local + "/nothing.bin", "nothing.bin");
    EXPECT_EQ(Run(), 2);
    EXPECT_TRUE(SawLine("Error deleting file..."));
    EXPECT_FALSE(SawLine("Source file not found..."));

    Job = std::make_unique<TJob>(1);
    TJobAction_FTPSuper& second = Group();
    Transfer<TJobAction_FTPUploadFile>(second, Local + "/nothing.bin", "nothing.bin");
    EXPECT_EQ(Run(), 2);
    EXPECT_TRUE(SawLine("Source file not found..."));
    // The missing local file must be caught before anything reaches the server.
    EXPECT_FALSE(fs::exists(Remote("nothing.bin"))) << "no STOR for a missing file";
}

// Stop while a download runs: the download ends, the local copy that was
// there before is kept whole, nothing half-written is left, and the next
// run of the same job downloads normally.
TEST_F(FtpJobVsftpdTest, StopDuringDownloadKeepsTheLocalCopy) {
    // 32 MiB makes the transfer long enough to still be running when the cancel is requested at
    // its first status line.
    nettest::MakeFile(Remote("big.bin"), 32 * 1024 * 1024, 5);
    HandOver(Remote("big.bin"));
    const uint64_t wanted = nettest::HashFile(Remote("big.bin"));
    const std::string target = Local + "/big.bin";
    // Known old content that must survive the stopped download unchanged.
    nettest::WriteFile(target, "the copy from yesterday");
    TJobAction_FTPSuper& group = Group();
    auto& download = Transfer<TJobAction_FTPDownloadFile>(group, "big.bin", target);
    AddChild<TJobAction_FTPDeleteFile>(group, 19).Filename = "big.bin";
    bool stopped = false;
    Link.OnStatusLine = [&](const std::string& line) {
        // The flag makes the first run cancel only once, even if the same line is reported again.
        if (!stopped && line.rfind("FTP Download 'big.bin'", 0) == 0) {
            stopped = true;
            Job->CancelCurrentAction();
        }
    };

    EXPECT_EQ(Run(), 2);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(SawLine("Cancelling Action..."));
    EXPECT_EQ(download.GetLastRunStatus(), 2);
    // A cancelled child ends with result 2 but keeps the default text.
    EXPECT_EQ(download.GetStatusText(), "No errors...") << "a cancel has no text of its own";
    EXPECT_EQ(group.GetStatusText(), "Closing Connection...");
    EXPECT_EQ(nettest::ReadFile(target), "the copy from yesterday");
    // Exactly one entry starting with "big.bin" means no partial or temporary copy was left beside
    // the target.
    EXPECT_EQ(FilesStartingWith(Local, "big.bin").size(), 1u);
    EXPECT_TRUE(fs::exists(Remote("big.bin"))) << "the delete after it never ran";

    // Without the hook the same job runs again, so the download and the delete after it both
    // complete.
    Link.OnStatusLine = nullptr;
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(nettest::HashFile(target), wanted);
    EXPECT_FALSE(fs::exists(Remote("big.bin")));
}

// A command does not look at the request: it runs to its end, and the group
// starts nothing after it but still succeeds.
TEST_F(FtpJobVsftpdTest, StopDuringRenameLetsItFinish) {
    nettest::MakeFile(Remote("a.txt"), 100, 1);
    HandOver(Remote("a.txt"));
    TJobAction_FTPSuper& group = Group();
    auto& rename = AddChild<TJobAction_FTPRenameFile>(group, 16);
    rename.OldFilename = "a.txt";
    rename.NewFilename = "b.txt";
    AddChild<TJobAction_FTPMakeDir>(group, 20).Dirname = "after";
    Link.OnStatusLine = [&](const std::string& line) {
        // The cancel arrives as the rename starts; the rename still completes, and only the next
        // child is skipped.
        if (line == "FTP Rename 'a.txt' to 'b.txt'...")
            Job->CancelCurrentAction();
    };

    // Unlike a stopped download, a stop during a command leaves the group result at success.
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(group.GetStatusText(), "Successful...");
    EXPECT_TRUE(fs::exists(Remote("b.txt")));
    EXPECT_FALSE(fs::exists(Remote("after")));
}

// A Stop that comes when no child runs ends the group with its own result;
// no later step of the same tick turns it into a success.
TEST_F(FtpJobVsftpdTest, StopBetweenStepsEndsTheGroupCancelled) {
    TJobAction_FTPSuper& group = Group();
    AddChild<TJobAction_FTPMakeDir>(group, 20).Dirname = "made";
    // Posting from the status hook means the cancel is handled only after the child has finished
    // and "Closing Connection..." is reported.
    Link.OnStatusLine = [&](const std::string& line) {
        // Posted: it arrives in the pump of the group's next tick.
        if (line == "Closing Connection...")
            if (TActionWnd* window = TJAFTPSuperActionWnd::Active.Top())
                win32::PostMessage(window->GetHandle(), win32::WM_COMMAND, win32::IDCANCEL, 0);
    };

    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(group.GetStatusText(), "User cancelled...");
    const auto lines = StatusLines();
    // Exactly one "Successful..." is allowed, and it is the child's own; the group must finish on
    // "User cancelled..." instead.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Successful..."), 1) << "the child's own";
    EXPECT_EQ(lines.back(), "User cancelled...");
    // The child ran before the stop, so its folder stays on the server.
    EXPECT_TRUE(fs::exists(Remote("made")));
}

}  // namespace
