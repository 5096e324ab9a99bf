// The program itself on a desktop with a window manager, with and without a
// tray host, driven as a user drives it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/settings.h"
#include "tests/support/child_process.h"
#include "tests/support/desktop.h"
#include "tests/support/test_env.h"

namespace {

using namespace std::chrono_literals;
using testenv::WindowState;
namespace x11 = testenv::x11;

const std::string FrameTitle = "Quillan for Win95 v1.0d4";
const std::string FrameClass = "Merrowind Quillan";

// A store as a returning user has it: no splash, the survey answered.
void PrepareStore(bool hideWhenIcon) {
    TAppSettings& s = AppSettings();
    s.NoSplash.Set(true);
    s.HideIcon.Set(hideWhenIcon);
    s.IsMinimum.Set(false);
    s.Survey01.Set("REFUSED");
    s.Flush();
    ExitAppSettings();
}

// The running program, its error output kept in a file.
class Program {
public:
    Program()
        : ErrorFile(testenv::TempPath("quillan.err")),
          Process("/bin/sh", {"-c", "exec '" + std::string(QUILLAN_PROGRAM) + "' 2>'" + ErrorFile +
                                        "'"}) {
        EXPECT_TRUE(testenv::WaitUntil([this] {
            Frame = x11::FindClient(FrameTitle);
            return Frame && x11::StateOf(Frame) == WindowState::Normal;
        })) << "the main window did not come up";
    }

    std::string Errors() const {
        std::ifstream in(ErrorFile);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // A second copy: it hands over to this one and ends.
    static int SecondStart(const std::vector<std::string>& args = {}) {
        return testenv::RunProgram(QUILLAN_PROGRAM, args, 20s).ExitCode;
    }

    // Everything the program had to do before now is done: a second copy's
    // request is answered on the window thread after it.
    static void Settle() {
        EXPECT_EQ(SecondStart({"-run:no such job"}), 0);
        // The window manager's answer to what the program asked of it.
        testenv::WaitUntil([] { return false; }, 300ms);
    }

    bool IsInFront() const {
        auto stacking = x11::Stacking();
        return x11::ActiveWindow() == Frame && !stacking.empty() && stacking.back() == Frame;
    }

    void ExpectBack(const char* how) const {
        EXPECT_TRUE(testenv::WaitUntil([this] {
            return x11::StateOf(Frame) == WindowState::Normal && IsInFront();
        })) << how << ": state " << int(x11::StateOf(Frame)) << ", active " << x11::ActiveWindow();
    }

    // File > Exit from the keyboard: the program closes in order.
    int Exit() {
        EXPECT_EQ(testenv::Xdotool({"windowactivate", "--sync", std::to_string(Frame)}), 0);
        EXPECT_EQ(testenv::Xdotool({"key", "--clearmodifiers", "alt+f", "x"}), 0);
        return Process.Wait(20s);
    }

    std::string ErrorFile;
    testenv::ChildProcess Process;
    std::uint32_t Frame = 0;
};

void Minimise(std::uint32_t window) {
    EXPECT_EQ(testenv::Xdotool({"windowminimize", "--sync", std::to_string(window)}), 0);
}

void CloseBox(std::uint32_t window) {
    EXPECT_EQ(testenv::Xdotool({"windowactivate", "--sync", std::to_string(window)}), 0);
    EXPECT_EQ(testenv::Xdotool({"key", "--clearmodifiers", "alt+F4"}), 0);
}

TEST(Desktop, WithoutATrayTheWindowGoesToTheTaskBarAndComesBack) {
    testenv::Desktop desktop(false);
    PrepareStore(true);
    Program quillan;
    ASSERT_NE(quillan.Frame, 0u);
    EXPECT_EQ(x11::FindTrayIcon(FrameClass), 0u);

    // Hide When Icon is on, but with nowhere to click the window stays in
    // the task bar.
    Minimise(quillan.Frame);
    Program::Settle();
    EXPECT_EQ(x11::StateOf(quillan.Frame), WindowState::Iconic);
    EXPECT_EQ(Program::SecondStart(), 0);
    quillan.ExpectBack("second start after minimising");

    CloseBox(quillan.Frame);
    EXPECT_TRUE(testenv::WaitUntil([&] { return x11::StateOf(quillan.Frame) != WindowState::Normal; }));
    Program::Settle();
    EXPECT_EQ(x11::StateOf(quillan.Frame), WindowState::Iconic) << "minimised, not hidden";
    EXPECT_EQ(Program::SecondStart(), 0);
    quillan.ExpectBack("second start after the close box");

    EXPECT_EQ(quillan.Exit(), 0);
    EXPECT_EQ(quillan.Errors().find("No Icon set"), std::string::npos) << quillan.Errors();
}

TEST(Desktop, TrayIconComesWithALateTrayHostAndBringsTheWindowBack) {
    testenv::Desktop desktop(false);
    PrepareStore(true);
    Program quillan;
    ASSERT_NE(quillan.Frame, 0u);

    desktop.StartTrayHost();
    std::uint32_t icon = 0;
    ASSERT_TRUE(testenv::WaitUntil([&] { return (icon = x11::FindTrayIcon(FrameClass)) != 0; }))
        << "no tray icon once the tray host runs";

    auto clickIcon = [&] {
        EXPECT_EQ(testenv::Xdotool({"mousemove", "--window", std::to_string(icon), "5", "5",
                                    "click", "1"}),
                  0);
    };
    const struct {
        const char* name;
        std::function<void()> away;
        std::function<void()> back;
    } cases[] = {
        {"minimise, tray click", [&] { Minimise(quillan.Frame); }, clickIcon},
        {"close box, tray click", [&] { CloseBox(quillan.Frame); }, clickIcon},
        {"minimise, second start", [&] { Minimise(quillan.Frame); },
         [] { EXPECT_EQ(Program::SecondStart(), 0); }},
        {"close box, second start", [&] { CloseBox(quillan.Frame); },
         [] { EXPECT_EQ(Program::SecondStart(), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.away();
        EXPECT_TRUE(testenv::WaitUntil(
            [&] { return x11::StateOf(quillan.Frame) == WindowState::Withdrawn; }))
            << "hidden in the tray";
        c.back();
        quillan.ExpectBack(c.name);
    }
    EXPECT_EQ(quillan.Exit(), 0);
    EXPECT_EQ(x11::FindTrayIcon(FrameClass), 0u) << "no icon left behind";
    EXPECT_EQ(quillan.Errors().find("No Icon set"), std::string::npos) << quillan.Errors();
}

}  // namespace
