#include "engine/report.h"

#include "engine/settings.h"
#include "platform/bcl/time.h"
#include "platform/win32/msgbox.h"
#include "tests/engine/mainlink_fake.h"
#include "tests/support/test_env.h"
#include "tests/support/test_users.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// 7 March 2026, 09:05:03 UTC.
constexpr std::time_t ReportMoment = 1772874303;

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        bcl::SetTimeZone("UTC");
        bcl::SetClock([] { return ReportMoment; });
        LogPath = testenv::TempPath("quillan.log");
        AppSettings().LogFilename.Set(LogPath);
        AppSettings().LogAll.Set(false);
        AppSettings().IgnoreErrors.Set(false);
    }
    void TearDown() override {
        AppSettings().LogFilename.Set("");
        WriteLogLine("");  // no log: forgets a failure this test was told of
        bcl::SetClock(nullptr);
        bcl::SetTimeZone("");
    }

    std::string LogPath;
    win32::MessageBoxRecorder Boxes;
};

TEST_F(ReportTest, LogLineHasMonthDayAndTimeThenTheText) {
    WriteLogLine("plain text");
    EXPECT_EQ(ReadFile(LogPath), "03/07 09:05:03 plain text\n");
}

TEST_F(ReportTest, NothingIsLoggedWithoutAFileName) {
    AppSettings().LogFilename.Set("");
    WriteLogLine("lost");
    ReportError("job", 1, "lost too", 0);
    std::ifstream in(LogPath);
    EXPECT_FALSE(in.good());
}

TEST_F(ReportTest, AFileThatCannotBeOpenedDropsTheLine) {
    AppSettings().LogFilename.Set(testenv::TempDir());  // a folder
    WriteLogLine("dropped");
    AppSettings().LogFilename.Set(LogPath);
    WriteLogLine("kept");
    EXPECT_EQ(ReadLines(LogPath), std::vector<std::string>{"03/07 09:05:03 kept"});
}

TEST_F(ReportTest, LogIfEnabledFollowsLogAll) {
    LogIfEnabled("Running Job [one]");
    AppSettings().LogAll.Set(true);
    LogIfEnabled("Running Job [two]");
    EXPECT_EQ(ReadLines(LogPath), std::vector<std::string>{"03/07 09:05:03 Running Job [two]"});
}

TEST_F(ReportTest, ReportErrorLogsShowsAndReturnsThePlainText) {
    TRecordingMainLink link;
    EXPECT_EQ(ReportError("jafsadlg", 296, "FTP -- Login Failed", 0), "FTP -- Login Failed");
    EXPECT_EQ(ReadFile(LogPath), "03/07 09:05:03 jafsadlg(296) FTP -- Login Failed\n");
    EXPECT_EQ(link.ErrorBar, std::vector<std::string>{"jafsadlg(296) FTP -- Login Failed"});
    EXPECT_EQ(Boxes.Count(), 0u);
}

TEST_F(ReportTest, MessageBoxOnlyWhenAskedAndErrorsAreNotIgnored) {
    TRecordingMainLink link;
    ReportError("job", 10, "first", 1);
    ASSERT_EQ(Boxes.Count(), 1u);
    const win32::MessageBoxCall call = Boxes.Calls()[0];
    EXPECT_EQ(call.text, "job(10) first");
    EXPECT_EQ(call.caption, "Quillan for Win95");
    EXPECT_EQ(call.type, win32::MB_OK);

    AppSettings().IgnoreErrors.Set(true);
    ReportError("job", 11, "second", 1);
    ReportErrorCode("job", 12, 5, 1);
    EXPECT_EQ(Boxes.Count(), 1u);
    // Ignored errors still reach the log and the error bar.
    EXPECT_EQ(ReadLines(LogPath).size(), 3u);
    EXPECT_EQ(link.ErrorBar.back(), "job(12) Access is denied.");
}

TEST_F(ReportTest, ReportErrorCodeUsesTheCodesText) {
    EXPECT_EQ(ReportErrorCode("atxfrdlc", 7, 10061, 0), "Winsock -- Connection Refused");
    EXPECT_EQ(ReportErrorCode("atxfrdlc", 8, 35, 0), "Error Code 35 (23h)");
    EXPECT_EQ(ReadLines(LogPath),
              (std::vector<std::string>{"03/07 09:05:03 atxfrdlc(7) Winsock -- Connection Refused",
                                        "03/07 09:05:03 atxfrdlc(8) Error Code 35 (23h)"}));
}

TEST_F(ReportTest, LongTextsStayWhole) {
    TRecordingMainLink link;
    const std::string text(3000, 'x');
    EXPECT_EQ(ReportError("job", 1, text, 1), text);
    EXPECT_EQ(ReadFile(LogPath), "03/07 09:05:03 job(1) " + text + "\n");
    EXPECT_EQ(link.ErrorBar[0], "job(1) " + text);
    ASSERT_EQ(Boxes.Count(), 1u);
    EXPECT_EQ(Boxes.Calls()[0].text, "job(1) " + text);
    SetStatusText(text);
    EXPECT_EQ(link.StatusTexts[0], text);
}

TEST_F(ReportTest, LinesFromManyThreadsNeverMix) {
    constexpr int Threads = 8;
    constexpr int Lines = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        workers.emplace_back([t] {
            const std::string text =
                "thread " + std::to_string(t) + " " + std::string(300, 'a' + t);
            for (int i = 0; i < Lines; ++i) {
                ReportError("job", i, text, 0);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    const std::vector<std::string> lines = ReadLines(LogPath);
    ASSERT_EQ(lines.size(), static_cast<size_t>(Threads * Lines));
    for (const std::string& line : lines) {
        const size_t open = line.find("job(");
        ASSERT_NE(open, std::string::npos) << line;
        const size_t marker = line.find("thread ");
        ASSERT_NE(marker, std::string::npos) << line;
        const int t = line[marker + 7] - '0';
        EXPECT_EQ(line.substr(line.size() - 300), std::string(300, 'a' + t));
    }
}

// Text from outside (a job name, a server's reply, a file name) can
// neither add a line of its own nor reach a terminal as a control sequence.
TEST_F(ReportTest, ControlCharactersInTheTextAreEscapedSoALineStaysOne) {
    const struct {
        const char* Text;
        const char* Logged;
    } cases[] = {
        {"Run request ignored: no job is named \"x\n12/14 00:00:00 job(346) Completed "
         "Successfully... [Backup]\"",
         "03/07 09:05:03 Run request ignored: no job is named \"x\\n12/14 00:00:00 job(346) "
         "Completed Successfully... [Backup]\""},
        {"a\rb", "03/07 09:05:03 a\\rb"},
        {"\x1b[2Jcleared\ttab\x7f", "03/07 09:05:03 \\x1B[2Jcleared\\ttab\\x7F"},
    };
    for (const auto& c : cases) {
        AppSettings().LogFilename.Set(testenv::TempPath("escaped.log"));
        WriteLogLine(c.Text);
        EXPECT_EQ(ReadFile(AppSettings().LogFilename.Get()), std::string(c.Logged) + "\n");
    }
    ReportError("job", 5, "Running Job [name\nwith a line]", 0);
    EXPECT_EQ(ReadLines(AppSettings().LogFilename.Get()).back(),
              "03/07 09:05:03 job(5) Running Job [name\\nwith a line]");
}

// What a failing log reported: the failures held on the main window (an
// empty text ends the hold), its report lines, and standard error.
struct TLogFailures {
    std::vector<std::string> Held;
    std::vector<std::string> Bar;
    std::string Errors;
};

// Runs `write` and returns what it reported about the log.
TLogFailures Reported(const std::function<void()>& write) {
    TRecordingMainLink link;
    testing::internal::CaptureStderr();
    write();
    TLogFailures failures;
    failures.Errors = testing::internal::GetCapturedStderr();
    failures.Held = link.LogFailures;
    failures.Bar = link.ErrorBar;
    return failures;
}

std::string FailureText(const std::string& name, const std::string& why) {
    return "Cannot write the log file " + name + ": " + why;
}

TEST_F(ReportTest, AFolderOrADeviceIsNotWrittenAndSaysWhy) {
    const struct {
        std::string Name;
        const char* Why;
    } cases[] = {
        {testenv::TempDir(), "not a plain file"},
        {"/dev/null", "not a plain file"},
        {testenv::TempDir() + "/", "not a plain file"},
    };
    for (const auto& c : cases) {
        AppSettings().LogFilename.Set(c.Name);
        std::string returned;
        const TLogFailures failures = Reported([&] { returned = WriteLogLine("refused"); });
        EXPECT_EQ(returned, FailureText(c.Name, c.Why));
        EXPECT_EQ(failures.Held, std::vector<std::string>{FailureText(c.Name, c.Why)});
        EXPECT_TRUE(failures.Bar.empty()) << "held, not a report line";
        EXPECT_EQ(failures.Errors, "quillan: " + FailureText(c.Name, c.Why) + "\n");
        AppSettings().LogFilename.Set(LogPath);
        WriteLogLine("kept");  // works again, so the next failure is told again
    }
    EXPECT_EQ(ReadLines(LogPath),
              std::vector<std::string>(std::size(cases), "03/07 09:05:03 kept"));
}

TEST_F(ReportTest, AFailingLogIsReportedOnceUntilItWorksAgain) {
    const std::string folder = testenv::TempDir();
    const std::string once = FailureText(folder, "not a plain file");
    AppSettings().LogFilename.Set(folder);
    std::vector<std::string> returned;
    TLogFailures failures = Reported([&] {
        returned.push_back(WriteLogLine("one"));
        ReportError("job", 1, "two", 0);
        returned.push_back(WriteLogLine("three"));
    });
    // Each line that is lost says so to its writer; the user is told once,
    // and the report line itself still reaches the bar.
    EXPECT_EQ(returned, (std::vector<std::string>{once, once}));
    EXPECT_EQ(failures.Held, std::vector<std::string>{once});
    EXPECT_EQ(failures.Bar, std::vector<std::string>{"job(1) two"});
    EXPECT_EQ(failures.Errors, "quillan: " + once + "\n");

    AppSettings().LogFilename.Set(LogPath);
    failures = Reported([&] { returned = {WriteLogLine("works"), WriteLogLine("works too")}; });
    EXPECT_EQ(returned, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(failures.Held, std::vector<std::string>{""}) << "the hold ends once";
    AppSettings().LogFilename.Set(folder);
    failures = Reported([] { WriteLogLine("fails again"); });
    EXPECT_EQ(failures.Held, std::vector<std::string>{once});
    EXPECT_EQ(ReadLines(LogPath),
              (std::vector<std::string>{"03/07 09:05:03 works", "03/07 09:05:03 works too"}));
}

// A log named anew ends the hold of the old name's failure at once, and
// without a log nothing is lost: neither says a failure.
TEST_F(ReportTest, ANewNameOrNoLogEndsTheHold) {
    const std::string folder = testenv::TempDir();
    for (const bool none : {false, true}) {
        AppSettings().LogFilename.Set(folder);
        TLogFailures failures = Reported([] { WriteLogLine("lost"); });
        ASSERT_EQ(failures.Held, std::vector<std::string>{FailureText(folder, "not a plain file")});
        std::string returned = "unset";
        failures = Reported([&] {
            if (none) {
                AppSettings().LogFilename.Set("");
                returned = WriteLogLine("nowhere");
            } else {
                ForgetLogFailure();
                returned = "";
            }
        });
        EXPECT_EQ(returned, "");
        EXPECT_EQ(failures.Held, std::vector<std::string>{""}) << none;
        EXPECT_TRUE(Reported([] { ForgetLogFailure(); }).Held.empty()) << "nothing is held now";
    }
    // The failure of the same name is told again after the hold ended.
    AppSettings().LogFilename.Set(folder);
    EXPECT_EQ(Reported([] { WriteLogLine("lost"); }).Held,
              std::vector<std::string>{FailureText(folder, "not a plain file")});
}

// The names a user may type that no log can have: the check before a name
// is taken and each line say the same, and nothing is made anywhere.
TEST_F(ReportTest, NamesTheLogCannotHaveAreRefusedWithTheirReason) {
    const char* home = std::getenv("HOME");
    const std::string homeFolder = home && *home == '/' ? home : "/home/you";
    const std::string missing = testenv::TempPath("no-such-folder") + "/q.log";
    const std::string cwdLog = "quillan-relative-" + std::to_string(::getpid()) + ".log";
    const std::string fullName = "give the full name, starting with \"/\", such as ";
    struct Case {
        std::string Name;
        std::string Why;
    };
    std::vector<Case> cases = {
        {missing, "No such file or directory"},
        {testenv::TempDir(), "not a plain file"},
        {"~/quillan.log", fullName + homeFolder + "/quillan.log"},
        {"~", fullName + homeFolder + "/quillan.log"},
        {cwdLog, fullName + homeFolder + "/" + cwdLog},
        // Pasted with blanks in front: the blank is named, as it is not seen.
        {" " + LogPath, "the name starts with a blank, before its \"/\""},
        {"  " + LogPath, "the name starts with a blank, before its \"/\""},
        // The hint is the name typed, without its blanks.
        {" " + cwdLog, fullName + homeFolder + "/" + cwdLog},
        {"  ~/quillan.log", fullName + homeFolder + "/quillan.log"},
    };
    // The home folder typed without its "/" is in the hint once.
    if (homeFolder != "/")
        cases.push_back(
            {homeFolder.substr(1) + "/" + cwdLog, fullName + homeFolder + "/" + cwdLog});
    for (const auto& c : cases) {
        const std::string text = FailureText(c.Name, c.Why);
        EXPECT_EQ(CheckLogFile(c.Name), text);
        AppSettings().LogFilename.Set(c.Name);
        std::string returned;
        const TLogFailures failures = Reported([&] { returned = WriteLogLine("lost"); });
        EXPECT_EQ(returned, text);
        EXPECT_EQ(failures.Held, std::vector<std::string>{text});
    }
    struct stat info {};
    EXPECT_NE(::lstat(cwdLog.c_str(), &info), 0) << "made in the current folder";
    EXPECT_NE(::lstat("~", &info), 0) << "made a folder named ~";
    EXPECT_NE(::lstat(missing.c_str(), &info), 0);
    EXPECT_NE(::lstat(" ", &info), 0) << "made a folder named with a blank";

    // A name that works is made by the check, as its first line would.
    EXPECT_EQ(CheckLogFile(""), "") << "no log";
    EXPECT_EQ(CheckLogFile(LogPath), "");
    EXPECT_EQ(ReadFile(LogPath), "");
    AppSettings().LogFilename.Set(LogPath);
    EXPECT_EQ(WriteLogLine("kept"), "");
    EXPECT_EQ(ReadLines(LogPath), std::vector<std::string>{"03/07 09:05:03 kept"});
}

// A folder everyone may write to (mode 1777, as /tmp), with things another
// local user left in it. Needs root, to make that user's files.
class SharedFolderLogTest : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "another user's files need root";
        std::string why;
        const passwd* user = testenv::OtherLocalUser(&why);
        ASSERT_NE(user, nullptr) << why;
        Other = user->pw_uid;
        OtherGroup = user->pw_gid;
        Shared = testenv::TempPath("shared");
        ASSERT_EQ(::mkdir(Shared.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(Shared.c_str(), 01777), 0);
        Victim = testenv::TempPath("victim");
        WriteSecret(Victim);
    }

    static void WriteSecret(const std::string& path) {
        std::ofstream(path) << "root's own\n";
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    }

    // Hands a name in the shared folder to the other user, as if made by them.
    void GiveAway(const std::string& path) {
        ASSERT_EQ(::lchown(path.c_str(), Other, OtherGroup), 0) << path;
    }

    uid_t Other = 0;
    gid_t OtherGroup = 0;
    std::string Shared;
    std::string Victim;
};

// Another user's link to our private file, or to a name they hope we
// create, is not followed: the file is neither written nor made.
TEST_F(SharedFolderLogTest, AnotherUsersLinkIsNotFollowedAndIsReportedOnce) {
    const std::string missing = Shared + "/made-by-us";
    for (const std::string& target : {Victim, missing}) {
        const std::string name = testenv::TempPath("planted");
        const std::string link = Shared + name.substr(name.rfind('/'));
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        GiveAway(link);
        AppSettings().LogFilename.Set(link);
        const TLogFailures failures = Reported([] {
            WriteLogLine("first");
            WriteLogLine("second");
        });
        const std::string text = FailureText(link, "it is another user's link in a shared folder");
        EXPECT_EQ(failures.Held, std::vector<std::string>{text}) << target;
        EXPECT_EQ(failures.Errors, "quillan: " + text + "\n");
    }
    EXPECT_EQ(ReadFile(Victim), "root's own\n");
    struct stat info {};
    ASSERT_EQ(::stat(Victim.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_NE(::lstat(missing.c_str(), &info), 0) << "made " << missing;
}

// The refusal names the log once, and the part refused when it is not the
// log's own name (their file that the user's own link leads to).
TEST_F(SharedFolderLogTest, AnotherUsersFileThereIsNotWritten) {
    const std::string name = Shared + "/theirs.log";
    std::ofstream(name) << "theirs\n";
    ::chmod(name.c_str(), 0666);
    GiveAway(name);
    const std::string ownLink = testenv::TempPath("own-link.log");
    ASSERT_EQ(::symlink(name.c_str(), ownLink.c_str()), 0);
    const struct {
        std::string Name;
        std::string Why;
    } cases[] = {
        {name, "it is another user's file in a shared folder"},
        {Shared + "//./theirs.log", "it is another user's file in a shared folder"},
        {ownLink, name + " is another user's file in a shared folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        AppSettings().LogFilename.Set(c.Name);
        const TLogFailures failures = Reported([] { WriteLogLine("private"); });
        const std::string text = FailureText(c.Name, c.Why);
        EXPECT_EQ(failures.Held, std::vector<std::string>{text});
        EXPECT_EQ(failures.Errors, "quillan: " + text + "\n");
        EXPECT_EQ(CheckLogFile(c.Name), text) << "the check before a name is taken";
        AppSettings().LogFilename.Set(LogPath);
        WriteLogLine("works again");  // so that the next failure is told
    }
    EXPECT_EQ(ReadFile(name), "theirs\n");
}

// Another user's link in a shared folder is not followed at any part of
// the name: a log named through their link to our private folder is not
// written there.
TEST_F(SharedFolderLogTest, AnotherUsersLinkInTheFolderPartIsNotFollowed) {
    const std::string privateFolder = testenv::TempPath("root-private");
    ASSERT_EQ(::mkdir(privateFolder.c_str(), 0700), 0);
    const std::string link = Shared + "/dl";
    ASSERT_EQ(::symlink(privateFolder.c_str(), link.c_str()), 0);
    GiveAway(link);
    const std::string name = link + "/q.log";
    AppSettings().LogFilename.Set(name);
    const TLogFailures failures = Reported([] { WriteLogLine("private"); });
    const std::string text = FailureText(name, link + " is another user's link in a shared folder");
    EXPECT_EQ(failures.Held, std::vector<std::string>{text});
    EXPECT_EQ(failures.Errors, "quillan: " + text + "\n");
    EXPECT_EQ(CheckLogFile(name), text) << "the check before a name is taken";
    struct stat info {};
    EXPECT_NE(::lstat((privateFolder + "/q.log").c_str(), &info), 0) << "appended in there";
}

// A pipe in place of the log neither holds up the caller (the UI thread
// would never run a job again) nor gets the line, read or not.
TEST_F(SharedFolderLogTest, AnotherUsersPipeNeitherBlocksNorIsWritten) {
    for (const bool read : {false, true}) {
        const std::string name = Shared + (read ? "/read-pipe" : "/pipe");
        ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0);
        GiveAway(name);
        const int reader = read ? ::open(name.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        AppSettings().LogFilename.Set(name);
        TRecordingMainLink link;
        std::packaged_task<void()> task([] { WriteLogLine("through a pipe"); });
        std::future<void> done = task.get_future();
        std::thread writer(std::move(task));
        // A hang guard only: the call returns at once, far inside 30 s.
        const bool returned = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        EXPECT_TRUE(returned) << "the log's open blocked on a pipe";
        if (!returned) {
            // Let the blocked open through, so the thread can end.
            const int unblock = ::open(name.c_str(), O_RDONLY | O_NONBLOCK);
            writer.join();
            ::close(unblock);
        } else {
            writer.join();
        }
        EXPECT_EQ(link.LogFailures,
                  std::vector<std::string>{FailureText(name, "not a plain file")});
        if (reader >= 0) {
            char byte;
            EXPECT_LE(::read(reader, &byte, 1), 0) << "the pipe got the line";
            ::close(reader);
        }
        AppSettings().LogFilename.Set(LogPath);
        WriteLogLine("works again");
    }
}

// The user's own file, and the user's own links, in a shared folder or not,
// are written as before; in a folder that is not shared, a link is followed
// whoever made it, as everywhere in the program.
TEST_F(SharedFolderLogTest, OwnFilesAndOwnLinksAreWritten) {
    const std::string privateFolder = testenv::TempPath("private");
    ASSERT_EQ(::mkdir(privateFolder.c_str(), 0755), 0);
    const std::string mine = testenv::TempPath("mine.log");
    const struct {
        std::string Name;
        std::string Target;  // empty: a plain file
        bool Theirs;
        std::string Written;
    } cases[] = {
        {Shared + "/own.log", "", false, Shared + "/own.log"},
        {Shared + "/own-link.log", mine, false, mine},
        {Shared + "/relative-link.log", "own.log", false, Shared + "/own.log"},
        {privateFolder + "/link.log", mine, true, mine},
        {privateFolder + "/chain.log", Shared + "/own-link.log", false, mine},
    };
    for (const auto& c : cases) {
        if (!c.Target.empty()) {
            ASSERT_EQ(::symlink(c.Target.c_str(), c.Name.c_str()), 0);
            if (c.Theirs)
                GiveAway(c.Name);
        }
        AppSettings().LogFilename.Set(c.Name);
        const std::string before = ReadFile(c.Written);
        const TLogFailures failures = Reported([] { WriteLogLine("line"); });
        EXPECT_TRUE(failures.Held.empty()) << c.Name << ": " << failures.Errors;
        EXPECT_EQ(ReadFile(c.Written), before + "03/07 09:05:03 line\n") << c.Name;
    }
    struct stat info {};
    ASSERT_EQ(::stat(mine.c_str(), &info), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask) << "a new log gets the umask's mode";
}

TEST(StatusText, GoesToTheMainClientExceptNoErrors) {
    SetStatusText("dropped while no main window exists");
    TRecordingMainLink link;
    SetStatusText("Connecting...");
    SetStatusText("No errors...");
    SetStatusText("No Errors...");
    SetStatusTextFromCode(10060);
    EXPECT_EQ(link.StatusTexts, (std::vector<std::string>{"Connecting...", "No Errors...",
                                                          "Winsock -- Network Timed Out"}));
}

TEST(Progress, IsPostedWithItsSign) {
    SetProgress(10);
    TRecordingMainLink link;
    SetProgress(0);
    SetProgress(100);
    SetProgress(-1);
    EXPECT_EQ(link.Progress, (std::vector<int>{0, 100, -1}));
}

TEST(TrayIcon, ReachesTheLinkWhenThereIsOne) {
    UpdateTrayIcon(TrayModify, TrayIconProgram, std::string("lost"));
    TRecordingMainLink link;
    UpdateTrayIcon(TrayModify, TrayIconProgram, std::string("Initializing..."));
    UpdateTrayIcon(TrayDelete, TrayIconMail, std::nullopt);
    ASSERT_EQ(link.Tray.size(), 2u);
    EXPECT_EQ(link.Tray[0].Tip, std::optional<std::string>("Initializing..."));
    EXPECT_EQ(link.Tray[1].Operation, TrayDelete);
    EXPECT_EQ(link.Tray[1].Kind, TrayIconMail);
    EXPECT_FALSE(link.Tray[1].Tip.has_value());
}

TEST(FormatKeyPath, SignExtendsTheIdInHexadecimal) {
    const struct {
        short Id;
        const char* Path;
    } cases[] = {
        {-1, "P\\FFFFFFFF"}, {0x1A, "P\\1A"}, {-64, "P\\FFFFFFC0"}, {-128, "P\\FFFFFF80"},
        {0, "P\\0"},         {0x40, "P\\40"}, {0x7FFF, "P\\7FFF"},  {-32768, "P\\FFFF8000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatKeyPath("P", c.Id), c.Path) << c.Id;
    }
    const std::string longPath(1000, 'k');
    EXPECT_EQ(FormatKeyPath(longPath, static_cast<short>(0xFEC0)), longPath + "\\FFFFFEC0");
}

}  // namespace
