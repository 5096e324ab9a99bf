/*
 * Runs the Linkbot job action end to end against a shell script that plays the checker program.
 * The tests check the command line, the status lines, the log, the usage counter and the end
 * marker file the dialog waits for. The fixture shortens the dialog's polling interval and marker
 * grace period, and keeps the dialog a run opens so status-line callbacks can query it mid-run.
 * Further cases cover missing programs, a checker that writes no marker, another user's link on
 * the path, cancelling, and the properties dialog with its file pickers and help calls.
 */
#include "actions/local/linkbot_window.h"

#include "actions/local/linkbot.h"
#include "actions/local/linkbot_dialog.h"
#include "platform/owl/opensave.h"
#include "platform/win32/winhelp.h"
#include "tests/actions/local/archive_fixture.h"
#include "tests/support/dialog_help.h"
#include "tests/support/test_users.h"

#include <optional>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

class LinkbotRunTest : public localtest::JobRunTest {
protected:
    // TickInterval and MarkerGrace are static, shared by every dialog, so TearDown must put back
    // 1000 and 5000 ms or later tests would run with these short values.
    void SetUp() override {
        JobRunTest::SetUp();
        TJALinkbotActionDlg::TickInterval = 10;
        TJALinkbotActionDlg::MarkerGrace = std::chrono::milliseconds(200);
        // Status callbacks read Dialog only while the run is on.
        OnDialog = [this](owl::TDialog& dialog) {
            Dialog = dynamic_cast<TJALinkbotActionDlg*>(&dialog);
        };
        Folder_ = Folder("linkbot");
        // The blank in the report name tests the quoting of the command line.
        Report = Folder_ + "site report.bot";
        Write(Report, "report\n");
    }
    void TearDown() override {
        TJALinkbotActionDlg::TickInterval = 1000;
        TJALinkbotActionDlg::MarkerGrace = std::chrono::milliseconds(5000);
        JobRunTest::TearDown();
    }

    // A stand-in checker in the test's folder: it insists on "-<option>" and
    // an existing report file, runs `work`, and writes its end marker beside
    // itself unless told not to.
    std::string Checker(const std::string& work, bool writesMarker = true) {
        // The script exits 3 unless it gets exactly "-2" and an existing file, matching ProgramOpt
        // 2 and Report. It writes its pid beside itself so the cancel test can find the process.
        const std::string path = Folder_ + "lb.sh";
        std::ofstream(path) << "#!/bin/sh\n"
                            << "[ \"$#\" = 2 ] && [ \"$1\" = -2 ] && [ -f \"$2\" ] || exit 3\n"
                            << "echo $$ > \"$(dirname \"$0\")/pid\"\n"
                            << work << "\n"
                            // Written whole at once: the dialog takes the marker as
                            // soon as it exists.
                            << (writesMarker ? "echo new > \"$(dirname \"$0\")/marker.tmp\" && "
                                               "mv \"$(dirname \"$0\")/marker.tmp\" "
                                               "\"$(dirname \"$0\")/quillan.end\"\n"
                                             : "");
        // The dialog cannot start the script without the execute bit.
        chmod(path.c_str(), 0755);
        return path;
    }
    TJobAction_Linkbot& AddLinkbot(const std::string& exe) {
        auto& action = Add<TJobAction_Linkbot>(11);
        action.ExeFile = exe;
        action.ConfigFile = Report;
        // Becomes the "-2" option on the command line.
        action.ProgramOpt = 2;
        return action;
    }

    std::string Folder_;
    std::string Report;
    TJALinkbotActionDlg* Dialog = nullptr;
};

TEST_F(LinkbotRunTest, RunsTheCheckerAndWaitsForItsMarker) {
    const std::string exe = Checker("sleep 0.2");
    AddLinkbot(exe);
    std::string commandLine;
    std::string marker;
    Link.OnStatusLine = [&](const std::string& line) {
        // The dialog is still alive at "Done...", so its command line and marker path are read
        // there.
        if (line == "Done..." && Dialog) {
            commandLine = Dialog->GetCommandLine();
            marker = Dialog->GetMarkerPath();
        }
    };
    EXPECT_EQ(Run(), 1);
    // Both paths are quoted: "\"<folder>lb.sh\" -2 \"<folder>site report.bot\"".
    EXPECT_EQ(commandLine, "\"" + exe + "\" -2 \"" + Report + "\"");
    EXPECT_EQ(marker, Folder_ + "quillan.end");
    EXPECT_EQ(Link.StatusLines,
              (Lines{"Executing Linkbot Program...", "Waiting For Linkbot To Finish...", "Done...",
                     "Successful..."}));
    // The last tray tip is empty.
    EXPECT_EQ(Link.TrayTips.back(), "");
    EXPECT_EQ(Job->Actions[0]->GetStatusText(), "Successful...");
    EXPECT_EQ(Counter(UsageLinkbot), 1);
    // Left for the next run to delete.
    EXPECT_EQ(Read(Folder_ + "quillan.end"), "new\n");
}

TEST_F(LinkbotRunTest, AStaleMarkerIsGoneBeforeTheCheckerStarts) {
    // A stale marker must be gone before the checker starts. With ":" the checker ends at once, so
    // deleting the marker after starting it would erase the new one and leave nothing to read.
    for (const char* work : {"sleep 0.2", ":"}) {
        SCOPED_TRACE(work);
        Job->Actions.clear();
        Write(Folder_ + "quillan.end", "stale\n");
        AddLinkbot(Checker(work));
        std::string seen;
        Link.OnStatusLine = [&](const std::string& line) {
            if (line == "Done...")
                seen = Read(Folder_ + "quillan.end");
        };
        // A quick checker's marker is its own, never deleted after it was written.
        EXPECT_EQ(Run(), 1);
        EXPECT_EQ(seen, "new\n");
    }
}

TEST_F(LinkbotRunTest, FailuresEndTheWait) {
    // Built in the test body, after SetUp has set Folder_ and Report. The first case names a
    // program that does not exist; the second runs a checker that exits without writing the
    // marker, failing once the grace period ends.
    const struct {
        std::string exe;
        bool writesMarker;
        std::string text;
        std::string logged;
    } cases[] = {
        {Folder_ + "missing.sh", true,
         "Unable to execute \"" + Folder_ + "missing.sh\" -2 \"" + Report +
             "\" (The system cannot find the file specified.)",
         "jaiiadlg(112) "},
        {"", false, "Linkbot ended without writing " + Folder_ + "quillan.end...",
         "jaiiadlg(160) "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Job->Actions.clear();
        Link.StatusLines.clear();
        // An empty exe means a real checker is written for the case.
        const std::string exe = c.exe.empty() ? Checker("exit 0", c.writesMarker) : c.exe;
        AddLinkbot(exe);
        // Counted before the run, so each case must show exactly one box of its own.
        const size_t boxes = Boxes.Count();
        EXPECT_EQ(Run(), 2);
        EXPECT_EQ(Job->Actions[0]->GetStatusText(), c.text);
        EXPECT_EQ(Link.StatusLines.back(), c.text);
        EXPECT_NE(Env.Log().find(c.logged + c.text), std::string::npos) << Env.Log();
        EXPECT_EQ(Boxes.Count(), boxes + 1);
    }
}

// The checker named through another user's link to a folder of ours, in a
// folder everyone may write: the marker there is not removed through it,
// and the checker is not started.
TEST_F(LinkbotRunTest, AnotherUsersLinkOnTheWayIsNotFollowed) {
    // Giving the link to another user takes root.
    if (::geteuid() != 0)
        QUILLAN_SKIP_WITHOUT_SERVER("another local user needs root");
    const passwd* other = testenv::OtherLocalUser();
    if (!other)
        QUILLAN_SKIP_WITHOUT_SERVER("cannot make the local user " +
                                    std::string(testenv::kOtherUserName));
    const std::string shared = Folder("linkbot-shared");
    // The shared folder is world-writable with the sticky bit; the test's own folder is open to
    // its owner only.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(chmod(Folder_.c_str(), 0700), 0);
    Checker(":");
    // This marker must survive: removing it through the link is refused.
    Write(Folder_ + "quillan.end", "root's own\n");
    const std::string link = shared + "theirs";
    fs::create_symlink(Folder_, link);
    // lchown changes the owner of the link itself, not of the folder it points to.
    ASSERT_EQ(lchown(link.c_str(), other->pw_uid, other->pw_gid), 0);
    AddLinkbot(link + "/lb.sh");

    EXPECT_EQ(Run(), 2);
    const std::string text = "Unable to remove " + link +
                             "/quillan.end (Link not followed: " + link +
                             " is another user's link in a shared folder)";
    EXPECT_EQ(Job->Actions[0]->GetStatusText(), text);
    EXPECT_NE(Env.Log().find("jaiiadlg(161) " + text), std::string::npos) << Env.Log();
    EXPECT_EQ(Read(Folder_ + "quillan.end"), "root's own\n");
    // No pid file shows the checker never started.
    EXPECT_FALSE(fs::exists(Folder_ + "pid"));
}

TEST_F(LinkbotRunTest, CancelLeavesTheCheckerRunning) {
    const std::string gate = Folder_ + "gate";
    // The checker loops until the gate file exists, so it is still running when the cancel
    // arrives.
    AddLinkbot(Checker("while [ ! -e '" + gate + "' ]; do sleep 0.01; done"));
    Link.OnStatusLine = [&](const std::string& line) {
        if (line == "Waiting For Linkbot To Finish..." && Dialog)
            Dialog->PostMessage(win32::WM_COMMAND, win32::IDCANCEL, 0);
    };
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(Job->Actions[0]->GetStatusText(), "User Cancelled...");
    // Waits up to 5 s (500 × 10 ms) for the checker to write its pid.
    for (int i = 0; i < 500 && Read(Folder_ + "pid").empty(); ++i)
        usleep(10000);
    const pid_t pid = pid_t(std::stoi(Read(Folder_ + "pid")));
    // Signal 0 only checks that the process exists.
    EXPECT_EQ(kill(pid, 0), 0);
    Write(gate, "go");
    // Reaped once it ends.
    for (int i = 0; i < 500 && kill(pid, 0) == 0; ++i)
        usleep(10000);
    EXPECT_NE(kill(pid, 0), 0);
}

TEST_F(LinkbotRunTest, PropertiesDialog) {
    auto& action = AddLinkbot("/lb/lb.sh");
    action.ProgramOpt = 3;
    std::vector<owl::FileDialogCall> calls;
    // Answers by title: the report picker gets "/r/chosen.bot", the program picker "/lb/other.sh".
    owl::SetFileDialogHook([&](const owl::FileDialogCall& call) {
        calls.push_back(call);
        return std::optional<std::string>(
            call.title == "Select Linkbot Report File" ? "/r/chosen.bot" : "/lb/other.sh");
    });
    win32::WinHelpRecorder help;
    // Runs the user's steps inside the dialog, presses the given button and returns what
    // EditProperties returns.
    auto edit = [&](const std::function<void(owl::TDialog&)>& user, int button) {
        owl::SetExecuteHook([&](owl::TDialog& dialog) {
            user(dialog);
            dialog.SendMessage(win32::WM_COMMAND, win32::WPARAM(button), 0);
        });
        return action.EditProperties(nullptr);
    };
    EXPECT_EQ(edit(
                  [this](owl::TDialog& d) {
                      EXPECT_EQ(d.GetWindowText(), "Linkbot Properties");
                      EXPECT_EQ(d.GetDlgItemText(1901), "/lb/lb.sh");
                      EXPECT_EQ(d.GetDlgItemText(1902), Report);
                      // With ProgramOpt 3, button 1908 starts checked; checking 1906 instead saves
                      // ProgramOpt 1.
                      EXPECT_NE(d.IsDlgButtonChecked(1908), 0u);
                      EXPECT_EQ(d.IsDlgButtonChecked(1906), 0u);
                      d.SendMessage(win32::WM_COMMAND, 1904, 0);
                      EXPECT_EQ(d.GetDlgItemText(1902), "/r/chosen.bot");
                      d.SetDlgItemText(1901, " /lb/x.sh  ");
                      d.CheckDlgButton(1908, win32::BST_UNCHECKED);
                      d.CheckDlgButton(1906, win32::BST_CHECKED);
                      testsupport::PressF1(d, {1901, 1907});
                      d.SendMessage(win32::WM_COMMAND, win32::IDHELP, 0);
                  },
                  win32::IDOK),
              1);
    // Trailing blanks are dropped, leading ones kept.
    EXPECT_EQ(action.ExeFile, " /lb/x.sh");
    EXPECT_EQ(action.ConfigFile, "/r/chosen.bot");
    EXPECT_EQ(action.ProgramOpt, 1);
    EXPECT_EQ(action.GetDescription(), "Linkbot URL Analysis [ /lb/x.sh -1 /r/chosen.bot]");
    // Cancel keeps everything, the browse result too.
    EXPECT_EQ(
        edit([](owl::TDialog& d) { d.SendMessage(win32::WM_COMMAND, 1903, 0); }, win32::IDCANCEL),
        2);
    EXPECT_EQ(action.ExeFile, " /lb/x.sh");
    // Removed before the checks, since the hook holds calls by reference.
    owl::SetFileDialogHook(nullptr);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].filter, "Linkbot Report Files (*.bot)|*.bot|All Files (*.*)|*.*|");
    EXPECT_EQ(calls[1].title, "Select Linkbot Program File");
    EXPECT_EQ(calls[1].filter, "Program Files (*.exe)|*.exe|All Files (*.*)|*.*|");
    EXPECT_EQ(calls[1].fileName, " /lb/x.sh");
    std::vector<std::uintptr_t> data;
    for (const auto& call : help.Calls())
        data.push_back(call.data);
    // F1 on controls 1901 and 1907, then the Help button, give these three help calls in order.
    EXPECT_EQ(data, (std::vector<std::uintptr_t>{1901, 1907, 1072}));
}

}  // namespace
