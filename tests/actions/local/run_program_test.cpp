/*
 * Exercises the run-program action end to end: each test sets up a TJobAction_RunProgram through
 * its setters, then either runs it with Run() or opens its properties with Edit(). The checks
 * cover status texts, status lines, tray tips, message boxes, the usage counter and the output of
 * real shell scripts written to temporary files. The execute hook is the seam between the two
 * helpers. Run() uses it to capture the status dialog while the run is under way, and Edit() uses
 * it to work the properties dialog and then press a button. SetUp blanks user variables and
 * counters and shortens the status dialog's tick. TearDown drops the hook and the counter routing
 * and restores the tick.
 */
#include "actions/local/run_program.h"

#include "actions/frame/action_frame.h"
#include "actions/local/kinds.h"
#include "actions/local/run_program_dialog.h"
#include "actions/local/run_program_window.h"
#include "engine/macro.h"
#include "platform/owl/dialog.h"
#include "platform/owl/listbox.h"
#include "platform/owl/opensave.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/registry/registry.h"
#include "platform/win32/window.h"
#include "platform/win32/winhelp.h"
#include "tests/actions/frame/frame_fakes.h"
#include "tests/support/dialog_help.h"
#include "tests/support/test_env.h"
#include "tests/support/usage_counts.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

namespace {

// A key of its own for every test's action, also when one process runs them all.
std::string FreshJobKey() {
    // A function-local static, so the count carries across fixture instances: the first call
    // yields Jobs\Run1, the next Jobs\Run2, and so on.
    static int next = 0;
    return "Jobs\\Run" + std::to_string(++next);
}

using framefakes::TActionEnvironment;
using framefakes::TRecordingLink;
using Lines = std::vector<std::string>;

class RunProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterLocalActionKinds();
        // Type 10 is the number the edit-limit test pairs with this dialog's fields 2305, 2301 and
        // 2306.
        Action.Type = 10;
        // A tick of 10, instead of the 1000 that TearDown restores, keeps the waiting tests short.
        TJARunProgramActionDlg::TickInterval = 10;
        Counters.fill(0);
        // Routes usage increments into Counters; RunCounter() reads the run-program slot from it.
        testsupport::CountUsageInto(Counters);
        // Blanks every user variable, so a value left by an earlier test in the same process
        // cannot leak into $n expansion.
        for (int n = 0; n < UserVariableCount; ++n)
            SetUserVariable(n, "");
    }
    void TearDown() override {
        // Removing the hook here keeps a lambda that captured this fixture from being called after
        // the fixture is gone.
        owl::SetExecuteHook(nullptr);
        SetUsageCounter(nullptr);
        TJARunProgramActionDlg::TickInterval = 1000;
    }

    // Writes a /bin/sh script whose single body line follows the shebang, and marks it 0755 so the
    // action can start it directly by its path.
    std::string Script(const std::string& name, const std::string& body) {
        const std::string path = testenv::TempPath(name);
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0755);
        return path;
    }
    // Returns the whole file, or an empty string while the file does not exist yet; the polling
    // loops below rely on that empty result.
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Runs the action; the status dialog is kept while it runs.
    int Run() {
        // The hook fires when the action opens its status dialog. Keeping the pointer lets
        // OnStatusLine callbacks read the command line or post Cancel during the run.
        owl::SetExecuteHook([this](owl::TDialog& dialog) {
            Dialog = dynamic_cast<TJARunProgramActionDlg*>(&dialog);
        });
        return Action.Execute(nullptr);
    }
    // Counters is indexed from 0 while usage positions count from 1, hence the -1.
    std::uint16_t RunCounter() const { return Counters[UsageRunProgram - 1]; }

    TActionEnvironment Env;
    TRecordingLink Link;
    win32::MessageBoxRecorder Boxes;
    std::array<std::uint16_t, 31> Counters{};
    TJobAction_RunProgram Action{win32::HKEY_CLASSES_ROOT, FreshJobKey(), 1};
    TJARunProgramActionDlg* Dialog = nullptr;
};

// The program, its arguments and the startup directory are all $n codes expanded from user
// variables. The script prints each argument in brackets and then the working directory, so both
// quoting and the directory show in the output file.
TEST_F(RunProgramTest, StartsWithExpandedWordsAndDirectoryWithoutWaiting) {
    const std::string out = testenv::TempPath("args.txt");
    const std::string dir = testenv::TempPath("work dir");
    std::filesystem::create_directories(dir);
    const std::string script = Script(
        "args.sh", "for a in \"$@\"; do echo \"[$a]\"; done > '" + out + "'; pwd >> '" + out + "'");
    SetUserVariable(1, script);
    SetUserVariable(2, "second word");
    SetUserVariable(3, dir);
    Action.SetProgram("$1");
    Action.SetCmdLine("one \"$2\"");
    Action.SetStartupDir("$3");
    std::string commandLine;
    // The command line is read at the moment "Successful..." is reported, while the run is still
    // inside the status dialog.
    Link.OnStatusLine = [&](const std::string& line) {
        if (line == "Successful..." && Dialog)
            commandLine = Dialog->GetCommandLine();
    };

    EXPECT_EQ(Run(), 1);
    // Program and words are expanded while the quotes in the stored command line are kept: $1
    // becomes the script path, and "$2" becomes "second word" inside its quotes.
    EXPECT_EQ(commandLine, script + " one \"second word\"");
    EXPECT_EQ(Action.GetStatusText(), "Successful...");
    EXPECT_EQ(Action.GetLastRunStatus(), 1);
    EXPECT_EQ(Link.StatusLines, (Lines{"Executing Program...", "Successful..."}));
    // The tray tips end with an extra empty tip, which the status lines do not have.
    EXPECT_EQ(Link.TrayTips, (Lines{"Executing Program...", "Successful...", ""}));
    EXPECT_EQ(Link.Gauge.back(), 0);
    EXPECT_EQ(Action.GetProgressValue(), 0);
    EXPECT_EQ(RunCounter(), 1);
    // The description keeps the stored texts.
    EXPECT_EQ(Action.GetDescription(), "Run External Program [$1 one \"$2\"($3)]");

    // Not waited for: its output arrives when it arrives.
    for (int i = 0; i < 500 && Read(out).find(dir) == std::string::npos; ++i)
        usleep(10000);
    // The loop above waits up to 500 polls of 10 ms for pwd's line, because the action returned
    // without waiting. One bracketed line per argument shows the quoted pair arrived as a single
    // word.
    EXPECT_EQ(Read(out), "[one]\n[second word]\n" + dir + "\n");
}

// Exit codes 0, 1 and 255 all give result 1: with waiting on, the exit code is not judged.
TEST_F(RunProgramTest, WaitsForTheEndAndAnyExitCodeSucceeds) {
    const std::string out = testenv::TempPath("late.txt");
    for (int code : {0, 1, 255}) {
        SCOPED_TRACE(code);
        // Removing the file first proves that this iteration's run wrote it, not an earlier one.
        std::filesystem::remove(out);
        Link.StatusLines.clear();
        // The 0.1 s sleep before the write means the file would still be missing if Run() returned
        // before the script ended.
        Action.SetProgram(Script("late.sh", "sleep 0.1; echo done > '" + out + "'; exit $1"));
        Action.SetCmdLine(std::to_string(code));
        Action.SetWait(true);
        EXPECT_EQ(Run(), 1);
        // Waited for: the program's last words are there.
        EXPECT_EQ(Read(out), "done\n");
        EXPECT_EQ(Action.GetStatusText(), "Successful...");
        // Waiting adds two lines between the start and the success lines.
        EXPECT_EQ(Link.StatusLines,
                  (Lines{"Executing Program...", "Waiting For Program To Finish...", "Done...",
                         "Successful..."}));
    }
    // One count per run, and three runs.
    EXPECT_EQ(RunCounter(), 3);
}

// Three ways of failing to start: a missing directory in the path, a name that cannot be found,
// and an invalid startup directory. Each gives result 2, and the same text appears as the status,
// in the log, in a message box and as the last status line.
TEST_F(RunProgramTest, ProgramThatCannotStartFailsWithItsCommandLine) {
    const struct {
        std::string program;
        std::string startupDir;
        std::string text;
    } cases[] = {
        // An empty command line still gets its blank.
        {"/no/such/dir/prog", "",
         "Unable to execute /no/such/dir/prog  (The system cannot find the path specified.)"},
        {"no-such-program-quillan", "",
         "Unable to execute no-such-program-quillan  (The system cannot find the file "
         "specified.)"},
        {"sh", "/no/such/dir", "Unable to execute sh  (The directory name is invalid.)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        Action.SetProgram(c.program);
        Action.SetStartupDir(c.startupDir);
        Action.SetWait(true);
        const size_t boxes = Boxes.Count();
        EXPECT_EQ(Run(), 2);
        EXPECT_EQ(Action.GetStatusText(), c.text);
        EXPECT_EQ(Action.GetLastRunStatus(), 2);
        // Matched as a substring, so other log lines around it do not matter; on failure the whole
        // log is printed.
        EXPECT_NE(Env.Log().find("jarpadlg(130) " + c.text), std::string::npos) << Env.Log();
        // Counting from the previous total checks that exactly one new box appeared for this case
        // alone.
        ASSERT_EQ(Boxes.Count(), boxes + 1);
        EXPECT_EQ(Boxes.Calls().back().caption, "Quillan for Win95");
        EXPECT_EQ(Link.StatusLines.back(), c.text);
        EXPECT_EQ(Action.GetProgressValue(), 0);
    }
}

// The script writes its pid and loops until the gate file exists, so it outlives the action.
// Cancel is posted as soon as the waiting line appears, and the action returns 2 with "User
// cancelled...".
TEST_F(RunProgramTest, CancelWhileWaitingLeavesTheProgramRunning) {
    const std::string gate = testenv::TempPath("gate");
    const std::string pidFile = testenv::TempPath("pid");
    Action.SetProgram(Script("gate.sh", "echo $$ > '" + pidFile + "'; while [ ! -e '" + gate +
                                            "' ]; do sleep 0.01; done"));
    Action.SetWait(true);
    Link.OnStatusLine = [&](const std::string& line) {
        // PostMessage queues the cancel for the dialog's own message loop instead of handling it
        // inside the status-line callback.
        if (line == "Waiting For Program To Finish..." && Dialog)
            Dialog->PostMessage(win32::WM_COMMAND, win32::IDCANCEL, 0);
    };
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(Action.GetStatusText(), "User cancelled...");
    EXPECT_EQ(Link.StatusLines.back(), "User cancelled...");
    // Still running once the action has ended.
    for (int i = 0; i < 500 && Read(pidFile).empty(); ++i)
        usleep(10000);
    // The polling above covers a script that had not yet written its pid when Run() returned.
    const pid_t pid = pid_t(std::stoi(Read(pidFile)));
    // Signal 0 sends nothing; kill only reports whether the process exists.
    EXPECT_EQ(kill(pid, 0), 0);
    // Creating the gate file ends the script's loop.
    std::ofstream(gate) << "go";
    for (int i = 0; i < 500 && kill(pid, 0) == 0; ++i)
        usleep(10000);
    // kill(pid, 0) still succeeds on an unreaped zombie, so this failing means the child was
    // waited for as well as ended.
    EXPECT_NE(kill(pid, 0), 0);  // and collected once it ends
}

TEST_F(RunProgramTest, StopDoesNotEndIt) {
    Action.SetProgram(Script("quick.sh", "exit 0"));
    Action.Cancel();  // nothing to cancel, nothing happens
    // The run after the early Cancel succeeds as usual.
    EXPECT_EQ(Run(), 1);
}

// The properties dialog.
class RunProgramDlgTest : public RunProgramTest {
protected:
    // The hook lets user read and change the live dialog, then presses button through WM_COMMAND.
    // user and button are captured by reference, and the hook runs only inside EditProperties,
    // while both are still alive.
    int Edit(const std::function<void(owl::TDialog&)>& user, int button = win32::IDOK) {
        owl::SetExecuteHook([&](owl::TDialog& dialog) {
            user(dialog);
            dialog.SendMessage(win32::WM_COMMAND, win32::WPARAM(button), 0);
        });
        return Action.EditProperties(nullptr);
    }
    static owl::TComboBox& Modes(owl::TDialog& dialog) {
        // Finds the mode combo box by control id 2304, going through its window handle.
        return *dynamic_cast<owl::TComboBox*>(owl::TWindow::FromHandle(dialog.GetDlgItem(2304)));
    }
};

// Each field is loaded from the action, rewritten with surrounding blanks, and stored with only
// the trailing blanks cut, so "  my prog  " keeps its two leading spaces.
TEST_F(RunProgramDlgTest, ShowsTheValuesAndStoresThemWithoutTrailingBlanks) {
    Action.SetProgram("prog");
    Action.SetCmdLine("-q");
    Action.SetStartupDir("$P");
    Action.SetWait(true);
    Action.SetMode(TJobAction_RunProgram::ModeMaximized);
    EXPECT_EQ(Edit([](owl::TDialog& d) {
                  EXPECT_EQ(d.GetDlgItemText(2305), "prog");
                  EXPECT_EQ(d.GetDlgItemText(2301), "-q");
                  EXPECT_EQ(d.GetDlgItemText(2306), "$P");
                  EXPECT_NE(d.IsDlgButtonChecked(2303), 0u);
                  owl::TComboBox& modes = Modes(d);
                  // Four modes are listed, and the stored ModeMaximized shows as its label.
                  ASSERT_EQ(modes.GetCount(), 4);
                  EXPECT_EQ(modes.GetString(modes.GetSelIndex()), "Maximized (Foreground)");
                  d.SetDlgItemText(2305, "  my prog  ");
                  d.SetDlgItemText(2301, " -x   ");
                  d.SetDlgItemText(2306, "dir ");
                  d.CheckDlgButton(2303, win32::BST_UNCHECKED);
                  modes.SetSelIndex(modes.FindString("Minimized (Background)"));
              }),
              1);
    EXPECT_EQ(Action.GetProgram(), "  my prog");
    EXPECT_EQ(Action.GetCmdLine(), " -x");
    EXPECT_EQ(Action.GetStartupDir(), "dir");
    EXPECT_FALSE(Action.GetWait());
    EXPECT_EQ(Action.GetMode(), TJobAction_RunProgram::ModeMinimized);

    // Cancel keeps everything.
    EXPECT_EQ(Edit([](owl::TDialog& d) { d.SetDlgItemText(2305, "other"); }, win32::IDCANCEL), 2);
    EXPECT_EQ(Action.GetProgram(), "  my prog");
}

// Modes 0 and 5 match none of the four entries, so nothing is selected, and OK without a choice
// leaves the stored mode unchanged.
TEST_F(RunProgramDlgTest, ModeOutsideTheListShowsNoSelectionAndStays) {
    for (short mode : {0, 5}) {
        SCOPED_TRACE(mode);
        Action.SetMode(mode);
        EXPECT_EQ(Edit([](owl::TDialog& d) { EXPECT_EQ(Modes(d).GetSelIndex(), -1); }), 1);
        EXPECT_EQ(Action.GetMode(), mode);
    }
}

// The chooser behind button 2302 starts from the typed program name and replaces only the program
// field when a file comes back. An empty answer, as from a cancelled chooser, leaves the field
// alone.
TEST_F(RunProgramDlgTest, ChooserReplacesTheExecutable) {
    std::vector<owl::FileDialogCall> calls;
    std::optional<std::string> answer = "/usr/bin/chosen";
    owl::SetFileDialogHook([&](const owl::FileDialogCall& call) {
        calls.push_back(call);
        return answer;
    });
    Edit([&](owl::TDialog& d) {
        d.SetDlgItemText(2305, "typed");
        d.SetDlgItemText(2301, "kept");
        d.SendMessage(win32::WM_COMMAND, 2302, 0);
        EXPECT_EQ(d.GetDlgItemText(2305), "/usr/bin/chosen");
        EXPECT_EQ(d.GetDlgItemText(2301), "kept");
        answer.reset();
        d.SendMessage(win32::WM_COMMAND, 2302, 0);
        EXPECT_EQ(d.GetDlgItemText(2305), "/usr/bin/chosen");
    });
    owl::SetFileDialogHook(nullptr);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].title, "Select Program Executable");
    EXPECT_EQ(calls[0].filter, "Program Files (*.exe)|*.exe|All Files (*.*)|*.*|");
    EXPECT_EQ(calls[0].fileName, "typed");
    // The second call starts from the name that the first call put into the field.
    EXPECT_EQ(calls[1].fileName, "/usr/bin/chosen");
    EXPECT_EQ(Action.GetProgram(), "/usr/bin/chosen");
}

// Five F1 presses and one Help click make six requests but only five WinHelp calls. The sixth
// request shows one "Help Topic Error" box naming jarpdlg. Context 1149 appears twice, so two
// requests share it.
TEST_F(RunProgramDlgTest, HelpContexts) {
    win32::WinHelpRecorder help;
    Edit([](owl::TDialog& d) {
        testsupport::PressF1(d, {2301, 2302, 2303, 2304, 2305});
        d.SendMessage(win32::WM_COMMAND, win32::IDHELP, 0);
    });
    std::vector<std::uintptr_t> data;
    for (const auto& call : help.Calls())
        data.push_back(call.data);
    EXPECT_EQ(data, (std::vector<std::uintptr_t>{1149, 1149, 1150, 1151, 1076}));
    ASSERT_EQ(Boxes.Count(), 1u);
    EXPECT_EQ(Boxes.Calls()[0].caption, "Help Topic Error");
    EXPECT_NE(Boxes.Calls()[0].text.find("jarpdlg"), std::string::npos);
}

}  // namespace
