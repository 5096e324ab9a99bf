// The program itself on a desktop with a window manager, with and without a
// tray host, driven as a user drives it.
#include "tests/support/desktop.h"

#include "actions/ftp/group.h"
#include "actions/ftp/kinds.h"
#include "actions/local/kinds.h"
#include "actions/local/message.h"
#include "actions/local/run_program.h"
#include "actions/net/kinds.h"
#include "engine/action_type.h"
#include "engine/job.h"
#include "engine/settings.h"
#include "platform/win32/registry/registry.h"
#include "platform/win32/registry/storelock.h"
#include "tests/support/child_process.h"
#include "tests/support/test_env.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using testenv::WindowState;
namespace x11 = testenv::x11;

const std::string FrameTitle = "Quillan for Win95 v1.0d4";
const std::string FrameClass = "Merrowind Quillan";
const std::string ProgramTitle = "Quillan for Win95";  // message boxes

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

std::string Quoted(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& arg : args)
        line += " '" + arg + "'";
    return line;
}

// The X keyboard library copies a counted, unterminated name with strndup,
// which the address sanitizer's strict string checks take for an overrun:
// the programs these tests start run without those checks.
[[maybe_unused]] const bool RelaxedStringChecks = [] {
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string before = options && *options ? std::string(options) + ":" : "";
    return setenv("ASAN_OPTIONS", (before + "strict_string_checks=0").c_str(), 1) == 0;
}();

// The running program, its error output kept in a file.
class Program {
public:
    Program() : Program(std::string()) {}

    explicit Program(const std::string& args)
        : ErrorFile(testenv::TempPath("quillan.err")),
          Process("/bin/sh", {"-c", "exec '" + std::string(QUILLAN_PROGRAM) + "' " + args +
                                        " 2>'" + ErrorFile + "'"}) {
        EXPECT_TRUE(testenv::WaitUntil([this] {
            Frame = x11::FindClient(FrameTitle);
            return Frame && x11::StateOf(Frame) == WindowState::Normal;
        })) << "the main window did not come up: " << Errors();
    }

    std::string Errors() const {
        std::ifstream in(ErrorFile);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    explicit Program(const std::vector<std::string>& args) : Program(Quoted(args)) {}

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

// Stores a job of one action of this kind, set up by `configure`; false when
// the kind makes no action of that type.
template <class Kind, class Configure>
bool StoreOneActionJob(short id, const std::string& description, short kind,
                       Configure configure) {
    RegisterNetActionKinds();
    RegisterFtpActionKinds();
    RegisterLocalActionKinds();
    TJob job(id);
    job.Description.Set(description);
    auto action = CreateJobAction(kind, job.KeyPath(), 0x40);
    auto* typed = dynamic_cast<Kind*>(action.get());
    if (!typed)
        return false;
    configure(*typed);
    job.Actions.push_back(std::move(action));
    job.SaveToRegistry();
    return true;
}

// A termination signal (a logout) while start-up shows a window of its own
// ends the program within seconds, as it ends it later.
class StartUpClose : public ::testing::Test {
protected:
    // Starts the program on the store as it is; its home is a folder of its own.
    std::unique_ptr<testenv::ChildProcess> Start() {
        const std::string home = testenv::TempPath("home");
        mkdir(home.c_str(), 0700);
        return std::make_unique<testenv::ChildProcess>(
            "/bin/sh", std::vector<std::string>{"-c", "HOME='" + home + "' exec '" +
                                                          std::string(QUILLAN_PROGRAM) + "' 2>'" +
                                                          testenv::TempPath("quillan.err") + "'"});
    }

    // Signals the program once `window` shows; true when it has ended
    // within five seconds of the signal.
    static bool EndsOnSignalAt(testenv::ChildProcess& program, const std::string& window) {
        std::uint32_t shown = 0;
        EXPECT_TRUE(testenv::WaitUntil([&] {
            shown = x11::FindClient(window);
            return shown && x11::StateOf(shown) == WindowState::Normal;
        })) << "\"" << window << "\" did not come up";
        EXPECT_TRUE(program.Signal(SIGTERM));
        program.Wait(5s);
        // Reaped: the program has ended, whatever its exit code.
        return !program.Signal(0);
    }

    static std::string StoredSurvey() {
        std::string survey = AppSettings().Survey01.Get();
        ExitAppSettings();
        return survey;
    }
};

TEST_F(StartUpClose, AtTheFirstStartSurvey) {
    testenv::Desktop desktop(true);
    TAppSettings& s = AppSettings();
    s.NoSplash.Set(true);
    s.Flush();
    ExitAppSettings();
    ASSERT_EQ(StoredSurvey(), "");
    {
        auto quillan = Start();
        // The user has ticked a box when the session ends: it is no answer.
        std::uint32_t survey = 0;
        ASSERT_TRUE(testenv::WaitUntil([&] { return (survey = x11::FindClient("New-User Survey")) != 0; }));
        EXPECT_EQ(testenv::Xdotool({"windowactivate", "--sync", std::to_string(survey)}), 0);
        EXPECT_EQ(testenv::Xdotool({"key", "space"}), 0);
        EXPECT_TRUE(EndsOnSignalAt(*quillan, "New-User Survey")) << "still running 5 s after SIGTERM";
    }
    EXPECT_EQ(x11::FindTrayIcon(FrameClass), 0u) << "no icon left behind";
    // Ended as Skip Survey ends it: refused, never half an answer.
    EXPECT_EQ(StoredSurvey(), "REFUSED");
    Program again;
    EXPECT_NE(again.Frame, 0u) << "a later start shows its window";
    EXPECT_EQ(x11::FindClient("New-User Survey"), 0u);
    EXPECT_EQ(again.Exit(), 0) << again.Errors();
}

TEST_F(StartUpClose, AtTheSplashWindow) {
    testenv::Desktop desktop(false);
    TAppSettings& s = AppSettings();
    s.NoSplash.Set(false);
    s.Survey01.Set("REFUSED");
    s.Flush();
    ExitAppSettings();
    {
        auto quillan = Start();
        // The splash has no title of its own: it goes by the program's name.
        EXPECT_TRUE(EndsOnSignalAt(*quillan, FrameClass)) << "still running 5 s after SIGTERM";
    }
    EXPECT_EQ(StoredSurvey(), "REFUSED");
    PrepareStore(false);
    Program again;
    EXPECT_NE(again.Frame, 0u) << "a later start shows its window";
    EXPECT_EQ(again.Exit(), 0) << again.Errors();
}

TEST_F(StartUpClose, AtTheBoxOfAStoreInUse) {
    testenv::Desktop desktop(false);
    PrepareStore(false);
    // Another process holds the store and answers no hand-over: the
    // program says so in a box once its retries are over.
    win32::TStoreLock other;
    std::string error;
    ASSERT_TRUE(other.Acquire(win32::RegistryFile(), &error)) << error;
    auto quillan = Start();
    EXPECT_TRUE(EndsOnSignalAt(*quillan, ProgramTitle)) << "still running 5 s after SIGTERM";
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

// A loopback port nobody listens on.
int RefusedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

// The job's and its first action's last results as the store holds them.
std::pair<short, short> StoredResults(short id) {
    TJob job(id);
    job.LoadFromRegistry();
    return {job.LastRunStatus.Get(),
            job.Actions.empty() ? short(0) : job.Actions.front()->GetLastRunStatus()};
}

TEST(Desktop, AFailedRunIsStillAFailureAfterARestart) {
    testenv::Desktop desktop(false);
    const short id = 0x0123;
    ASSERT_TRUE(StoreOneActionJob<TJobAction_FTPSuper>(id, "Refused Upload", 15, [](auto& group) {
        group.Hostname = "127.0.0.1";
        group.Port = short(RefusedPort());
        group.Username = "anonymous";
    }));
    EXPECT_EQ(StoredResults(id), (std::pair<short, short>{1, 1}));
    PrepareStore(false);

    {
        Program quillan(std::vector<std::string>{"-run:Refused Upload"});
        ASSERT_NE(quillan.Frame, 0u);
        // The error box of the run is answered as a user does.
        EXPECT_TRUE(testenv::WaitUntil([&] { return x11::FindClient(ProgramTitle) != 0; }))
            << "the failure is reported";
        const std::uint32_t box = x11::FindClient(ProgramTitle);
        EXPECT_EQ(testenv::Xdotool({"windowactivate", "--sync", std::to_string(box)}), 0);
        EXPECT_EQ(testenv::Xdotool({"key", "Return"}), 0);
        EXPECT_TRUE(testenv::WaitUntil([&] { return StoredResults(id).first == 2; }))
            << "the failed run reaches the store";
        EXPECT_EQ(quillan.Exit(), 0) << quillan.Errors();
    }
    EXPECT_EQ(StoredResults(id), (std::pair<short, short>{2, 2}));
    {
        Program again;
        ASSERT_NE(again.Frame, 0u);
        EXPECT_EQ(again.Exit(), 0) << again.Errors();
    }
    EXPECT_EQ(StoredResults(id), (std::pair<short, short>{2, 2}))
        << "a start and an orderly close keep the last result";
}

// How wide the window manager's title bar must be to show this caption
// whole: the text in openbox's title font (sans 8 pt bold, 96 dots to the
// inch) beside the window icon and the three buttons of its title layout.
int TitleBarWidthFor(const std::string& caption) {
    static char name[] = "measure";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    const std::string platform = std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int width = 0;
    {
        QGuiApplication app(argc, argv);
        QFont font("Sans");
        font.setPixelSize(11);
        font.setBold(true);
        width = QFontMetrics(font).horizontalAdvance(QString::fromStdString(caption));
    }
    setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    const int buttons = 4 * 20;
    return width + buttons;
}

TEST(Desktop, AShortPopUpShowsItsCaptionWhole) {
    testenv::Desktop desktop(false);
    ASSERT_TRUE(StoreOneActionJob<TMessageAction>(0x0125, "Short Note", 25,
                                                  [](auto& popup) { popup.Message = "Hi"; }));
    PrepareStore(false);
    Program quillan(std::vector<std::string>{"-run:Short Note"});
    ASSERT_NE(quillan.Frame, 0u);
    std::uint32_t box = 0;
    ASSERT_TRUE(testenv::WaitUntil([&] {
        box = x11::FindClient(ProgramTitle);
        return box && x11::StateOf(box) == WindowState::Normal;
    })) << "the pop-up comes up";
    EXPECT_GE(x11::WidthOf(box), TitleBarWidthFor(ProgramTitle))
        << "the title bar has room for \"" << ProgramTitle << "\"";
    EXPECT_EQ(testenv::Xdotool({"windowactivate", "--sync", std::to_string(box)}), 0);
    EXPECT_EQ(testenv::Xdotool({"key", "Return"}), 0);
    EXPECT_TRUE(testenv::WaitUntil([&] { return x11::FindClient(ProgramTitle) == 0; }));
    EXPECT_EQ(quillan.Exit(), 0) << quillan.Errors();
}

// A window's pixels as a picture of the screen shows them, row by row.
std::vector<std::string> PixelsOf(std::uint32_t window) {
    const std::string picture = testenv::TempPath("screen.txt");
    // Bounded: a window that is gone can leave import waiting on the server.
    const std::string command = "timeout 20 import -window " + std::to_string(window) +
                                " -depth 8 txt:'" + picture + "' 2>/dev/null";
    std::vector<std::string> pixels;
    if (std::system(command.c_str()) != 0)
        return pixels;
    std::ifstream in(picture);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t hash = line.find('#');
        if (hash != std::string::npos)
            pixels.push_back(line.substr(hash, 7));
    }
    return pixels;
}

std::set<std::string> ColoursOf(std::uint32_t window) {
    const std::vector<std::string> pixels = PixelsOf(window);
    return {pixels.begin(), pixels.end()};
}

TEST(Desktop, TheClockShowsTheTimeGoingOn) {
    testenv::Desktop desktop(false);
    PrepareStore(false);
    Program quillan;
    ASSERT_NE(quillan.Frame, 0u);
    // Nothing else in an idle window changes: a clock drawn in its own
    // background colour, or not drawn at all, leaves the picture as it is.
    const std::vector<std::string> before = PixelsOf(quillan.Frame);
    ASSERT_FALSE(before.empty());
    // A hang guard far above the one second the seconds take to change.
    EXPECT_TRUE(testenv::WaitUntil([&] { return PixelsOf(quillan.Frame) != before; }, 30s))
        << "the seconds of the clock do not change on the screen";
    EXPECT_EQ(quillan.Exit(), 0) << quillan.Errors();
}

TEST(Desktop, RunProgramStatusComesUpInFrontAndPainted) {
    testenv::Desktop desktop(false);
    // A program that says it runs, then waits long.
    const std::string pidFile = testenv::TempPath("sleeper.pid");
    const std::string sleeper = testenv::TempPath("sleeper");
    {
        std::ofstream script(sleeper);
        script << "#!/bin/sh\necho $$ > '" << pidFile << ".new'\nmv '" << pidFile << ".new' '"
               << pidFile << "'\nexec sleep 30\n";
    }
    ASSERT_EQ(chmod(sleeper.c_str(), 0700), 0);
    const short id = 0x0124;
    ASSERT_TRUE(StoreOneActionJob<TJobAction_RunProgram>(id, "Wait A Little", 10, [&](auto& run) {
        run.SetProgram(sleeper);
        run.SetWait(true);
    }));
    PrepareStore(false);
    Program quillan;
    ASSERT_NE(quillan.Frame, 0u);
    EXPECT_EQ(Program::SecondStart({"-run:Wait A Little"}), 0);
    std::uint32_t status = 0;
    ASSERT_TRUE(testenv::WaitUntil([&] {
        status = x11::FindClient("Run Program Status");
        return status && x11::StateOf(status) == WindowState::Normal;
    }));
    EXPECT_TRUE(testenv::WaitUntil([&] {
        auto stacking = x11::Stacking();
        return !stacking.empty() && stacking.back() == status && x11::ActiveWindow() == status;
    })) << "above the main window and active";
    // Painted: the status line's text and the button, not one flat colour.
    EXPECT_TRUE(testenv::WaitUntil([&] { return ColoursOf(status).size() > 4; }))
        << ColoursOf(status).size() << " colours";
    pid_t program = 0;
    ASSERT_TRUE(testenv::WaitUntil([&] { return bool(std::ifstream(pidFile) >> program); }))
        << "the program was started";
    // Cancel stops the wait, not the program.
    EXPECT_EQ(testenv::Xdotool({"key", "Escape"}), 0);
    EXPECT_TRUE(testenv::WaitUntil([&] { return x11::FindClient("Run Program Status") == 0; }));
    EXPECT_TRUE(testenv::WaitUntil([&] { return StoredResults(id).first != 1; }))
        << "the cancelled run has ended";
    EXPECT_EQ(kill(program, 0), 0) << "the program still runs";
    EXPECT_EQ(quillan.Exit(), 0) << quillan.Errors();
    kill(program, SIGKILL);
}

}  // namespace
