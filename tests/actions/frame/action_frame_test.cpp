/*
 * Tests the action frame: usage counting, running an action's work in a status window, in a status
 * dialog or with no window at all, step reporting, cancelling through the shared stack of active
 * windows, and context help. The fixture installs a usage counter that records positions and a
 * timer hook that makes every status-window timer fire at once; it restores the previous hook on
 * teardown. A recording main-window link captures each status line, gauge value and tray tip, so
 * each test checks what reached the main window and in what order. TStepWnd advances on timer 1
 * and closes with a chosen result after three steps. TEndDlg is the dialog counterpart, ended by
 * the test with a chosen code.
 */
#include "actions/frame/action_frame.h"

#include "actions/frame/action_dialog.h"
#include "actions/frame/action_window.h"
#include "engine/action.h"
#include "platform/owl/dialog.h"
#include "platform/owl/resource.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/window.h"
#include "platform/win32/winhelp.h"
#include "tests/actions/frame/frame_fakes.h"
#include "tests/support/dialog_help.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using framefakes::TActionEnvironment;
using framefakes::TRecordingLink;

// A kind whose window works through three timer steps, then closes with the
// result it was given.
class TStepWnd : public TActionWnd {
public:
    // Stack of the TStepWnd windows now open, shared by every instance; tests read Top and Empty
    // on it, so each window has to leave it before the test ends.
    static TActiveWindows Active;

    // The base registers the window on Active; the result given here is the one the third step
    // closes with.
    TStepWnd(owl::TWindow* parent, TJobAction& action, int result)
        : TActionWnd(parent, action, Active, "Step Status"), FinalResult(result) {}

    void SetupWindow() override {
        TActionWnd::SetupWindow();
        // Timer 1 every 1000 ms: with the fixture's hook it fires at once, and with the hook
        // removed a test drives each step with Tick(1).
        StartTimer(1, 1000);
    }
    void EvTimer(win32::UINT id) override {
        // Other timer ids are ignored, so only timer 1 advances the steps.
        if (id != 1)
            return;
        ++State;
        Step("Step " + std::to_string(State) + "...");
        // Progress is State times 30, so the three steps report 30, 60 and 90.
        ReportProgress(Action, short(State * 30));
        if (State == 3)
            CloseWindow(FinalResult);
    }

    // Result the third step closes with; a cancel or an earlier close wins over it.
    int FinalResult;
    // One entry per CloseHeld call, holding the state at that moment, so a test sees both how
    // often and when it ran.
    std::vector<std::string> Closed;

protected:
    // State the window is set to before CloseHeld runs on a cancel; the cancel test expects both
    // GetState and the Closed entry to show 9.
    short ClosingState() const override { return 9; }
    void CloseHeld() override { Closed.push_back("closed at state " + std::to_string(State)); }
};
TActiveWindows TStepWnd::Active;

// Each test gets a fresh environment, recording link and action, and its own usage counter and
// timer hook.
class ActionFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every raised usage position is appended to Counted, in order.
        SetUsageCounter([this](int position) { Counted.push_back(position); });
        // Every status-window timer ticks at once.
        Previous = SetActionTimerHook([](win32::UINT_PTR, win32::UINT) { return 1u; });
    }
    void TearDown() override {
        // Restores the hook that was there before, so the immediate ticks end with the test.
        SetActionTimerHook(Previous);
        SetUsageCounter(nullptr);
    }

    // Built first: it provides the application the status windows pump through and a log file the
    // help test reads back.
    TActionEnvironment Env;
    // Installs itself as the main-window link for the fixture's lifetime and clears it on
    // destruction.
    TRecordingLink Link;
    std::vector<int> Counted;
    TTimerIntervalHook Previous;
    TJobAction Action{5};
};

// UsageNone is raised but not recorded; once the counter is cleared, raising a position records
// nothing.
TEST_F(ActionFrameTest, KindsReportTheirPositionToTheInstalledCounting) {
    for (int position : {int(UsageTimeSync), int(UsageNone), int(UsageSetUserVariable)})
        RaiseUsageCounter(position);
    EXPECT_EQ(Counted, (std::vector<int>{UsageTimeSync, UsageSetUserVariable})) << "UsageNone counts nothing";
    SetUsageCounter(nullptr);
    RaiseUsageCounter(UsageTimeSync);  // nothing installed: nothing to count
    EXPECT_EQ(Counted.size(), 2u);
}

// With progress preset to 70 the gauge still starts at 0, then reads 30, 60 and 90, then 0 once
// the run ends; the window's result also becomes the action's last run status.
TEST_F(ActionFrameTest, ExecuteInWindowCountsStepsAndLeavesProgressAtZero) {
    Action.SetProgressValue(70);
    const int result = ExecuteInActionWnd<TStepWnd>(Action, UsageFtpGroup, nullptr, Action, 1);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Counted, std::vector<int>{UsageFtpGroup});
    EXPECT_EQ(Action.GetLastRunStatus(), 1);
    EXPECT_EQ(Action.GetProgressValue(), 0);
    EXPECT_EQ(Action.GetStatusText(), "Step 3...");
    EXPECT_EQ(Link.StatusLines, (std::vector<std::string>{"Step 1...", "Step 2...", "Step 3..."}));
    EXPECT_EQ(Link.Gauge, (std::vector<int>{0, 30, 60, 90, 0}));
    // Each step's tip, then the idle tip once the window is gone.
    EXPECT_EQ(Link.TrayTips, (std::vector<std::string>{"Step 1...", "Step 2...", "Step 3...", ""}));
    EXPECT_TRUE(TStepWnd::Active.Empty());
}

// With no hook the first step is a second away, so the window starts at the initializing text with
// result -1 and stays on top of Active until three manual ticks close it.
TEST_F(ActionFrameTest, WindowStartsWithInitializingAndAResultOfMinusOne) {
    SetActionTimerHook(nullptr);  // the steps stay a second away
    TStepWnd window(nullptr, Action, 1);
    EXPECT_EQ(window.GetResult(), -1);
    ASSERT_TRUE(window.Create());
    EXPECT_EQ(Action.GetStatusText(), "Initializing...");
    EXPECT_EQ(TStepWnd::Active.Top(), &window);
    EXPECT_TRUE(window.PumpOnce(0));
    // A manual tick drives a step without waiting for the timer.
    window.Tick(1);
    window.Tick(1);
    window.Tick(1);
    // PumpOnce returns false once the window has ended.
    EXPECT_FALSE(window.PumpOnce(0));
    EXPECT_EQ(window.GetResult(), 1);
    EXPECT_EQ(TStepWnd::Active.Top(), nullptr);
}

// Cancel fixes the result at 2; the CloseWindow(1) that follows cannot replace it.
TEST_F(ActionFrameTest, FirstResultIsFinal) {
    TStepWnd window(nullptr, Action, 1);
    ASSERT_TRUE(window.Create());
    window.CmCancel();
    window.CloseWindow(1);  // a close later in the same tick
    EXPECT_EQ(window.WaitForResult(), 2);
    EXPECT_EQ(window.GetResult(), 2);
}

// A cancel reports "Closing Connection...", runs CloseHeld at the closing state 9, then reports
// "User cancelled..." and fails with 2.
TEST_F(ActionFrameTest, CancelReportsClosesWhatIsHeldAndFails) {
    SetActionTimerHook(nullptr);
    TStepWnd window(nullptr, Action, 1);
    ASSERT_TRUE(window.Create());
    window.Tick(1);
    TStepWnd::Active.CancelTop();
    EXPECT_EQ(window.GetResult(), 2);
    EXPECT_EQ(window.GetState(), 9);
    EXPECT_EQ(window.Closed, (std::vector<std::string>{"closed at state 9"}));
    EXPECT_EQ(Action.GetStatusText(), "User cancelled...");
    EXPECT_EQ(Link.StatusLines, (std::vector<std::string>{"Step 1...", "Closing Connection...",
                                                          "User cancelled..."}));
    // A second cancel of a window that has ended does nothing.
    window.CmCancel();
    EXPECT_EQ(window.Closed.size(), 1u);
}

// Cancelling an empty stack reports nothing.
TEST_F(ActionFrameTest, CancelWithNoWindowDoesNothing) {
    TActiveWindows none;
    none.CancelTop();
    EXPECT_TRUE(none.Empty());
    EXPECT_TRUE(Link.StatusLines.empty());
}

// The inner window is pushed on top while it runs; after it ends and is destroyed, the outer
// window is the top again and can still be cancelled.
TEST_F(ActionFrameTest, NestedRunKeepsTheOuterWindowCancellable) {
    SetActionTimerHook(nullptr);
    TJobAction inner(6);
    TStepWnd outerWindow(nullptr, Action, 1);
    ASSERT_TRUE(outerWindow.Create());
    {
        TStepWnd innerWindow(nullptr, inner, 1);
        ASSERT_TRUE(innerWindow.Create());
        EXPECT_EQ(TStepWnd::Active.Top(), &innerWindow);
        innerWindow.Tick(1);
        innerWindow.Tick(1);
        innerWindow.Tick(1);
        EXPECT_EQ(innerWindow.WaitForResult(), 1);
    }
    ASSERT_EQ(TStepWnd::Active.Top(), &outerWindow);
    TStepWnd::Active.CancelTop();
    EXPECT_EQ(outerWindow.GetResult(), 2);
    EXPECT_EQ(Action.GetStatusText(), "User cancelled...");
}

// The parent is created hidden; closing it while the child runs ends the child without a result,
// which counts as failure, 2.
TEST_F(ActionFrameTest, WindowDestroyedWithoutResultFails) {
    SetActionTimerHook(nullptr);
    owl::TWindow parent(nullptr, "parent");
    parent.Attr.Style &= ~win32::WS_VISIBLE;
    ASSERT_TRUE(parent.Create());
    TStepWnd window(&parent, Action, 1);
    ASSERT_TRUE(window.Create());
    EXPECT_EQ(window.GetParent(), &parent);
    // The parent goes while the work runs (the program closes).
    win32::PostMessage(parent.GetHandle(), win32::WM_CLOSE, 0, 0);
    EXPECT_EQ(window.WaitForResult(), 2);
}

// A parent that was never created is not used: the window has no parent and the parent gains no
// child.
TEST_F(ActionFrameTest, ParentWithoutElementIsNotUsed) {
    owl::TWindow parent(nullptr, "never created");
    TStepWnd window(&parent, Action, 2);
    EXPECT_EQ(window.GetParent(), nullptr);
    EXPECT_EQ(window.WaitForResult(), 2);
    EXPECT_TRUE(parent.GetChildren().empty());
}

// The work still sees the progress value 40; the reset to 0 comes only after it returns, and the
// gauge gets that single 0.
TEST_F(ActionFrameTest, WindowlessWorkResetsProgressOnlyAfterwards) {
    Action.SetProgressValue(40);
    short seen = -1;
    const int result = ExecuteWithoutWindow(Action, UsageLogFileEntry, [&] {
        seen = Action.GetProgressValue();
        return 2;
    });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(seen, 40);
    EXPECT_EQ(Action.GetLastRunStatus(), 2);
    EXPECT_EQ(Action.GetProgressValue(), 0);
    EXPECT_EQ(Counted, std::vector<int>{UsageLogFileEntry});
    EXPECT_EQ(Link.Gauge, (std::vector<int>{0}));
}

// The flags pick the outlets: StepStatusText alone sets only the action's text; StepStatusLine
// with StepTrayTip reaches the link but leaves the action's text as it was.
TEST_F(ActionFrameTest, StepGoesOnlyToTheOutletsAskedFor) {
    ReportStep(Action, "Connecting Socket...", StepStatusText);
    EXPECT_EQ(Action.GetStatusText(), "Connecting Socket...");
    EXPECT_TRUE(Link.StatusLines.empty());
    EXPECT_TRUE(Link.TrayTips.empty());
    ReportStep(Action, "Downloading...", StepStatusLine | StepTrayTip);
    EXPECT_EQ(Action.GetStatusText(), "Connecting Socket...");
    EXPECT_EQ(Link.StatusLines, (std::vector<std::string>{"Downloading..."}));
    EXPECT_EQ(Link.TrayTips, (std::vector<std::string>{"Downloading..."}));
}

// Id 213 has two rows; the first, 1019, is the one used. Id 1710 has none, so a message box
// appears and nothing is sent to the help system.
TEST_F(ActionFrameTest, HelpTableOpensPopupOrReportsTheMissingTopic) {
    win32::WinHelpRecorder help;
    win32::MessageBoxRecorder boxes;
    SetActionHelpFile("/opt/quillan/Quillan.hlp");
    const THelpTable table = {{213, 1019}, {201, 1008}, {213, 4444}};
    EXPECT_TRUE(ShowContextHelp(0, table, 213, "jantcnnd"));
    ASSERT_EQ(help.Calls().size(), 1u);
    EXPECT_EQ(help.Calls()[0].command, win32::HELP_CONTEXTPOPUP);
    EXPECT_EQ(help.Calls()[0].data, 1019u);  // the first row counts
    EXPECT_EQ(help.Calls()[0].helpFile, "/opt/quillan/Quillan.hlp");
    EXPECT_EQ(boxes.Count(), 0u);

    EXPECT_FALSE(ShowContextHelp(0, table, 1710, "prprtsdl"));
    ASSERT_EQ(boxes.Count(), 1u);
    const win32::MessageBoxCall box = boxes.Calls()[0];
    EXPECT_EQ(box.caption, "Help Topic Error");
    EXPECT_EQ(box.type, win32::MB_ICONHAND | win32::MB_HELP);
    // rfind with start 0 only checks that the text begins with this sentence, which names the
    // control id in decimal and in hexadecimal together with the module name.
    EXPECT_EQ(box.text.rfind("The help topic for control 1710 (prprtsdl-6AEh) was not found.  ", 0),
              0u);
    // The same text is also written to the log.
    EXPECT_NE(Env.Log().find(box.text), std::string::npos);
    EXPECT_EQ(help.Calls().size(), 1u);

    // A topic by number opens as HELP_CONTEXT, not as a popup.
    ShowHelpTopic(0, 1031);
    EXPECT_EQ(help.Calls().back().command, win32::HELP_CONTEXT);
    EXPECT_EQ(help.Calls().back().data, 1031u);
    // Resets the help file name so later tests don't get the path set above.
    SetActionHelpFile("Quillan.hlp");
}

// A status dialog that ends itself with the code it is given.
class TEndDlg : public TActionDlg {
public:
    // Builds from dialog resource 7001, which ActionDlgTest registers in its SetUp.
    TEndDlg(TJobAction& action, int endCode) : TActionDlg(action, 7001), EndCode(endCode) {}
    void SetupWindow() override {
        TActionDlg::SetupWindow();
        Step("Compressing...");
    }
    int EndCode;
};

// Registers resource 7001, a status dialog with a Stop push button (id 2) and a Help push button
// (id 9), before each test; TearDown clears the execute hook before the base teardown.
class ActionDlgTest : public ActionFrameTest {
protected:
    void SetUp() override {
        ActionFrameTest::SetUp();
        owl::TDialogResource resource;
        resource.Id = 7001;
        resource.Caption = "Status";
        resource.W = 100;
        resource.H = 40;
        owl::TControlResource stop;
        stop.Id = 2;
        stop.Kind = owl::TControlKind::PushButton;
        stop.Text = "&Stop";
        owl::TControlResource help = stop;
        help.Id = 9;
        help.Text = "&Help";
        resource.Controls = {stop, help};
        owl::RegisterDialogResource(resource);
    }
    void TearDown() override {
        owl::SetExecuteHook(nullptr);
        ActionFrameTest::TearDown();
    }
};

// End codes 1 and 2 pass through unchanged, and 3 becomes 2 as well; each run is counted, runs
// with no owner, and leaves the tray tip empty and the gauge at 0.
TEST_F(ActionDlgTest, EndCodeIsTheResultAndNoOwnerIsUsed) {
    struct Case {
        int EndCode;
        int Result;
    } cases[] = {{1, 1}, {2, 2}, {3, 2}};
    for (const Case& c : cases) {
        owl::SetExecuteHook([&](owl::TDialog& dialog) {
            EXPECT_EQ(dialog.GetParent(), nullptr);
            dialog.EndDialog(static_cast<TEndDlg&>(dialog).EndCode);
        });
        const int result =
            ExecuteInActionDlg<TEndDlg>(Action, UsageCompressFile, Action, c.EndCode);
        EXPECT_EQ(result, c.Result) << c.EndCode;
        EXPECT_EQ(Action.GetLastRunStatus(), c.Result);
    }
    EXPECT_EQ(Counted, std::vector<int>(3, UsageCompressFile));
    EXPECT_EQ(Action.GetStatusText(), "Compressing...");
    EXPECT_EQ(Link.TrayTips.back(), "");
    EXPECT_EQ(Link.Gauge.back(), 0);
}

// The Help command opens the contents; F1 on control 2 opens a popup whose context is the control
// id itself.
TEST_F(ActionDlgTest, HelpOpensContentsAndF1ThePopupOfTheControlId) {
    win32::WinHelpRecorder help;
    owl::SetExecuteHook([](owl::TDialog& dialog) {
        dialog.SendMessage(win32::WM_COMMAND, win32::IDHELP, 0);
        testsupport::PressF1(dialog, 2);
        dialog.EndDialog(2);
    });
    TEndDlg dialog(Action, 2);
    EXPECT_EQ(dialog.RunModal(), 2);
    ASSERT_EQ(help.Calls().size(), 2u);
    EXPECT_EQ(help.Calls()[0].command, win32::HELP_CONTENTS);
    EXPECT_EQ(help.Calls()[1].command, win32::HELP_CONTEXTPOPUP);
    EXPECT_EQ(help.Calls()[1].data, 2u);
}

}  // namespace
