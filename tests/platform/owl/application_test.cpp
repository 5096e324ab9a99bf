#include <gtest/gtest.h>

#include <QGuiApplication>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/owl/applicat.h"
#include "platform/owl/appservices.h"
#include "platform/owl/framewin.h"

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
    EXPECT_EQ(GetApplicationObject(), &app);
    EXPECT_EQ(app.Run(), 0);
    EXPECT_FALSE(app.GetMainWindow()->IsWindow());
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
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "quillan";
    char* argv[] = {name, nullptr};
    TSignalledApp app(argc, argv);
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.Reached, "the last");
}

}  // namespace
