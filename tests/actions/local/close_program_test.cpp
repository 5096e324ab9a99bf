/*
 * Tests closing another program's window, closing Quillan's own main window, and the properties
 * dialog of the close-program action. A scripted TCloseTarget drives CloseAndWait directly and
 * records each search, post and nap as one letter, so the exact call order can be compared. The
 * fixture tests run TJobAction_CloseProgram against helper windows under an Xvfb display and a
 * recording link, then check the status text, the run status and the gauge. The dialog tests
 * install an owl execute hook that edits the fields and then presses a button, so EditProperties
 * returns without a user.
 */
#include "actions/local/close_program.h"

#include "actions/local/close_program_dialog.h"
#include "actions/local/close_program_run.h"
#include "platform/owl/dialog.h"
#include "platform/owl/framewin.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/window.h"
#include "platform/win32/winhelp.h"
#include "tests/actions/frame/frame_fakes.h"
#include "tests/support/dialog_help.h"
#include "tests/support/test_window.h"
#include "tests/support/ui_pump.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using framefakes::TActionEnvironment;
using framefakes::TRecordingLink;
using testenv::TestWindow;
using Lines = std::vector<std::string>;

// A window that answers searches from a script and counts what happens.
class TScriptedTarget : public TCloseTarget {
public:
    // Searches answer from `found` in turn (the last answer repeats).
    TScriptedTarget(std::vector<bool> found, bool postWorks) : Found(found), PostWorks(postWorks) {}

    // Answers from Found at the current search count, clamped to the last entry, so {true, false}
    // gives true, false, false for searches 0, 1 and 2.
    bool Find() override {
        const bool answer = Found[std::min(Searches, Found.size() - 1)];
        ++Searches;
        Events += "S";
        return answer;
    }
    // Records the post and returns PostWorks; a false answer stands for a close request that could
    // not be delivered.
    bool PostClose() override {
        Events += "P";
        return PostWorks;
    }

    std::vector<bool> Found;
    bool PostWorks;
    // Searches lets Find step through Found. Events holds one letter per call in call order, and
    // the test's nap callback writes into it too.
    size_t Searches = 0;
    std::string Events;
};

// Each case's letters show the order CloseAndWait keeps: one search, a post only when the window
// was found, then rounds of search followed by nap. In "closes at once" the search that finds the
// window gone still ends with a nap, giving SPSN.
TEST(CloseAndWait, SearchesPostsAndWaitsAtMostFifteenNaps) {
    const struct {
        const char* name;
        std::vector<bool> found;
        bool postWorks;
        std::string events;  // S search, P post, N nap
    } cases[] = {
        {"no window", {false}, true, "S"},
        {"post fails", {true}, false, "SP"},
        {"closes at once", {true, false}, true, "SPSN"},
        {"closes after two naps", {true, true, true, false}, true, "SPSNSNSN"},
        {"ignores the request", {true}, true, "SP" + std::string(15 * 2, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TScriptedTarget target(c.found, c.postWorks);
        // The nap callback appends to the same Events string, so naps interleave with the target's
        // own letters.
        CloseAndWait(target, [&] { target.Events += "N"; });
        std::string expected = c.events;
        // A blank in the scripted letters marks the stubborn case. Its expectation is rebuilt with
        // one SN per CloseWaitAttempts, so the number of rounds comes from the code under test.
        if (expected.find(' ') != std::string::npos) {
            expected = "SP";
            for (int i = 0; i < CloseWaitAttempts; ++i)
                expected += "SN";
        }
        EXPECT_EQ(target.Events, expected);
    }
}

class CloseProgramTest : public ::testing::Test {
protected:
    void SetUp() override { Action.Type = 31; }
    TActionEnvironment Env;
    TRecordingLink Link;
    testenv::Xvfb Display;
    TJobAction_CloseProgram Action{3};
};

// The three cases match by title and class, by class alone and by title alone. In every case the
// second window, with another class and title, must receive nothing.
TEST_F(CloseProgramTest, ClosesTheWindowThatMatchesTitleAndClass) {
    const struct {
        const char* title;
        const char* className;
    } cases[] = {
        {"Untitled - Editor", "Editor"},
        {"", "Editor"},
        {"Untitled - Editor", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.title) + "/" + c.className);
        TestWindow other({"--class", "Other", "--title", "Untitled - Other"});
        TestWindow window({"--class", "Editor", "--title", "Untitled - Editor"});
        Action.Window = c.title;
        Action.Class = c.className;
        // Status is set beforehand so the test can see that a successful close leaves it
        // untouched.
        Action.Status = "before";
        EXPECT_EQ(Action.Execute(nullptr), 1);
        EXPECT_EQ(window.WaitExit(), 0);
        EXPECT_EQ(window.Received(), Lines{"closing"});
        EXPECT_EQ(other.Received(), Lines{});
        EXPECT_EQ(Action.GetStatusText(), "before");  // no status report
        EXPECT_EQ(Action.GetLastRunStatus(), 1);
        EXPECT_EQ(Action.GetProgressValue(), 0);
        // The last gauge value sent over the link is back at zero after the run.
        EXPECT_EQ(Link.Gauge.back(), 0);
    }
}

// Execute reports success in two situations: when no window matches, and when the matching window
// ignores the close request until the wait runs out.
TEST_F(CloseProgramTest, MissingOrStubbornWindowStillSucceeds) {
    TestWindow window({"--class", "Stubborn", "--title", "Keep", "--ignore-close"});
    Action.Class = "Nobody";
    EXPECT_EQ(Action.Execute(nullptr), 1);
    EXPECT_EQ(window.Received(), Lines{});

    Action.Class = "Stubborn";
    EXPECT_EQ(Action.Execute(nullptr), 1);
    // The helper window got the request and reported ignoring it, so the run still returned 1
    // after waiting.
    EXPECT_EQ(window.Received(), Lines{"close-ignored"});
    EXPECT_EQ(Action.GetLastRunStatus(), 1);
}

// With both Window and Class empty, nothing is closed. The status and the log both carry
// NoWindowGivenText, and the log line is prefixed with the dialog tag and number.
TEST_F(CloseProgramTest, NeitherTitleNorClassClosesNothing) {
    TestWindow window({"--class", "Editor", "--title", "Top"});
    EXPECT_EQ(Action.Execute(nullptr), 1);
    EXPECT_EQ(window.Received(), Lines{});
    EXPECT_EQ(Action.GetStatusText(), NoWindowGivenText);
    EXPECT_NE(Env.Log().find(std::string("jacpdlg(120) ") + NoWindowGivenText), std::string::npos);
}

// Quillan's own main window, recording the close requests it handles.
class TMainFrame : public owl::TFrameWindow {
public:
    // FindOwnTopLevelWindow looks for the class name set here.
    TMainFrame() : owl::TFrameWindow(nullptr, "Quillan") { SetClassName("Merrowind Quillan"); }
    void EvClose() override { ++Closes; }
    int Closes = 0;
};

// Closing Quillan only posts the close, so EvClose runs later, when this thread's message loop is
// pumped.
TEST(CloseQuillanTest, PostsTheCloseToTheMainWindowWhichHandlesItAfterwards) {
    TActionEnvironment env;
    TRecordingLink link;
    TJobAction_CloseQuillan action(4);
    action.Type = 30;
    EXPECT_FALSE(action.HasProperties());
    EXPECT_EQ(action.GetDescription(), "Close Quillan Program");

    // No main window: nothing to do.
    EXPECT_EQ(win32::FindOwnTopLevelWindow("Merrowind Quillan"), 0u);
    EXPECT_EQ(action.Execute(nullptr), 1);

    TMainFrame frame;
    ASSERT_TRUE(frame.Create());
    // Lookup by class name ignores case: the lower-case name still finds the frame.
    EXPECT_EQ(win32::FindOwnTopLevelWindow("merrowind quillan"), frame.GetHandle());
    EXPECT_EQ(win32::FindOwnTopLevelWindow("Other"), 0u);
    EXPECT_EQ(action.Execute(nullptr), 1);
    // The request waits for this thread's loop.
    EXPECT_EQ(frame.Closes, 0);
    EXPECT_TRUE(testenv::PumpUntil([&] { return frame.Closes == 1; }));
    EXPECT_EQ(action.GetLastRunStatus(), 1);
    EXPECT_EQ(action.GetStatusText(), "No errors...");
}

// The properties dialog.
class CloseProgramDlgTest : public ::testing::Test {
protected:
    void SetUp() override { Action.Type = 31; }
    // Clears the hook so it does not outlive the references its lambda captured.
    void TearDown() override { owl::SetExecuteHook(nullptr); }
    // Runs EditProperties with a hook that lets `user` read or change the controls and then sends
    // `button` as WM_COMMAND. The hook captures by reference, which holds because it runs inside
    // EditProperties before Edit returns.
    int Edit(const std::function<void(owl::TDialog&)>& user, int button = win32::IDOK) {
        owl::SetExecuteHook([&](owl::TDialog& dialog) {
            user(dialog);
            dialog.SendMessage(win32::WM_COMMAND, win32::WPARAM(button), 0);
        });
        return Action.EditProperties(nullptr);
    }

    TActionEnvironment Env;
    win32::MessageBoxRecorder Boxes;
    TJobAction_CloseProgram Action{3};
};

// Trailing blanks are trimmed while leading ones are kept, and an all-blank field becomes empty.
// OK returns 1 and stores the fields; Cancel returns 2 and keeps the stored values.
TEST_F(CloseProgramDlgTest, ShowsAndStoresTheFieldsWithoutTrailingBlanks) {
    Action.Window = "Untitled - Notepad";
    Action.Class = "Notepad";
    EXPECT_EQ(Edit([](owl::TDialog& d) {
                  EXPECT_EQ(d.GetDlgItemText(5301), "Untitled - Notepad");
                  EXPECT_EQ(d.GetDlgItemText(5302), "Notepad");
                  d.SetDlgItemText(5301, "  Title  ");
                  d.SetDlgItemText(5302, "   ");
              }),
              1);
    EXPECT_EQ(Action.GetWindow(), "  Title");
    EXPECT_EQ(Action.GetClass(), "");
    EXPECT_EQ(Action.GetDescription(), "Close Program [  Title]-[]");

    EXPECT_EQ(Edit([](owl::TDialog& d) { d.SetDlgItemText(5301, "x"); }, win32::IDCANCEL), 2);
    EXPECT_EQ(Action.GetWindow(), "  Title");
}

// The Help button makes no WinHelp call. F1 on a field shows a single error box naming the control
// id and the dialog, and writes the same to the log.
TEST_F(CloseProgramDlgTest, HelpButtonDoesNothingAndF1FindsNoTopic) {
    win32::WinHelpRecorder help;
    Edit([](owl::TDialog& d) {
        d.SendMessage(win32::WM_COMMAND, win32::IDHELP, 0);
        testsupport::PressF1(d, 5301);
    });
    EXPECT_TRUE(help.Calls().empty());
    ASSERT_EQ(Boxes.Count(), 1u);
    EXPECT_EQ(Boxes.Calls()[0].caption, "Help Topic Error");
    EXPECT_NE(Boxes.Calls()[0].text.find("5301"), std::string::npos);
    EXPECT_NE(Boxes.Calls()[0].text.find("jacpdlg"), std::string::npos);
    EXPECT_NE(Env.Log().find("jacpdlg"), std::string::npos);
}

}  // namespace
