#include "platform/owl/applicat.h"
#include "platform/owl/appservices.h"
#include "platform/owl/framewin.h"
#include "platform/win32/window.h"
#include "tests/support/separate_process.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

using namespace owl;

class TQuittingApp : public TApplication {
public:
    TQuittingApp(int& argc, char** argv) : TApplication("Quillan", argc, argv) {}
    void InitMainWindow() override {
        auto frame = std::make_unique<TFrameWindow>(nullptr, "Main");
        SetMainWindow(std::move(frame));
    }
    void InitInstance() override {
        TApplication::InitInstance();
        // The frame goes away as if closed: the loop ends with 0.
        GetMainWindow()->PostMessage(win32::WM_CLOSE);
    }
};

TEST(TApplication, WithoutADisplayRunsOffscreenSaysSoOnceAndQuitsWithTheMainWindow) {
    // An application is its process's only one: what it leaves behind (Qt's
    // and the message queue's state) is no start for another.
    testenv::InSeparateProcess([] {
        unsetenv("QT_QPA_PLATFORM");
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        int argc = 1;
        char name[] = "quillan";
        char* argv[] = {name, nullptr};
        testing::internal::CaptureStderr();
        TQuittingApp app(argc, argv);
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, "Quillan: no display found; running without windows\n");
        EXPECT_TRUE(app.IsHeadless());
        EXPECT_EQ(QGuiApplication::platformName(), "offscreen");
        // Without a theme that needs glib the loop is Qt's own, and programs
        // started later get the environment as it was.
        ASSERT_NE(QCoreApplication::eventDispatcher(), nullptr);
        EXPECT_FALSE(QCoreApplication::eventDispatcher()->inherits("QEventDispatcherGlib"));
        EXPECT_EQ(std::getenv("QT_NO_GLIB"), nullptr);
        EXPECT_EQ(GetApplicationObject(), &app);
        EXPECT_EQ(app.Run(), 0);
        EXPECT_FALSE(app.GetMainWindow()->IsWindow());
    });
}

TEST(PrepareDisplay, ChoosesThePlatformFromTheEnvironment) {
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("WAYLAND_DISPLAY");
    // A remote display is Qt's to try, with the offscreen one to fall back on.
    setenv("DISPLAY", "far.example:42", 1);
    EXPECT_FALSE(PrepareDisplay("Quillan"));
    EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), "xcb;offscreen");
    // A local display whose server does not answer is no display.
    unsetenv("QT_QPA_PLATFORM");
    setenv("DISPLAY", ":4999", 1);
    EXPECT_TRUE(PrepareDisplay("Quillan"));
    EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), "offscreen");
    // A platform the user chose stays.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EXPECT_TRUE(PrepareDisplay("Quillan"));
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("DISPLAY");
    EXPECT_TRUE(PrepareDisplay("Quillan"));
    EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), "offscreen");
}

TEST(EventLoopNeedsGlib, OnlyWhereAGtkThemeIsInUse) {
    // A folder of plug-ins holding a GTK theme, for the cases that have one.
    const std::filesystem::path plugins =
        std::filesystem::temp_directory_path() / ("quillan-plugins-" + std::to_string(getpid()));
    std::filesystem::create_directories(plugins / "platformthemes");
    std::ofstream(plugins / "platformthemes" / "libqgtk3.so") << "";
    struct TCase {
        const char* Platform;
        const char* Theme;
        const char* Desktop;
        const char* Session;
        bool GtkInstalled;
        bool Glib;
    } cases[] = {
        {"offscreen", nullptr, "GNOME", nullptr, true, false},
        {"offscreen", "gtk3", nullptr, nullptr, true, false},
        {"xcb;offscreen", nullptr, "GNOME", nullptr, true, true},
        {"xcb;offscreen", nullptr, "ubuntu:GNOME", nullptr, true, true},
        {"xcb;offscreen", nullptr, "xfce", nullptr, true, true},
        {"xcb;offscreen", nullptr, nullptr, "mate", true, true},
        {"xcb;offscreen", nullptr, "GNOME", nullptr, false, false},
        {"xcb;offscreen", nullptr, "KDE", nullptr, true, false},
        {"xcb;offscreen", nullptr, "GNOMEISH", nullptr, true, false},
        {"xcb;offscreen", nullptr, nullptr, nullptr, true, false},
        {"wayland;xcb;offscreen", "gtk3", "KDE", nullptr, false, true},
        {"xcb;offscreen", "qt6ct", "GNOME", nullptr, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Platform) + " theme " + (c.Theme ? c.Theme : "-") +
                     " desktop " + (c.Desktop ? c.Desktop : "-") + " session " +
                     (c.Session ? c.Session : "-") + (c.GtkInstalled ? " gtk" : ""));
        setenv("QT_QPA_PLATFORM", c.Platform, 1);
        const std::pair<const char*, const char*> values[] = {
            {"QT_QPA_PLATFORMTHEME", c.Theme},
            {"XDG_CURRENT_DESKTOP", c.Desktop},
            {"DESKTOP_SESSION", c.Session},
            {"QT_PLUGIN_PATH", c.GtkInstalled ? plugins.c_str() : nullptr}};
        for (const auto& [name, value] : values) {
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
        EXPECT_EQ(EventLoopNeedsGlib(), c.Glib);
    }
    for (const char* name : {"QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP",
                             "DESKTOP_SESSION", "QT_PLUGIN_PATH"})
        unsetenv(name);
    std::filesystem::remove_all(plugins);
}

// An application that replaces the signal handler of one gone before it:
// the signal reaches the new handler, never the old one.
class TSignalledApp : public TApplication {
public:
    TSignalledApp(int& argc, char** argv) : TApplication("Quillan", argc, argv) {}
    std::string Reached;
    void InitMainWindow() override {
        SetMainWindow(std::make_unique<TFrameWindow>(nullptr, "Main"));
    }
    void InitInstance() override {
        TApplication::InitInstance();
        OnTerminateSignal([this] { Close("the first"); });
        OnTerminateSignal(nullptr);
        OnTerminateSignal([this] { Close("the last"); });
        // Ends the loop should the signal reach nobody.
        SetSystemTimer(5000, [this](win32::DWORD) { Close("nobody"); });
        std::raise(SIGTERM);
    }
    void Close(const char* who) {
        if (Reached.empty())
            Reached = who;
        GetMainWindow()->PostMessage(win32::WM_CLOSE);
    }
};

TEST(TApplication, ATerminateSignalReachesTheLastHandlerGiven) {
    testenv::InSeparateProcess([] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        int argc = 1;
        char name[] = "quillan";
        char* argv[] = {name, nullptr};
        TSignalledApp app(argc, argv);
        EXPECT_EQ(app.Run(), 0);
        EXPECT_EQ(app.Reached, "the last");
    });
}

}  // namespace

// The main window goes while start-up is still on the stack (a dialog's
// nested loop handles the quit): the main loop then never starts, rather
// than run on with no window.
class TClosedAtStartUpApp : public TApplication {
public:
    TClosedAtStartUpApp(int& argc, char** argv) : TApplication("Quillan", argc, argv) {}
    void InitMainWindow() override {
        SetMainWindow(std::make_unique<TFrameWindow>(nullptr, "Main"));
    }
    void InitInstance() override {
        TApplication::InitInstance();
        GetMainWindow()->Destroy(0);
        QEventLoop nested;
        QTimer::singleShot(0, &nested, [] { win32::DispatchQueuedMessages(); });
        nested.exec();
        // Had the main loop started, only this would end it.
        QTimer::singleShot(3000, [] { QCoreApplication::exit(99); });
    }
};

TEST(TApplication, AQuitHandledBeforeTheMainLoopEndsItAtOnce) {
    testenv::InSeparateProcess([] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        int argc = 1;
        char name[] = "quillan";
        char* argv[] = {name, nullptr};
        TClosedAtStartUpApp app(argc, argv);
        EXPECT_EQ(app.Run(), 0);
    });
}
