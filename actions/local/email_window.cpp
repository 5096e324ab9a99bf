/*
 * Drives an outside e-mail program through its windows. A timer ticks, and every TicksPerStep
 * ticks RunState advances Start, ComingUp, Ready, an optional Sending, Receiving and Closing. Each
 * step finds the program's windows by class and title, posts menu commands and clicks buttons.
 * Which windows and commands are used depends on Mailer, chosen from the action's Version in the
 * constructor. A pending wait (for a dialog or a pause) runs on every tick and holds the steps
 * until it resolves or times out. Free helpers read window text, parse mail counts, and start the
 * program on its own.
 */
#include "actions/local/email_window.h"

#include "actions/frame/action_frame.h"
#include "actions/local/email.h"
#include "actions/local/email_programs.h"
#include "engine/error_text.h"
#include "engine/report.h"
#include "engine/settings.h"
#include "platform/win32/process/process.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>

TActiveWindows TJASndRcvEmailActionWnd::Active;

namespace {

constexpr const char* SourceModule = "jaedread";

using win32::XHWND;

constexpr const char* Dialog = win32::DialogClassName;

// Searches that walk a program's windows stop after this many, so a
// program with endless windows cannot hold the step.
constexpr int WindowWalkLimit = 256;

XHWND Find(const char* className, const char* title) {
    return win32::FindWindow(className, title);
}

XHWND Child(XHWND parent, const char* className, const char* title) {
    return parent ? win32::FindWindowEx(parent, XHWND{}, className, title) : XHWND{};
}

void PostCommand(XHWND window, unsigned id) {
    win32::PostMessage(window, win32::WM_COMMAND, id, 0);
}

void Click(XHWND window, int id) {
    win32::SendMessage(win32::GetDlgItem(window, id), win32::BM_CLICK, 0, 0);
}

bool Minimized() {
    return AppSettings().IsMinimum.Get();
}

}  // namespace

std::string ReadWindowText(XHWND window) {
    // The buffer holds TextLimit bytes, so at most TextLimit-1 characters come back.
    char buffer[TJASndRcvEmailActionWnd::TextLimit] = {};
    const auto length = win32::SendMessage(window, win32::WM_GETTEXT, sizeof buffer,
                                           reinterpret_cast<win32::LPARAM>(buffer));
    // A program may claim more than it wrote: the text ends at the bound and
    // at its first NUL whatever the answer said.
    const auto bounded = std::clamp<win32::LRESULT>(length, 0, sizeof buffer - 1);
    const std::string_view text(buffer, static_cast<std::size_t>(bounded));
    return std::string(text.substr(0, text.find('\0')));
}

long ParseMailCount(std::string_view text) {
    // Leading spaces and tabs are skipped, then a decimal prefix is parsed: "  3 new" gives 3.
    // Blank text, "none" or an out-of-range number gives 0.
    const std::size_t at = text.find_first_not_of(" \t");
    if (at == std::string_view::npos)
        return 0;
    long value = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    (void)end;
    return error == std::errc() ? value : 0;
}

XHWND FindEmailMainWindow(short version) {
    const TEmailProgram* program = EmailProgramOf(version);
    // An unknown version or a row with no MainTitle gives a null handle, so such programs never
    // count as running.
    if (!program || !program->MainTitle)
        return {};
    return Find(program->MainClass, program->MainTitle);
}

std::string EmailStartingDirectory(const std::string& path) {
    const auto slash = path.rfind('/');
    // The folder keeps its trailing slash: "C:/mail/eudora.exe" gives "C:/mail/". A path with no
    // slash gives an empty string, which is passed on as no folder.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string EmailCommandLine(const std::string& path, const std::string& parameters) {
    // The path is quoted so that spaces survive: "C:/Mail/p.exe" with "-x" gives
    // "\"C:/Mail/p.exe\" -x". Empty parameters leave a trailing space.
    return "\"" + path + "\" " + parameters;
}

bool StartEmailProgram(const std::string& path, const std::string& parameters, int showCommand,
                       std::string& errorText) {
    const std::string commandLine = EmailCommandLine(path, parameters);
    const std::string folder = EmailStartingDirectory(path);
    win32::STARTUPINFO startup;
    startup.dwFlags = win32::STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<win32::WORD>(showCommand);
    win32::PROCESS_INFORMATION info;
    if (!win32::CreateProcess(nullptr, commandLine.c_str(), false, 0,
                              folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        // The failure text names the command line and adds the system's error text.
        errorText = WithCause("Unable to execute " + commandLine,
                              GetErrorText(static_cast<std::int32_t>(win32::GetLastError())));
        return false;
    }
    // Nobody waits for the program: it is reaped when it ends.
    win32::CloseHandle(info.hProcess);
    win32::CloseHandle(info.hThread);
    return true;
}

void LaunchEmailProgram(TJobAction_SndRcvEmail& action) {
    std::string error;
    // This launch always shows the program, whatever the minimize setting.
    if (StartEmailProgram(action.GetPath(), action.GetParameters(), win32::SW_SHOWDEFAULT,
                          error)) {
        std::lock_guard guard(action.Lock);
        // A successful launch clears the new-mail mark.
        action.NewMail = 0;
        return;
    }
    action.SetStatus(SourceModule, 87, error, 1);
    SetStatusText(error);
}

TJASndRcvEmailActionWnd::TJASndRcvEmailActionWnd(owl::TWindow* parent,
                                                 TJobAction_SndRcvEmail& action)
    : TActionWnd(parent, action, Active, "Send/Receive Email Status"), Email(action) {
    // Version 1 or 2 selects Eudora; the rows with no driver, including 4 to 11, become Unknown,
    // which ComingUp reports once its limit runs out.
    State = StateStart;
    {
        std::lock_guard guard(action.Lock);
        Version = action.Version;
        LeaveOpen = action.LeaveOpen != 0;
        RunIfOpen = action.RunIfOpen != 0;
    }
    switch (Version) {
        case 1:
        case 2:
            Mailer = TMailer::Eudora;
            break;
        case 3:
            Mailer = TMailer::Pegasus242;
            break;
        case 12:
            Mailer = TMailer::WinCIM;
            break;
        case 13:
            Mailer = TMailer::Netscape;
            break;
        case 14:
            Mailer = TMailer::Juno;
            break;
        case 15:
            Mailer = TMailer::Pegasus25;
            break;
        default:
            Mailer = TMailer::Unknown;
            break;
    }
    OnCommand(win32::IDCANCEL, [this] { CmCancel(); });
}

TJASndRcvEmailActionWnd::~TJASndRcvEmailActionWnd() {
    // The window is destroyed here if it still exists.
    if (IsWindow())
        Destroy(0);
}

void TJASndRcvEmailActionWnd::SetupWindow() {
    TActionWnd::SetupWindow();
    // All the work runs from this timer; nothing advances until it fires.
    StartTimer(DriverTimer, TickMs);
}

void TJASndRcvEmailActionWnd::CleanupWindow() {
    KillTimer(DriverTimer);
    TActionWnd::CleanupWindow();
}

void TJASndRcvEmailActionWnd::EvTimer(win32::UINT timerId) {
    if (timerId != DriverTimer) {
        TActionWnd::EvTimer(timerId);
        return;
    }
    // The timer is stopped during a step and restarted only if the window still runs, so ticks
    // cannot pile up and a step that closes the window leaves no timer behind.
    KillTimer(DriverTimer);
    if (!IsRunning())
        return;
    // Eudora's progress box would show even though Quillan runs hidden.
    if (Minimized() && Mailer == TMailer::Eudora) {
        if (XHWND progress = Find(Dialog, "Progress"))
            win32::ShowWindow(progress, win32::SW_HIDE);
    }
    // A pending wait takes every tick, and the state steps run only after TicksPerStep quiet
    // ticks.
    if (Waiting) {
        RunWait();
    } else if (++Ticks >= TicksPerStep) {
        Ticks = 0;
        RunState();
    }
    if (IsRunning())
        StartTimer(DriverTimer, TickMs);
}

// Waits run on every tick and stop the state steps meanwhile, so that the
// user interface and Stop stay live and nothing waits without end.
void TJASndRcvEmailActionWnd::RunWait() {
    TWait& wait = *Waiting;
    // A dialog wait ends when its dialog appears; when TicksLeft runs out first, the run fails as
    // an internal error.
    if (wait.DialogTitle) {
        if (XHWND dialog = Find(Dialog, wait.DialogTitle)) {
            // Then is moved out before the reset, because the reset destroys the TWait that holds
            // it; clearing first also lets the callback set a new wait.
            auto then = std::move(wait.Then);
            Waiting.reset();
            then(dialog);
            return;
        }
        if (--wait.TicksLeft <= 0) {
            Waiting.reset();
            InternalError();
        }
        return;
    }
    // A pause always calls its callback when the count runs out, with a null handle.
    if (--wait.TicksLeft <= 0) {
        auto then = std::move(wait.Then);
        Waiting.reset();
        then(XHWND{});
    }
}

void TJASndRcvEmailActionWnd::WaitForDialog(const char* title,
                                            std::function<void(XHWND)> then) {
    // This replaces any pending wait.
    Waiting = TWait{title, WaitLimitTicks, std::move(then)};
}

void TJASndRcvEmailActionWnd::Pause(std::function<void()> then) {
    // The pause ignores the handle it is given and just runs the callback.
    Waiting = TWait{nullptr, PauseTicks, [then = std::move(then)](XHWND) { then(); }};
}

void TJASndRcvEmailActionWnd::RunState() {
    switch (State) {
        case StateStart:
            Start();
            break;
        case StateComingUp:
            ComingUp();
            break;
        case StateReady:
            Ready();
            break;
        case StateSending:
            Sending();
            break;
        case StateReceiving:
            Receiving();
            break;
        case StateClosing:
            Closing();
            break;
        default:
            break;
    }
}

XHWND TJASndRcvEmailActionWnd::MainWindow() const {
    return FindEmailMainWindow(Version);
}

XHWND TJASndRcvEmailActionWnd::MailWindow() const {
    // Netscape's mail lives in a window of its own, found by title; every other program uses its
    // main window.
    return Mailer == TMailer::Netscape ? Find(nullptr, "Netscape Mail - ") : MainWindow();
}

void TJASndRcvEmailActionWnd::InternalError() {
    Report("Internal error...");
    CloseWindow(2);
}

bool TJASndRcvEmailActionWnd::EudoraSplashShowing() {
    XHWND dialog;
    // Both walks are capped by WindowWalkLimit. The outer walk visits top-level dialogs with an
    // empty title; the inner one visits their Static labels, looking for one containing
    // "QUALCOMM".
    for (int d = 0; d < WindowWalkLimit; ++d) {
        dialog = win32::FindWindowEx(XHWND{}, dialog, Dialog, "");
        if (!dialog)
            return false;
        XHWND label;
        for (int c = 0; c < WindowWalkLimit; ++c) {
            label = win32::FindWindowEx(dialog, label, "Static", nullptr);
            if (!label)
                break;
            if (ReadWindowText(label).find("QUALCOMM") != std::string::npos)
                return true;
        }
    }
    return false;
}

void TJASndRcvEmailActionWnd::Start() {
    // An already-running program fails the run unless RunIfOpen is set.
    if (MainWindow() && !RunIfOpen) {
        Email.SetStatus(SourceModule, 238, "Email Program is already running", 1);
        Report("Email program is already running...");
        CloseWindow(2);
        return;
    }
    Report("Executing Email Program...");
    std::string error;
    if (!StartEmailProgram(Email.GetPath(), Email.GetParameters(),
                           Minimized() ? win32::SW_HIDE : win32::SW_SHOWDEFAULT, error)) {
        Email.SetStatus(SourceModule, 272, error, 1);
        Report(error);
        CloseWindow(2);
        return;
    }
    State = StateComingUp;
}

void TJASndRcvEmailActionWnd::ComingUp() {
    bool up = false;
    switch (Mailer) {
        case TMailer::Eudora:
            // Eudora counts as up when its About box is absent and its splash dialog is showing.
            up = !Find(Dialog, "About Eudora") && EudoraSplashShowing();
            break;
        case TMailer::Pegasus242:
        case TMailer::Pegasus25:
        case TMailer::WinCIM:
            up = bool(MainWindow());
            break;
        case TMailer::Netscape:
            up = Find(nullptr, "Netscape Mail - ") || Find(nullptr, "Netscape News - ") ||
                 Find(nullptr, "Netscape - ");
            break;
        case TMailer::Juno:
            // Juno's welcome box is clicked away on each step until the new-mail question appears.
            if (XHWND welcome = Find(nullptr, "Welcome to Juno"))
                Click(welcome, 1);
            up = bool(Find(nullptr, "Check For New Mail?"));
            break;
        case TMailer::Unknown:
            break;
    }
    if (!up) {
        // ComingUpSteps counts the failed checks; the run fails only when it reaches
        // ComingUpLimitSteps.
        if (++ComingUpSteps < ComingUpLimitSteps)
            return;
        // Without a table nothing can be driven; either way the program is
        // left running, as Cancel leaves it.
        const std::string text = Mailer == TMailer::Unknown
                                     ? "No driver for this email program: it was started but "
                                       "cannot be driven"
                                     : "Email program did not come up within 30 seconds";
        Email.SetStatus(SourceModule, 322, text, 1);
        Report(text + "...");
        CloseWindow(2);
        return;
    }
    Report("Waiting For Email Program Initialization...");
    State = StateReady;
    // StartTime is where Pegasus 2.5x's settling delay counts from.
    StartTime = bcl::TTime();
}

void TJASndRcvEmailActionWnd::Ready() {
    XHWND ready;
    switch (Mailer) {
        case TMailer::Eudora:
            if (EudoraSplashShowing()) {
                Report("Waiting For Email Program Initialization...");
                return;
            }
            ready = MainWindow();
            break;
        case TMailer::Pegasus242:
            ready = MainWindow();
            break;
        case TMailer::Pegasus25:
            // It takes its time to settle after its window shows.
            if (const auto now = bcl::TTime().Seconds();
                now < StartTime.Seconds() || now - StartTime.Seconds() < 10)
                return;
            ready = MainWindow();
            break;
        case TMailer::WinCIM: {
            // WinCIM: while its start-up window shows, nothing happens. A Connect dialog is
            // dismissed with button 2 and the run goes on; without one, command 19 is posted and
            // the check repeats on the next step.
            if (Find(Dialog, "") && Find("Static", "cim"))
                return;  // its start-up window
            XHWND main = MainWindow();
            if (!main)
                return;
            if (XHWND connect = Find(Dialog, "Connect to CompuServe")) {
                Click(connect, 2);
                ready = main;
            } else {
                PostCommand(main, 19);
            }
            break;
        }
        case TMailer::Netscape: {
            ready = Find(nullptr, "Netscape Mail - ");
            // Without Netscape's mail window, commands are posted to its news or browser window,
            // and the next step looks again.
            if (ready)
                break;
            XHWND other = Find(nullptr, "Netscape News - ");
            if (!other) {
                other = Find(nullptr, "Netscape - ");
                if (other)
                    PostCommand(other, 32795);
            }
            if (other)
                PostCommand(other, 34003);
            break;
        }
        case TMailer::Juno:
            ready = Find(nullptr, "Check For New Mail?");
            if (ready)
                Click(ready, 1084);
            break;
        case TMailer::Unknown:
            break;
    }
    // Without a ready window the state stays as it is, and the same check repeats on the next
    // step.
    if (!ready)
        return;
    Report("Receiving New Mail...");
    State = StateReceiving;
    // Every program is first set to Receiving. Pegasus 2.5x and Netscape switch to Sending because
    // they send queued mail first; WinCIM waits for its send-and-receive dialog, ticks box 105,
    // clicks OK and then switches to Sending; Juno was already clicked above.
    switch (Mailer) {
        case TMailer::Eudora:
            PostCommand(ready, 32772);
            break;
        case TMailer::Pegasus242:
            PostCommand(ready, 189);
            break;
        case TMailer::Pegasus25:
            Report("Sending Queued Mail...");
            State = StateSending;
            PostCommand(ready, 212);
            break;
        case TMailer::Netscape:
            Report("Sending Queued Mail...");
            State = StateSending;
            PostCommand(ready, 34007);
            PostCommand(ready, 34008);
            break;
        case TMailer::WinCIM:
            PostCommand(ready, 83);
            WaitForDialog("Send and Receive All Mail", [this](XHWND dialog) {
                win32::SendMessage(win32::GetDlgItem(dialog, 105), win32::BM_SETCHECK, 1, 0);
                Click(dialog, 1);
                State = StateSending;
            });
            break;
        case TMailer::Juno:
        case TMailer::Unknown:
            break;
    }
}

void TJASndRcvEmailActionWnd::Sending() {
    switch (Mailer) {
        case TMailer::Pegasus25: {
            bool over = false;
            XHWND main = MainWindow();
            // Sending is over for Pegasus 2.5x when the "No queued mail!" notice shows with an OK
            // button (which is clicked), or when the status bar shows the SMTP connection closing.
            if (XHWND notice = Find("bordlg", "No queued mail!")) {
                if (Child(notice, "Button", "OK")) {
                    Click(notice, 1);
                    over = true;
                }
            } else {
                over = bool(Child(Child(main, "bordlg_stb", nullptr), "Static",
                                  "SMTP: Closing connection..."));
            }
            if (over && main) {
                Report("Receiving New Mail...");
                State = StateReceiving;
                PostCommand(main, 211);
            }
            break;
        }
        case TMailer::Netscape: {
            // A pending Netscape prompt is dismissed first; a missing mail window ends the run as
            // an internal error.
            if (XHWND prompt = Find(nullptr, "Netscape User Prompt"))
                Click(prompt, 2);
            XHWND mail = Find(nullptr, "Netscape Mail - ");
            if (!mail) {
                InternalError();
                return;
            }
            Report("Receiving New Mail...");
            State = StateReceiving;
            PostCommand(mail, 34100);
            PostCommand(mail, 34008);
            break;
        }
        case TMailer::WinCIM: {
            XHWND connected =
                Child(Child(MainWindow(), "RibbonClass", nullptr), "Static", "Connected");
            // WinCIM moves on once its "Connected" label is visible in the ribbon.
            if (connected && win32::IsWindowVisible(connected))
                State = StateReceiving;
            break;
        }
        default:
            break;
    }
}

void TJASndRcvEmailActionWnd::Receiving() {
    // NewMail is set under the action's Lock.
    auto setNewMail = [this](bool newMail) {
        std::lock_guard guard(Email.Lock);
        Email.NewMail = newMail ? 1 : 0;
    };
    switch (Mailer) {
        case TMailer::Eudora:
            // Only "New Mail!" sets the mark; "No New Mail" is dismissed but leaves NewMail as it
            // was.
            if (XHWND notice = Find(Dialog, "New Mail!")) {
                Click(notice, 1);
                setNewMail(true);
            } else if (XHWND none = Find(Dialog, "No New Mail")) {
                Click(none, 1);
            } else {
                return;
            }
            break;
        case TMailer::Pegasus242:
        case TMailer::Pegasus25: {
            XHWND bar = Child(MainWindow(), Mailer == TMailer::Pegasus242 ? "bordlg" : "bordlg_stb",
                              nullptr);
            XHWND busy = bar ? win32::GetDlgItem(bar, 53) : XHWND{};
            // Pegasus is done when control 53 exists and is hidden; NewMail is then set from
            // whether the count in control 52 is above 0.
            if (!busy || win32::IsWindowVisible(busy))
                return;
            setNewMail(ParseMailCount(ReadWindowText(win32::GetDlgItem(bar, 52))) > 0);
            break;
        }
        case TMailer::Netscape:
            // Netscape is treated as done once a prompt or its message box is dismissed; NewMail
            // is not touched.
            if (XHWND prompt = Find(nullptr, "Netscape User Prompt")) {
                Click(prompt, 2);
            } else if (XHWND box = Find(Dialog, "Netscape")) {
                Click(box, 2);
            } else {
                return;
            }
            break;
        case TMailer::WinCIM: {
            XHWND main = MainWindow();
            XHWND ribbon = Child(main, "RibbonClass", nullptr);
            XHWND connected = Child(ribbon, "Static", "Connected");
            XHWND cancel = Child(ribbon, "Button", "Cancel");
            XHWND mdi = Child(main, "MDIClient", nullptr);
            // WinCIM waits until the ribbon's Connected label and Cancel button both exist and
            // both are hidden.
            if (!connected || !cancel || !mdi || win32::IsWindowVisible(connected) ||
                win32::IsWindowVisible(cancel))
                return;
            // The in-basket shows a moment after the connection ends.
            Pause([this, setNewMail] {
                setNewMail(bool(Child(Child(MainWindow(), "MDIClient", nullptr), "InBasket",
                                      "In-Basket")));
                ReceivingOver();
            });
            return;
        }
        case TMailer::Juno:
            // Juno is done once its connection status box is clicked and a pause has passed;
            // NewMail is not touched.
            if (XHWND status = Find(nullptr, "Connection Status")) {
                Click(status, 1);
                Pause([this] { ReceivingOver(); });
            }
            return;
        case TMailer::Unknown:
            return;
    }
    // Only Eudora, Pegasus and Netscape reach here directly; the other programs finish through a
    // pause or keep waiting.
    ReceivingOver();
}

void TJASndRcvEmailActionWnd::ReceivingOver() {
    XHWND main = MailWindow();
    // Losing the mail window at this point ends the run as an internal error.
    if (!main) {
        InternalError();
        return;
    }
    // With LeaveOpen set, the main window is shown (it may have started hidden) and the run ends
    // with 1.
    if (LeaveOpen) {
        Report("Done...");
        State = StateDone;
        if (XHWND shown = MainWindow())
            win32::ShowWindow(shown, win32::SW_SHOW);
        Report("Successful...");
        CloseWindow(1);
        return;
    }
    Report("Closing Email Program...");
    State = StateClosing;
    // Netscape and Juno ask to confirm exit, so a wait then clicks their confirm button.
    switch (Mailer) {
        case TMailer::Eudora:
            PostCommand(main, 57665);
            break;
        case TMailer::Pegasus242:
        case TMailer::Pegasus25:
            PostCommand(main, 111);
            break;
        case TMailer::Netscape:
            PostCommand(main, 57665);
            WaitForDialog("Netscape Exit Confirmation", [](XHWND dialog) { Click(dialog, 6); });
            break;
        case TMailer::WinCIM:
            PostCommand(main, 18);
            break;
        case TMailer::Juno:
            PostCommand(main, 32769);
            WaitForDialog("Confirm Exit", [](XHWND dialog) { Click(dialog, 1084); });
            break;
        case TMailer::Unknown:
            break;
    }
}

void TJASndRcvEmailActionWnd::Closing() {
    // Closing ends only when the mail window is gone; this step has no limit of its own.
    if (MailWindow())
        return;
    Report("Done...");
    State = StateDone;
    Report("Successful...");
    CloseWindow(1);
}

void TJASndRcvEmailActionWnd::CmCancel() {
    // Cancel does nothing once the run has ended.
    if (!IsRunning())
        return;
    // A program started hidden would stay out of the user's reach.
    if (Minimized()) {
        // These are the table rows that have a MainTitle, so each program whose window can be
        // found is shown again.
        for (short version : {1, 2, 3, 12, 13, 14, 15}) {
            if (XHWND main = FindEmailMainWindow(version))
                win32::ShowWindow(main, win32::SW_SHOW);
        }
    }
    // The pending wait is dropped so its callback cannot run after the cancel.
    Waiting.reset();
    Report("User Cancelled...");
    CloseWindow(2);
}

void TJobAction_SndRcvEmail::LaunchProgram() {
    LaunchEmailProgram(*this);
}

int TJobAction_SndRcvEmail::Execute(owl::TWindow* parent) {
    // The status window receives the action twice: once as the job and once as the e-mail action
    // it drives.
    return ExecuteInActionWnd<TJASndRcvEmailActionWnd>(*this, UsageSndRcvEmail, parent, *this);
}

void TJobAction_SndRcvEmail::Cancel() {
    // Only the topmost open e-mail status window is cancelled.
    TJASndRcvEmailActionWnd::Active.CancelTop();
}
