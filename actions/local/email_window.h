#pragma once

#include "actions/frame/action_window.h"
#include "platform/bcl/time.h"
#include "platform/win32/xwindow/xwindow.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class TJobAction_SndRcvEmail;

// A window's text as WM_GETTEXT gives it, read into a buffer of
// TJASndRcvEmailActionWnd::TextLimit bytes: at most TextLimit - 1 bytes, up
// to the first NUL, whatever length the program answers.
std::string ReadWindowText(win32::XHWND window);
// A count as a program shows it: leading blanks and tabs, then a decimal
// number; anything else, or a number too large for a long, reads as 0.
long ParseMailCount(std::string_view text);

// The program's main window as its row names it (none for unknown rows).
win32::XHWND FindEmailMainWindow(short version);

// The folder of the path with its trailing separator; empty for a bare name.
std::string EmailStartingDirectory(const std::string& path);
// The path in double quotes, a blank and the parameters.
std::string EmailCommandLine(const std::string& path, const std::string& parameters);
// Starts the program (in its own folder, or in ours for a bare name) and
// lets it run on by itself; it is reaped when it ends. On failure the error
// text is "Unable to execute <command line> (<reason>)".
bool StartEmailProgram(const std::string& path, const std::string& parameters, int showCommand,
                       std::string& errorText);

// Opens the action's e-mail program for the user; NewMail is cleared when
// it starts, a failure is reported.
void LaunchEmailProgram(TJobAction_SndRcvEmail& action);

// The status window of one send and receive: its timer drives the e-mail
// program through its windows (start, come up, ready, send, receive, close).
class TJASndRcvEmailActionWnd : public TActionWnd {
public:
    enum : short {
        StateStart = 1,
        StateComingUp = 2,
        StateReady = 3,
        StateReceiving = 4,
        StateSending = 5,
        StateClosing = 6,
        StateDone = 7,
    };
    static constexpr win32::UINT_PTR DriverTimer = 1;
    static constexpr win32::UINT TickMs = 100;
    // The state steps run once every so many ticks.
    static constexpr int TicksPerStep = 10;
    // Waits for a program's dialog give up after 30 s; pauses last 2 s.
    static constexpr int WaitLimitTicks = 300;
    static constexpr int PauseTicks = 20;
    // A program that has not come up after as long is given up on.
    static constexpr int ComingUpLimitSteps = WaitLimitTicks / TicksPerStep;
    // Window texts are read up to this many bytes.
    static constexpr int TextLimit = 512;

    TJASndRcvEmailActionWnd(owl::TWindow* parent, TJobAction_SndRcvEmail& action);
    ~TJASndRcvEmailActionWnd() override;

    void SetupWindow() override;
    void CleanupWindow() override;
    void EvTimer(win32::UINT timerId) override;
    // Shows a hidden program again, "User Cancelled...", result 2; the
    // program is left running.
    void CmCancel() override;

    // The live windows of the kind, innermost last.
    static TActiveWindows Active;

private:
    enum class TMailer { Unknown, Eudora, Pegasus242, Pegasus25, WinCIM, Netscape, Juno };

    // A wait inside a step: a pause, or a dialog the program is to show.
    struct TWait {
        const char* DialogTitle;  // null: a pause
        int TicksLeft;
        std::function<void(win32::XHWND)> Then;
    };

    void RunWait();
    void WaitForDialog(const char* title, std::function<void(win32::XHWND)> then);
    void Pause(std::function<void()> then);

    void RunState();
    void Start();
    void ComingUp();
    void Ready();
    void Sending();
    void Receiving();
    void ReceivingOver();
    void Closing();

    void Report(const std::string& text) { Step(text); }
    void InternalError();
    win32::XHWND MainWindow() const;
    // Netscape's windows are told apart by their titles.
    win32::XHWND MailWindow() const;
    // The untitled dialog with QUALCOMM's name that Eudora shows while it starts.
    static bool EudoraSplashShowing();

    TJobAction_SndRcvEmail& Email;
    short Version;
    TMailer Mailer;
    bool LeaveOpen;
    bool RunIfOpen;
    short Ticks = 0;
    int ComingUpSteps = 0;
    bcl::TTime StartTime;
    std::optional<TWait> Waiting;
};
