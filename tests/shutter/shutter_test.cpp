#include "platform/win32/xwindow/xwindow.h"
#include "shutter/close_window.h"
#include "tests/platform/win32/xwindow/print_xhwnd.h"
#include "tests/support/child_process.h"
#include "tests/support/test_window.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testenv::TestWindow;
using Args = std::vector<std::string>;
using Lines = std::vector<std::string>;

// Fifteen sleeps of 100 ms while the window is still found.
constexpr auto kFullWait = 1500ms;

// Far above the full wait: only a hang runs into it.
constexpr auto kHangBound = 30s;

testenv::RunResult Shutter(const Args& args) {
    return testenv::RunProgram(QUILLAN_SHUTTER_PROGRAM, args, kHangBound);
}

std::string Describe(const Args& args) {
    std::string text;
    for (const std::string& arg : args)
        text += "[" + arg + "]";
    return text;
}

class ShutterTest : public ::testing::Test {
protected:
    testenv::Xvfb xvfb_;
};

// The words of the command line, joined by blanks, are the class name.
TEST_F(ShutterTest, ClosesWindowOfClassNamedByCommandLine) {
    const Args commandLines[] = {
        {"Editor Main"},
        {"Editor", "Main"},
        {"editor", "MAIN"},
    };
    for (const Args& args : commandLines) {
        SCOPED_TRACE(Describe(args));
        TestWindow window({"--class", "Editor Main", "--instance", "editor"});
        auto result = Shutter(args);
        EXPECT_EQ(result.ExitCode, 0);
        EXPECT_EQ(window.WaitExit(), 0);
        EXPECT_EQ(window.Received(), Lines{"closing"});
    }
}

// Each pause stands for one wait step; the window program has ended before
// the first one returns, so any further step is one taken after it was gone.
TEST_F(ShutterTest, StopsLookingOnceTheWindowIsGone) {
    TestWindow window({"--class", "Editor Main"});
    int pauses = 0;
    const int code = shutter::CloseWindowOfClass("Editor Main", [&] {
        if (++pauses > 1)
            return;
        EXPECT_EQ(window.WaitExit(), 0);
        // The display drops the window when it sees its program's connection end.
        const auto bound = std::chrono::steady_clock::now() + kHangBound;
        while (win32::FindWindow("Editor Main", nullptr) &&
               std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(10ms);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(window.Received(), Lines{"closing"});
    // A look that still saw the window, and the one that found it gone.
    EXPECT_LE(pauses, 2);
}

TEST_F(ShutterTest, KeepsLookingForItsWholeWaitWhileTheWindowStays) {
    TestWindow window({"--class", "Stubborn", "--ignore-close"});
    int pauses = 0;
    EXPECT_EQ(shutter::CloseWindowOfClass("Stubborn", [&] { ++pauses; }), 0);
    EXPECT_EQ(pauses, shutter::kWaitAttempts);
    EXPECT_EQ(window.Received(), Lines{"close-ignored"});
}

TEST_F(ShutterTest, FindsNothingAndPostsNothing) {
    TestWindow window({"--class", "Editor Main", "--instance", "editor", "--ignore-close"});
    const Args commandLines[] = {
        {},
        {""},
        {"Unknown"},
        {"\"Editor Main\""},
        {"Editor  Main"},
        {"Editor", "", "Main"},
        {"editor"},
        {"Editor Main "},
    };
    for (const Args& args : commandLines) {
        SCOPED_TRACE(Describe(args));
        EXPECT_EQ(Shutter(args).ExitCode, 1);
        EXPECT_EQ(window.Received(), Lines{});
    }
}

TEST_F(ShutterTest, WindowIgnoringRequestStillGivesSuccessAfterWait) {
    TestWindow window({"--class", "Stubborn", "--ignore-close"});
    auto result = Shutter({"Stubborn"});
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_GE(result.Elapsed, kFullWait);
    EXPECT_EQ(window.Received(), Lines{"close-ignored"});
}

TEST_F(ShutterTest, OnlyFirstWindowFoundGetsRequest) {
    TestWindow lower({"--class", "Twin"});
    TestWindow upper({"--class", "Twin"});
    ASSERT_EQ(win32::FindWindow("Twin", nullptr), win32::XHWND{upper.Id()});

    auto result = Shutter({"Twin"});
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(upper.WaitExit(), 0);
    EXPECT_EQ(upper.Received(), Lines{"closing"});
    EXPECT_EQ(lower.Received(), Lines{});
    // The other window of the class keeps the wait going to its end.
    EXPECT_GE(result.Elapsed, kFullWait);
}

TEST(ShutterWithoutDisplayTest, FindsNothing) {
    unsetenv("DISPLAY");
    EXPECT_EQ(Shutter({"Anything"}).ExitCode, 1);
}

}  // namespace
