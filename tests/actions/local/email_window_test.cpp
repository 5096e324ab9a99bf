/*
 * Tests the driver that starts an email program and steers its windows through sending and
 * receiving mail, with fake foreign windows standing in for the program. TMailProgram takes the
 * fakes' message callback and adds or removes windows as each program does when it gets commands
 * and button clicks. The tests make its windows appear by watching the status lines the action
 * reports. The fixture swaps in a timer that never waits and a clock that moves one second per
 * reading, so every wait ends by counting ticks or seconds. The tests then compare the recorded
 * window events, NewMail, status text and message boxes. Further tests cover the mail-count
 * parser, bounded text reads and the launcher's command line and folder.
 */
#include "actions/local/email_window.h"

#include "actions/local/email.h"
#include "engine/settings.h"
#include "platform/bcl/time.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/process/process.h"
#include "tests/actions/frame/frame_fakes.h"
#include "tests/actions/local/fake_foreign_windows.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using fakes::TFakeForeignWindows;
using framefakes::TActionEnvironment;
using framefakes::TRecordingLink;
using win32::XHWND;
using Lines = std::vector<std::string>;

// Versions as the action stores them; 2 and 4 to 11 appear only as literals below.
constexpr short Eudora = 1, Pegasus242 = 3, WinCIM = 12, Netscape = 13, Juno = 14,
                Pegasus25 = 15;

// Plays one e-mail program on the fake windows: its windows appear when the
// driver starts it, and it answers commands and clicks as the real program's
// windows would.
class TMailProgram {
public:
    // Assigning OnMessage takes over the fake's callback, so only the most recently built
    // TMailProgram answers; it captures this and must outlive the run it plays.
    TMailProgram(TFakeForeignWindows& windows, short version, bool newMail)
        : W(windows), Version(version), NewMail(newMail) {
        W.OnMessage = [this](XHWND window, win32::UINT message, win32::WPARAM wParam) {
            if (message == win32::WM_COMMAND)
                Command(window, int(wParam));
            else if (message == win32::BM_CLICK)
                Click(window);
        };
    }

    // The main window alone, as when the program runs already.
    void Running() {
        // A version outside these cases adds nothing and leaves Main as it was.
        switch (Version) {
            case Eudora:
                Main = W.Add("EudoraMainWindow", "Eudora Pro");
                break;
            case Pegasus242:
            case Pegasus25:
                Main = W.Add("FRAME", "Pegasus Mail");
                break;
            case WinCIM:
                Main = W.Add("cim:main", "CompuServe Information Manager");
                break;
            case Netscape:
                Main = W.Add("Netscape", "Netscape ");
                break;
            case Juno:
                Main = W.Add("JunoMain", "Juno - ");
                break;
        }
    }

    // What shows once the program was started.
    void Started() {
        // Adds the windows the driver waits on or reads. For Eudora that is an untitled splash
        // with version text plus a Progress box. For WinCIM it is a ribbon holding a hidden
        // Connected label, and an MDI client. Netscape gets a main window titled unlike Running's,
        // and Juno gets only a welcome dialog.
        switch (Version) {
            case Eudora: {
                Running();
                Splash = W.AddDialog("", {});
                W.Add("Static", "Version 3.0", Splash);
                W.Add("Static", "Copyright QUALCOMM Inc.", Splash);
                W.AddDialog("Progress", {});
                break;
            }
            case Pegasus242:
            case Pegasus25:
                Running();
                break;
            case WinCIM: {
                Running();
                XHWND ribbon = W.Add("RibbonClass", "", Main);
                Connected = W.Add("Static", "Connected", ribbon, 0, false);
                W.Add("Button", "Cancel", ribbon, 0, false);
                Mdi = W.Add("MDIClient", "", Main);
                break;
            }
            case Netscape:
                Main = W.Add("Netscape", "Netscape - ");
                break;
            case Juno:
                // Juno's main window comes only after this dialog is clicked; see Click.
                W.AddDialog("Welcome to Juno", {1});
                break;
        }
    }

    // Eudora leaves its splash box once the driver has seen it.
    void SplashSeen() {
        // Guards against a second initialization status line removing a window that is already
        // gone.
        if (Splash) {
            W.Remove(Splash);
            Splash = {};
        }
    }

    // Read by tests to check that the program was left running or to retitle its window.
    XHWND Main;
    // WinCIM never shows its mail dialog when this is false.
    bool ShowsCimDialog = true;

private:
    void Command(XHWND window, int id) {
        // Version and command id form one key, so a single switch covers all programs; every id
        // used is below 100000, so keys of different versions cannot collide.
        switch (Version * 100000 + id) {
            case Eudora * 100000 + 32772:
                // The title tells the driver whether mail came; button 1 closes it.
                W.AddDialog(NewMail ? "New Mail!" : "No New Mail", {1});
                break;
            // Command 189 answers with the status bar whose count the driver reads.
            case Pegasus242 * 100000 + 189:
                Status("bordlg");
                break;
            // Pegasus 2.5x first shows a notice with an OK button, id 1; only command 211 then
            // adds the status bar.
            case Pegasus25 * 100000 + 212: {
                XHWND notice = W.Add("bordlg", "No queued mail!");
                W.Add("Button", "OK", notice, 1);
                break;
            }
            case Pegasus25 * 100000 + 211:
                Status("bordlg_stb");
                break;
            case WinCIM * 100000 + 19:
                W.AddDialog("Connect to CompuServe", {2});
                break;
            // With ShowsCimDialog false nothing appears, which the internal-error test relies on.
            case WinCIM * 100000 + 83:
                if (ShowsCimDialog)
                    W.AddDialog("Send and Receive All Mail", {105, 1});
                break;
            case Netscape * 100000 + 34003:
                Main = W.Add("Netscape", "Netscape Mail - ");
                break;
            case Netscape * 100000 + 34007:
                W.AddDialog("Netscape User Prompt", {2});
                break;
            case Netscape * 100000 + 34100:
                W.AddDialog("Netscape", {2});
                break;
            case Netscape * 100000 + 57665:
                W.AddDialog("Netscape Exit Confirmation", {6});
                break;
            case Juno * 100000 + 32769:
                W.AddDialog("Confirm Exit", {1084});
                break;
            // These commands close the window they were sent to, the main window, ending the
            // program.
            case Eudora * 100000 + 57665:
            case Pegasus242 * 100000 + 111:
            case Pegasus25 * 100000 + 111:
            case WinCIM * 100000 + 18:
                W.Remove(window);
                break;
            default:
                break;
        }
    }

    // A click closes the button's dialog and then plays what that dialog leads to; a handle the
    // fake does not know is ignored.
    void Click(XHWND button) {
        const auto* b = W.Get(button);
        if (!b)
            return;
        XHWND dialog{b->Parent};
        const std::string title = W.Get(dialog)->Title;
        W.Remove(dialog);
        if (title == "Send and Receive All Mail") {
            // Connected shows while it works; the connection ends once seen.
            W.Get(Connected)->Visible = true;
            // The hook fires when the driver asks whether a window is visible. The first time
            // Connected is seen visible, it is hidden, and with new mail an In-Basket window
            // appears under the MDI client.
            W.OnVisibleAsked = [this](XHWND w) {
                if (w == Connected && W.Get(w)->Visible) {
                    W.Get(w)->Visible = false;
                    if (NewMail)
                        W.Add("InBasket", "In-Basket", Mdi);
                }
            };
        } else if (title == "Welcome to Juno") {
            Running();
            W.AddDialog("Check For New Mail?", {1084});
        } else if (title == "Check For New Mail?") {
            W.AddDialog("Connection Status", {1});
        } else if (title == "Netscape Exit Confirmation") {
            // Removes every window of either title, so no Netscape window remains for the driver
            // to find.
            while (XHWND w = W.FindWindowEx({}, {}, nullptr, "Netscape Mail - "))
                W.Remove(w);
            while (XHWND w = W.FindWindowEx({}, {}, nullptr, "Netscape - "))
                W.Remove(w);
        } else if (title == "Confirm Exit") {
            W.Remove(Main);
        }
    }

    // The status bar: control 53 (busy) hidden, control 52 the new count.
    void Status(const char* className) {
        XHWND bar = W.Add(className, "", Main);
        W.Add("Static", "", bar, 53, false);
        // "  3" checks that the count is read past leading spaces; ParseMailCount turns it into 3
        // and "0" into 0.
        W.Add("Static", NewMail ? "  3" : "0", bar, 52);
    }

    TFakeForeignWindows& W;
    short Version;
    bool NewMail;
    // Set only by Started, for Eudora and WinCIM; default-constructed for the other programs.
    XHWND Splash, Connected, Mdi;
};

class EmailDriverTest : public ::testing::Test {
protected:
    // The timer hook returns 0 at once, so the driver's waits take no real time and limits are
    // reached by counting calls. The hook it replaces is kept for TearDown. IsMinimum starts false
    // so Quillan counts as shown.
    void SetUp() override {
        Action.Type = 7;
        Action.Path = Program;
        previousHook_ = SetActionTimerHook([](win32::UINT_PTR, win32::UINT) { return 0u; });
        // Every reading of the clock moves it on a second.
        bcl::SetClock([this] { return Now++; });
        AppSettings().IsMinimum.Set(false);
    }
    void TearDown() override {
        SetActionTimerHook(previousHook_);
        bcl::SetClock(nullptr);
        AppSettings().IsMinimum.Set(false);
    }

    // A program that starts and ends at once: the fake plays its windows.
    std::string Program = testenv::TempPath("mail program");
    TActionEnvironment Env;
    TRecordingLink Link;
    TFakeForeignWindows Windows;
    win32::MessageBoxRecorder Boxes;
    TJobAction_SndRcvEmail Action{4};
    std::time_t Now = 1'000'000'000;

    // A script that exits at once, so starting it succeeds while the fake windows play its UI.
    void MakeProgram() {
        std::ofstream(Program) << "#!/bin/sh\nexit 0\n";
        chmod(Program.c_str(), 0755);
    }

private:
    TTimerIntervalHook previousHook_;
};

// The posts and clicks of each program's full flow, with new mail.
TEST_F(EmailDriverTest, DrivesEachProgramThroughSendAndReceive) {
    // Each event is recorded as kind, id and window title. expectNewMail is what the driver must
    // set from what the windows showed.
    const struct {
        short version;
        bool newMail;
        unsigned char expectNewMail;
        Lines events;
    } cases[] = {
        {Eudora, true, 1,
         {"command 32772 Eudora Pro", "click 1 New Mail!", "command 57665 Eudora Pro"}},
        {Eudora, false, 0,
         {"command 32772 Eudora Pro", "click 1 No New Mail", "command 57665 Eudora Pro"}},
        {Pegasus242, true, 1, {"command 189 Pegasus Mail", "command 111 Pegasus Mail"}},
        {Pegasus242, false, 0, {"command 189 Pegasus Mail", "command 111 Pegasus Mail"}},
        {Pegasus25, true, 1,
         {"command 212 Pegasus Mail", "click 1 No queued mail!", "command 211 Pegasus Mail",
          "command 111 Pegasus Mail"}},
        {WinCIM, true, 1,
         {"command 19 CompuServe Information Manager", "click 2 Connect to CompuServe",
          "command 83 CompuServe Information Manager", "check 105 Send and Receive All Mail",
          "click 1 Send and Receive All Mail", "command 18 CompuServe Information Manager"}},
        {WinCIM, false, 0,
         {"command 19 CompuServe Information Manager", "click 2 Connect to CompuServe",
          "command 83 CompuServe Information Manager", "check 105 Send and Receive All Mail",
          "click 1 Send and Receive All Mail", "command 18 CompuServe Information Manager"}},
        {Netscape, false, 0,
         {"command 32795 Netscape - ", "command 34003 Netscape - ",
          "command 34007 Netscape Mail - ", "command 34008 Netscape Mail - ",
          "click 2 Netscape User Prompt", "command 34100 Netscape Mail - ",
          "command 34008 Netscape Mail - ", "click 2 Netscape",
          "command 57665 Netscape Mail - ", "click 6 Netscape Exit Confirmation"}},
        {Juno, false, 0,
         {"click 1 Welcome to Juno", "click 1084 Check For New Mail?",
          "click 1 Connection Status", "command 32769 Juno - ", "click 1084 Confirm Exit"}},
    };
    MakeProgram();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + (c.newMail ? " new mail" : " no mail"));
        // Clears windows and events so each case starts with no program on screen.
        Windows.Windows.clear();
        Windows.Events.clear();
        // Built per case; its callback replaces the previous case's.
        TMailProgram program(Windows, c.version, c.newMail);
        // The program's windows appear when the driver reports starting it. Eudora's splash leaves
        // when the driver reports waiting for initialization.
        Link.OnStatusLine = [&](const std::string& line) {
            if (line == "Executing Email Program...")
                program.Started();
            if (line == "Waiting For Email Program Initialization...")
                program.SplashSeen();
        };
        Action.Version = c.version;
        // Cleared first, so an expected 1 can only come from the driver.
        Action.NewMail = 0;
        Link.StatusLines.clear();

        EXPECT_EQ(Action.Execute(nullptr), 1);
        EXPECT_EQ(Windows.Events, c.events);
        EXPECT_EQ(Action.NewMail, c.expectNewMail);
        EXPECT_EQ(Action.GetStatusText(), "Successful...");
        EXPECT_EQ(Action.GetLastRunStatus(), 1);
        EXPECT_EQ(Link.StatusLines.front(), "Executing Email Program...");
        EXPECT_EQ(Link.StatusLines.back(), "Successful...");
        EXPECT_EQ(Boxes.Count(), 0u);
        Link.OnStatusLine = nullptr;
    }
}

// With its main window already there, every version fails with "already running", shows one box
// and gets no command or click.
TEST_F(EmailDriverTest, AlreadyRunningProgramIsRefusedUnlessAsked) {
    MakeProgram();
    for (short version : {Eudora, short(2), Pegasus242, WinCIM, Netscape, Juno, Pegasus25}) {
        SCOPED_TRACE(version);
        Windows.Windows.clear();
        Windows.Events.clear();
        // Version 2 is played as Eudora with its main window retitled "Eudora Light".
        TMailProgram program(Windows, version == 2 ? Eudora : version, false);
        program.Running();
        if (version == 2)
            Windows.Get(program.Main)->Title = "Eudora Light";
        Action.Version = version;
        const size_t boxes = Boxes.Count();

        EXPECT_EQ(Action.Execute(nullptr), 2);
        EXPECT_EQ(Action.GetStatusText(), "Email program is already running...");
        EXPECT_EQ(Boxes.Count(), boxes + 1);
        EXPECT_EQ(Boxes.Calls().back().text, "jaedread(238) Email Program is already running");
        EXPECT_EQ(Windows.Events, Lines{});
    }
    // The same text also goes to the environment's log.
    EXPECT_NE(Env.Log().find("jaedread(238) Email Program is already running"), std::string::npos);

    // Asked to run anyway, it starts the program again and drives it.
    Windows.Windows.clear();
    // No status-line hook here, so the driver works on the window Running left. RunIfOpen lets it
    // drive that window, and the padded count "  3" gives NewMail 1.
    TMailProgram program(Windows, Pegasus242, true);
    program.Running();
    Action.Version = Pegasus242;
    Action.RunIfOpen = 1;
    EXPECT_EQ(Action.Execute(nullptr), 1);
    EXPECT_EQ(Action.NewMail, 1);
}

// No MakeProgram, so the path does not exist and the start fails. The status gives the quoted
// path, the parameters, then a reason in brackets that the test leaves open; the box shows the
// same text behind a code.
TEST_F(EmailDriverTest, ProgramThatCannotStartFailsWithReason) {
    Action.Path = "/nonexistent/mail/prog";
    Action.Parameters = "-x";
    Action.Version = Pegasus242;
    EXPECT_EQ(Action.Execute(nullptr), 2);
    const std::string prefix = "Unable to execute \"/nonexistent/mail/prog\" -x (";
    EXPECT_EQ(Action.GetStatusText().substr(0, prefix.size()), prefix);
    ASSERT_EQ(Boxes.Count(), 1u);
    EXPECT_EQ(Boxes.Calls()[0].text, "jaedread(272) " + Action.GetStatusText());
}

// Versions 4 to 11 are started, but nothing is sent to them; only the Cancel posted on the 200th
// timer tick ends the run, with "User Cancelled...".
TEST_F(EmailDriverTest, UnknownProgramWaitsUntilCancelled) {
    MakeProgram();
    for (short version = 4; version <= 11; ++version) {
        SCOPED_TRACE(version);
        int searches = -1;
        Link.OnStatusLine = [&](const std::string& line) {
            if (line == "Executing Email Program...")
                searches = Windows.Searches;
        };
        // Cancel through the window's own Cancel command, after many steps.
        int ticks = 0;
        SetActionTimerHook([&](win32::UINT_PTR, win32::UINT) {
            // Active.Top() is the window of the running Execute; PostMessage queues the Cancel for
            // its message loop.
            if (++ticks == 200)
                win32::PostMessage(TJASndRcvEmailActionWnd::Active.Top()->GetHandle(),
                                   win32::WM_COMMAND, win32::IDCANCEL, 0);
            return 0u;
        });
        EXPECT_EQ(Action.Execute(nullptr), 2);
        EXPECT_EQ(Action.GetStatusText(), "User Cancelled...");
        EXPECT_GE(searches, 0);  // it was started
        EXPECT_EQ(Windows.Events, Lines{});
        Link.OnStatusLine = nullptr;
    }
}

// No status-line hook, so no window ever appears. The run fails after at least WaitLimitTicks
// ticks, and the test allows up to 30 more. Versions 4 and 11 get the no-driver text, while
// Pegasus 2.42 gets the not-come-up text.
TEST_F(EmailDriverTest, ProgramThatNeverComesUpIsGivenUpAfterThirtySeconds) {
    MakeProgram();
    const struct {
        short Version;
        std::string Text;
    } cases[] = {
        {4, "No driver for this email program: it was started but cannot be driven"},
        {11, "No driver for this email program: it was started but cannot be driven"},
        {Pegasus242, "Email program did not come up within 30 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Version);
        // A recorder made for each case, so its count covers this case alone.
        win32::MessageBoxRecorder boxes;
        int ticks = 0;
        SetActionTimerHook([&](win32::UINT_PTR, win32::UINT) {
            ++ticks;
            return 0u;
        });
        Action.Version = c.Version;
        EXPECT_EQ(Action.Execute(nullptr), 2);
        EXPECT_EQ(Action.GetStatusText(), c.Text + "...");
        // The lower bound shows the driver waited the full limit before giving up.
        EXPECT_GE(ticks, TJASndRcvEmailActionWnd::WaitLimitTicks);
        EXPECT_LT(ticks, TJASndRcvEmailActionWnd::WaitLimitTicks + 3 * 10);
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(boxes.Calls()[0].text, "jaedread(322) " + c.Text);
    }
}

// Cancelling while the driver waits for initialization leaves Eudora running. Only when IsMinimum
// is set is its main window shown once again, and its Progress box is hidden while waiting.
TEST_F(EmailDriverTest, CancelWhileHiddenShowsTheProgramAgain) {
    MakeProgram();
    for (bool minimized : {false, true}) {
        SCOPED_TRACE(minimized);
        AppSettings().IsMinimum.Set(minimized);
        Windows.Windows.clear();
        Windows.Events.clear();
        TMailProgram program(Windows, Eudora, true);
        Link.OnStatusLine = [&](const std::string& line) {
            if (line == "Executing Email Program...")
                program.Started();
            if (line == "Waiting For Email Program Initialization...")
                TJASndRcvEmailActionWnd::Active.CancelTop();
        };
        Action.Version = Eudora;
        EXPECT_EQ(Action.Execute(nullptr), 2);
        EXPECT_EQ(Action.GetStatusText(), "User Cancelled...");
        EXPECT_TRUE(Windows.Get(program.Main));  // left running
        const bool shown = std::ranges::count(Windows.Events, "show Eudora Pro") == 1;
        EXPECT_EQ(shown, minimized);
        // Eudora's progress box is hidden on every tick while Quillan is hidden.
        const auto hides = std::ranges::count(Windows.Events, "hide Progress");
        if (minimized)
            EXPECT_GE(hides, TJASndRcvEmailActionWnd::TicksPerStep);
        else
            EXPECT_EQ(hides, 0);
        Link.OnStatusLine = nullptr;
    }
}

// With LeaveOpen, Pegasus 2.42 gets command 189 and its main window is shown, with no exit command
// 111 after. The count "0" clears the preset NewMail.
TEST_F(EmailDriverTest, LeaveOpenShowsTheProgramAndSendsNoExit) {
    MakeProgram();
    TMailProgram program(Windows, Pegasus242, false);
    Link.OnStatusLine = [&](const std::string& line) {
        if (line == "Executing Email Program...")
            program.Started();
    };
    Action.Version = Pegasus242;
    Action.LeaveOpen = 1;
    Action.NewMail = 1;
    EXPECT_EQ(Action.Execute(nullptr), 1);
    EXPECT_EQ(Windows.Events, (Lines{"command 189 Pegasus Mail", "show Pegasus Mail"}));
    EXPECT_EQ(Action.NewMail, 0);  // Pegasus Mail says there is none
    EXPECT_EQ(Action.GetStatusText(), "Successful...");
}

// WinCIM's mail dialog never appears, so the driver waits out the limit and ends with "Internal
// error...". It shows no box, and the test allows up to 100 ticks past the limit.
TEST_F(EmailDriverTest, DialogThatNeverComesEndsWithInternalError) {
    MakeProgram();
    TMailProgram program(Windows, WinCIM, true);
    program.ShowsCimDialog = false;
    Link.OnStatusLine = [&](const std::string& line) {
        if (line == "Executing Email Program...")
            program.Started();
    };
    int ticks = 0;
    SetActionTimerHook([&](win32::UINT_PTR, win32::UINT) {
        ++ticks;
        return 0u;
    });
    Action.Version = WinCIM;
    EXPECT_EQ(Action.Execute(nullptr), 2);
    EXPECT_EQ(Action.GetStatusText(), "Internal error...");
    EXPECT_GE(ticks, TJASndRcvEmailActionWnd::WaitLimitTicks);
    EXPECT_LT(ticks, TJASndRcvEmailActionWnd::WaitLimitTicks + 10 * 10);
    EXPECT_EQ(Boxes.Count(), 0u);
}

TEST_F(EmailDriverTest, PegasusWaitsTenSecondsAfterComingUp) {
    MakeProgram();
    TMailProgram program(Windows, Pegasus25, false);
    bool frozen = false;
    int steps = 0;
    Link.OnStatusLine = [&](const std::string& line) {
        if (line == "Executing Email Program...")
            program.Started();
        if (line == "Waiting For Email Program Initialization...")
            frozen = true;
    };
    // The clock stops once the initialization wait begins, so only the jumps below move it.
    bcl::SetClock([&] { return frozen ? Now : Now++; });
    SetActionTimerHook([&](win32::UINT_PTR, win32::UINT) {
        // Time stands while the driver waits 30 steps, then jumps 9, then 10 s.
        if (frozen && ++steps == 300)
            Now += 9;
        // At 600 steps only 9 s have passed and nothing has been sent. The added second makes 10,
        // and only then does command 212 follow, so the wait is measured in seconds and not in
        // ticks.
        if (frozen && steps == 600) {
            EXPECT_EQ(Windows.Events, Lines{});
            Now += 1;
        }
        return 0u;
    });
    Action.Version = Pegasus25;
    EXPECT_EQ(Action.Execute(nullptr), 1);
    EXPECT_GE(steps, 600);
    ASSERT_FALSE(Windows.Events.empty());
    EXPECT_EQ(Windows.Events.front(), "command 212 Pegasus Mail");
}

// The count Pegasus Mail shows in its status bar decides NewMail.
TEST(EmailWindowText, CountAsTheProgramShowsIt) {
    struct Case {
        const char* Text;
        long Count;
    };
    // Leading blanks are skipped and digits are read up to the first other character. A sign is
    // taken, and text with no number gives 0. An out-of-range value gives 0, and leading zeros
    // stay decimal, so "007" is 7.
    for (const Case& c : {Case{"3", 3}, Case{" \t12 new", 12}, Case{"0", 0}, Case{"", 0},
                          Case{"  ", 0}, Case{"none", 0}, Case{"-2", -2},
                          Case{"99999999999999999999", 0}, Case{"007", 7}}) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(ParseMailCount(c.Text), c.Count);
    }
}

// A title is read up to the bound, however long it is.
TEST(EmailWindowText, ReadUpToTheBound) {
    TFakeForeignWindows windows;
    const std::string longTitle(2000, '7');
    struct Case {
        std::string Title;
        std::string Read;
    };
    const Case cases[] = {{"12", "12"},
                          {"", ""},
                          {longTitle, longTitle.substr(0, TJASndRcvEmailActionWnd::TextLimit - 1)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title.size());
        EXPECT_EQ(ReadWindowText(windows.Add("Static", c.Title)), c.Read);
    }
    EXPECT_EQ(ReadWindowText(XHWND{}), "");
}

TEST(EmailLauncher, CommandLineAndFolder) {
    // The path is always quoted and followed by a space, even with no parameters. The folder is
    // the path up to and including its last '/', and empty when it has none.
    EXPECT_EQ(EmailCommandLine("/opt/mail prog/run", ""), "\"/opt/mail prog/run\" ");
    EXPECT_EQ(EmailCommandLine("run", "-a b"), "\"run\" -a b");
    EXPECT_EQ(EmailStartingDirectory("/opt/mail prog/run"), "/opt/mail prog/");
    EXPECT_EQ(EmailStartingDirectory("run"), "");
    // A quote inside the path ends the quoted word early but never runs
    // past the text.
    EXPECT_EQ(win32::CommandLineToArgv(EmailCommandLine("/a\"b", "c")),
              (std::vector<std::string>{"/ab c"}));
}

// The script writes its working folder into the file named by its argument. The argument is quoted
// because the folder name holds a space.
TEST(EmailLauncher, StartsInItsFolderAndClearsNewMail) {
    TActionEnvironment env;
    TRecordingLink link;
    win32::MessageBoxRecorder boxes;
    const std::string folder = testenv::TempPath("mail dir");
    mkdir(folder.c_str(), 0755);
    const std::string program = folder + "/prog";
    const std::string marker = folder + "/ran";
    std::ofstream(program) << "#!/bin/sh\npwd > \"$1\"\n";
    chmod(program.c_str(), 0755);

    TJobAction_SndRcvEmail action(2);
    action.Path = program;
    action.Parameters = "\"" + marker + "\"";
    action.NewMail = 1;
    LaunchEmailProgram(action);
    // A successful start clears NewMail.
    EXPECT_EQ(action.NewMail, 0);
    // A hang guard: the program starts at once.
    std::string ranIn;
    // Polls at most 6000 times, 10 ms apart, for the marker line.
    for (int i = 0; i < 6000 && ranIn.empty(); ++i) {
        std::ifstream in(marker);
        // Only a whole line: the program may be writing it.
        if (!std::getline(in, ranIn) || in.eof()) {
            ranIn.clear();
            usleep(10000);
        }
    }
    EXPECT_EQ(ranIn + "/", folder + "/") << "the program did not run, or not in its folder";

    // A missing program leaves NewMail at 1 and shows one box whose text starts with the code and
    // the quoted path. The last status line is the action's status text.
    action.Path = folder + "/missing";
    action.NewMail = 1;
    LaunchEmailProgram(action);
    EXPECT_EQ(action.NewMail, 1);
    ASSERT_EQ(boxes.Count(), 1u);
    // rfind from position 0 returns 0 only when the text starts with the prefix.
    EXPECT_EQ(boxes.Calls()[0].text.rfind("jaedread(87) Unable to execute \"" + folder, 0), 0u);
    EXPECT_EQ(link.StatusLines.back(), action.GetStatusText());
}

}  // namespace
