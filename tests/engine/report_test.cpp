#include "engine/report.h"

#include "engine/settings.h"
#include "platform/bcl/time.h"
#include "platform/win32/msgbox.h"
#include "tests/engine/mainlink_fake.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
