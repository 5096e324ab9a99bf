#pragma once

#include "platform/win32/types.h"

#include <memory>
#include <string>
#include <vector>

class QApplication;

namespace owl {

class TFrameWindow;

// A module: where resources come from. The program has one.
class TModule {
public:
    explicit TModule(const std::string& name = std::string()) : Name(name) {}
    virtual ~TModule() = default;
    const std::string& GetName() const { return Name; }

protected:
    std::string Name;
};

// The application: owns the Qt application and the main window and runs the
// message loop. Where no display is, it runs on Qt's offscreen platform and
// says so once on standard error. The loop ends on the quit message (posted
// when the main window is destroyed, or by PostQuitMessage).
class TApplication : public TModule {
public:
    TApplication(const std::string& name, int& argc, char** argv);
    // Uses the QApplication that already exists (tests); none is made.
    explicit TApplication(const std::string& name);
    ~TApplication() override;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // InitApplication, InitInstance, the message loop, TermInstance; returns
    // the exit code.
    virtual int Run();
    virtual void InitApplication() {}
    // Calls InitMainWindow, then creates and shows the main window.
    virtual void InitInstance();
    virtual void InitMainWindow() {}
    virtual int TermInstance(int status) { return status; }

    // The application owns its main window.
    void SetMainWindow(std::unique_ptr<TFrameWindow> window);
    TFrameWindow* GetMainWindow() const { return MainWindow.get(); }

    // Handles every message that is waiting, then returns (nested loops,
    // long work on the UI thread). Returns false when called too deep inside
    // itself, where it does nothing.
    bool PumpWaitingMessages();
    // Handles messages until at least one arrived or maxWaitMs passed; for
    // loops that wait for a result without spinning.
    void WaitForMessages(win32::DWORD maxWaitMs);

    bool IsHeadless() const;
    const std::vector<std::string>& GetArguments() const { return Arguments; }
    // How the main window is shown first (SW_SHOW...).
    int nCmdShow = 5;

private:
    int Argc = 0;
    std::unique_ptr<QApplication> OwnedApp;
    std::unique_ptr<TFrameWindow> MainWindow;
    std::vector<std::string> Arguments;
};

// The one application object, or null.
TApplication* GetApplicationObject();

// What TApplication's members of the same names do, for code that may run
// without an application object (tests of windows and actions).
bool PumpWaitingMessages();
void WaitForMessages(win32::DWORD maxWaitMs);

// Chooses the offscreen platform when there is no display and prints one line
// saying so; called before the QApplication is made. Returns true when the
// program runs without a display.
bool PrepareDisplay(const std::string& programName);

// Whether the application's event loop must be glib's: a GTK platform theme
// (on its desktops, or asked for) needs it. Read from the environment that
// PrepareDisplay left.
bool EventLoopNeedsGlib();

}  // namespace owl
