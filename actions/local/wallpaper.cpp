/*
 * Downloads a picture over HTTP in small timer-driven steps, saves it in the Windows directory,
 * converts it to a bitmap and asks the main window to set the wallpaper. SetupWindow sets State to
 * 1 and arms the step timer, and each tick runs one step of the current state. Report and
 * ReportPercent may pump messages and return whether the run goes on, so a step stops as soon as a
 * pumped Cancel has ended it. Fail and CmCancel move State to the closing state and close the
 * window with 2.
 */
#include "actions/local/wallpaper.h"

#include "actions/local/extdib.h"
#include "engine/action.h"
#include "engine/mainlink.h"
#include "engine/report.h"
#include "platform/owl/applicat.h"
#include "platform/picture/picture.h"
#include "platform/win32/window.h"
#include "platform/win32/windir.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// Shared by every window here; the constructor copies it into StallMs, so a change through
// SetStallTimeOut reaches only windows created afterwards.
std::atomic<int> stallTimeOutMs{TWallpaperActionWnd::DefaultStallMs};

// What one tick reads at most before the rest of the program gets its turn.
constexpr std::uint32_t TickBytes = 4u * 1024 * 1024;
// The header and body loops both stop after this much time, so a fast stream still returns control
// about every 20 ms.
constexpr auto TickTime = std::chrono::milliseconds(20);

// One buffer for all windows: each block is written out before ReadBody returns, so nothing in it
// has to last between ticks.
char Block[64 * 1024];

// Step texts are short; addresses in them are cut at the buffer's end.
template <class... Args>
std::string Text(const char* format, Args... args) {
    char buffer[3072];
    // snprintf cuts the text to 3071 characters and always ends it with a null.
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

constexpr const char* StalledText = "Server stopped sending data...";
constexpr const char* TooLargeText = "Download too large...";

// Host names under ".invalid" never resolve; they are not even looked up,
// so a run with such a host fails without a query leaving the machine.
bool IsInvalidHost(const std::string& host) {
    // The port is cut off and trailing dots are dropped: 'maps.invalid.:80' becomes 'maps.invalid'
    // and matches.
    std::string name = host.substr(0, host.find(':'));
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    constexpr std::string_view suffix = ".invalid";
    return name == "invalid" ||
           (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
}

}  // namespace

// Reads the number after the first colon, skipping blanks and tabs. It returns 0, which callers
// take as an unknown length, for a null line, a missing colon or no leading digit. Example:
// 'Content-Length: 5000' gives 5000, and 'Content-Length: 99999999999' is clamped to 4294967295.
std::uint32_t ContentLengthOf(const char* headerLine) {
    if (headerLine == nullptr)
        return 0;
    const char* colon = std::strchr(headerLine, ':');
    if (colon == nullptr)
        return 0;
    const char* digits = colon + 1;
    while (*digits == ' ' || *digits == '\t')
        ++digits;
    if (*digits < '0' || *digits > '9')
        return 0;
    const unsigned long long value = std::strtoull(digits, nullptr, 10);
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(value);
}

int TWallpaperActionWnd::SetStallTimeOut(int milliseconds) {
    return stallTimeOutMs.exchange(milliseconds);
}

TWallpaperActionWnd::TWallpaperActionWnd(owl::TWindow* parent, TJobAction& action,
                                         TActiveWindows& active, const char* title,
                                         const char* module, const char* firstStep,
                                         bool pumpOnReport)
    : TActionWnd(parent, action, active, title),
      Module(module),
      FirstStep(firstStep),
      PumpOnReport(pumpOnReport),
      StallMs(stallTimeOutMs) {
    OnCommand(win32::IDCANCEL, [this] { CmCancel(); });
}

TWallpaperActionWnd::~TWallpaperActionWnd() {
    CloseOutput();
    if (IsWindow())
        Destroy(0);
}

void TWallpaperActionWnd::SetupWindow() {
    TActionWnd::SetupWindow();
    UpdateTrayIcon(TrayModify, TrayIconProgram, std::string("Initializing..."));
    State = 1;
    // No pump here: the window is still being created.
    Step(FirstStep, StepStatusText | StepStatusLine);
    ReportProgress(Action, 0);
    StartTimer(StepTimer, FirstStepMs);
}

void TWallpaperActionWnd::EvTimer(win32::UINT timerId) {
    if (timerId != StepTimer) {
        TActionWnd::EvTimer(timerId);
        return;
    }
    // Stopping the timer before the work keeps a pumped message loop from running a second step
    // inside this one; it restarts only while the run goes on, so Fail or Cancel ends the ticking.
    StopTimer(StepTimer);
    if (!IsRunning())
        return;
    RunState();
    if (IsRunning())
        StartTimer(StepTimer, NextStepMs);
}

void TWallpaperActionWnd::CmCancel() {
    if (!IsRunning())
        return;
    if (Receiving()) {
        // While a body is arriving, the partly written file is closed and deleted, so no cut-off
        // picture stays behind.
        CloseOutput();
        std::remove(FilePath.c_str());
    }
    Step("Cancelling Action...", StepStatusText | StepStatusLine);
    State = ClosingState();
    ReportStep(Action, "User cancelled...", StepStatusText);
    CloseWindow(2);
}

bool TWallpaperActionWnd::Report(const std::string& text) {
    Step(text, StepStatusText | StepStatusLine);
    // The return tells the caller whether to go on: false once the run has ended, for example by a
    // Cancel handled during the pump.
    return PumpIfAsked();
}

bool TWallpaperActionWnd::ReportPercent(short percent) {
    ReportProgress(Action, percent);
    return PumpIfAsked();
}

// Only with PumpOnReport are waiting messages handled here, through the application object when
// there is one and directly otherwise; this is where a Cancel click can arrive in the middle of a
// step.
bool TWallpaperActionWnd::PumpIfAsked() {
    if (PumpOnReport) {
        if (owl::TApplication* app = owl::GetApplicationObject())
            app->PumpWaitingMessages();
        else
            win32::DispatchQueuedMessages();
    }
    return IsRunning();
}

// Records no status itself; callers that need one call SetStatus or SetStatusCode first.
void TWallpaperActionWnd::Fail(const std::string& text) {
    State = ClosingState();
    Step(text, StepStatusText | StepStatusLine);
    CloseWindow(2);
}

bool TWallpaperActionWnd::Request(const std::string& host, const std::string& path) {
    if (!Report("Connecting..."))
        return false;
    // A host under .invalid gets the result 3 without any connection; every nonzero result is
    // recorded at 101 and fails the step.
    const int result = IsInvalidHost(host) ? 3 : Client.StartGET(host + path);
    if (result != 0) {
        Action.SetStatusCode(Module, 101, result, 1);
        Fail("Unable to connect to server...");
        return false;
    }
    LastData = std::chrono::steady_clock::now();
    return true;
}

bool TWallpaperActionWnd::Stalled() {
    // Example: with StallMs 5000 and the last data 6 s ago, the connection and file are closed and
    // the step fails with the stalled text.
    if (std::chrono::steady_clock::now() - LastData <= std::chrono::milliseconds(StallMs))
        return false;
    Client.CloseGET();
    CloseOutput();
    Action.SetStatus(Module, 104, StalledText, 1);
    Fail(StalledText);
    return true;
}

TWallpaperActionWnd::TRead TWallpaperActionWnd::ReadHeader(const std::string& fileName,
                                                           int openLine) {
    if (!Report("Reading Header..."))
        return TRead::Failed;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // -1 means no line yet and -2 a read error; any count from 0 to 2 is taken as the header's
        // end.
        const int n = Client.ReceiveHeaderLine();
        if (n == -1)
            return Stalled() ? TRead::Failed : TRead::Waiting;
        if (n == -2) {
            Action.SetStatusCode(Module, 102, n, 1);
            Fail("Unable to read header...");
            return TRead::Failed;
        }
        if (n < 3)
            break;
        LastData = std::chrono::steady_clock::now();
        // After 20 ms of steady lines the tick ends; the next tick calls this again and reads on.
        if (LastData - start > TickTime)
            return TRead::Waiting;
    }
    // The status line is not judged: an error page is stored like any body
    // and then fails to load as a picture.
    FilePath = win32::GetWindowsDirectory() + "/" + fileName;
    Announced = ContentLengthOf(Client.GetContentLengthHeader());
    ReceivedBytes = 0;
    // An announced size over the cap is refused before any file is opened; an unknown size (0)
    // passes, and the cap is then checked per block.
    if (Announced > MaxDownloadBytes) {
        Client.CloseGET();
        Action.SetStatus(Module, 103, TooLargeText, 1);
        Fail(TooLargeText);
        return TRead::Failed;
    }
    Output = std::fopen(FilePath.c_str(), "wb");
    if (Output == nullptr) {
        Client.CloseGET();
        Action.SetStatus(Module, openLine,
                         Text("%s %d: Unable to open %s", Module, openLine, FilePath.c_str()),
                         1);
        Fail("Unable to open destination file...");
        return TRead::Failed;
    }
    return TRead::Done;
}

void TWallpaperActionWnd::ReportTransfer(bool done) {
    if (done) {
        if (Announced != 0)
            Report(Text("Transfered %u of %u bytes (100%%)", ReceivedBytes, Announced));
        else
            Report(Text("Transfered %u bytes (100%%)", ReceivedBytes));
        if (IsRunning())
            ReportPercent(100);
        return;
    }
    // With no announced size the bar shows 100 the whole time. Example: 1048576 of 4194304 bytes
    // gives 25.00% and a bar value of 25.
    float percent = 100.0f;
    if (Announced != 0) {
        percent = float(ReceivedBytes) / float(Announced) * 100.0f;
        if (percent > 100.0f)
            percent = 100.0f;
    }
    if (Announced != 0)
        Report(Text("Transfering %u of %u bytes (%.2f%%)", ReceivedBytes, Announced,
                          double(percent)));
    else
        Report(Text("Transfering %u bytes", ReceivedBytes));
    if (IsRunning())
        ReportPercent(short(percent));
}

// Reads blocks until no data is waiting, the connection ends, the announced size is reached, or 4
// MiB or 20 ms have gone in this tick. Only an ended body is closed and reported as done.
TWallpaperActionWnd::TRead TWallpaperActionWnd::ReadBody() {
    const auto start = std::chrono::steady_clock::now();
    std::uint32_t tickBytes = 0;
    bool ended = false;
    for (;;) {
        const int n = Client.ReceiveBodyBlock(Block, int(sizeof Block));
        if (n == -1)
            break;
        if (n <= 0) {
            // The server closed (or the connection broke): what came is all.
            ended = true;
            break;
        }
        // Checked before writing, so the file never grows past the cap; the partial file is
        // removed.
        if (ReceivedBytes + std::uint32_t(n) > MaxDownloadBytes) {
            Client.CloseGET();
            CloseOutput();
            std::remove(FilePath.c_str());
            Action.SetStatus(Module, 103, TooLargeText, 1);
            Fail(TooLargeText);
            return TRead::Failed;
        }
        if (std::fwrite(Block, 1, std::size_t(n), Output) != std::size_t(n)) {
            Client.CloseGET();
            CloseOutput();
            Action.SetStatus(Module, 105, "Unable to write destination file...", 1);
            Fail("Unable to write destination file...");
            return TRead::Failed;
        }
        ReceivedBytes += std::uint32_t(n);
        tickBytes += std::uint32_t(n);
        LastData = std::chrono::steady_clock::now();
        // The whole last block is already written, even bytes past the announced size.
        if (Announced != 0 && ReceivedBytes >= Announced) {
            ended = true;
            break;
        }
        if (tickBytes >= TickBytes || LastData - start >= TickTime)
            break;
    }
    if (tickBytes > 0) {
        ReportTransfer(false);
        if (!IsRunning())
            return TRead::Failed;
    }
    if (!ended)
        return tickBytes == 0 && Stalled() ? TRead::Failed : TRead::Waiting;
    // Closing flushes the file before Convert reads it.
    Client.CloseGET();
    CloseOutput();
    ReportTransfer(true);
    return IsRunning() ? TRead::Done : TRead::Failed;
}

bool TWallpaperActionWnd::Convert() {
    // The bitmap always goes to the same name in the Windows directory, replacing the last one.
    const std::string target = win32::GetWindowsDirectory() + "/quillan.bmp";
    if (!Report("Reading downloaded weather map..."))
        return false;
    std::optional<TExtendedDib> picture;
    try {
        picture.emplace(FilePath);
    } catch (const picture::TXGdi&) {
        Fail("Unable to load weather map...");
        return false;
    }
    if (!Report("Converting to weather wallpaper..."))
        return false;
    if (picture::WriteDibFile(target, picture->GetHandle()) == 0) {
        Fail("Unable to save weather wallpaper...");
        return false;
    }
    // The loaded picture is released before its source file is removed.
    picture.reset();
    if (!Report("Removing temporary file..."))
        return false;
    std::remove(FilePath.c_str());
    return true;
}

void TWallpaperActionWnd::PostWallpaper() {
    // Whether the main window took the request makes no difference.
    if (TMainWindowLink* link = GetMainWindowLink())
        link->PostSetWallpaper();
    Report("Successful...");
}

// Does one step for the current state. State advances only when that step is complete, so Waiting
// repeats the same state on the next tick, and a failed step has already ended the run.
void TWallpaperActionWnd::RunPictureState(const TPictureStates& states, int openLine) {
    if (State == states.Header) {
        if (ReadHeader("quillan.gif", openLine) == TRead::Done)
            State = states.Body;
    } else if (State == states.Body) {
        // Convert runs only after the body is complete.
        if (ReadBody() == TRead::Done && Convert())
            State = states.Install;
    } else if (State == states.Install) {
        PostWallpaper();
        if (IsRunning())
            State = states.Finish;
    }
}

void TWallpaperActionWnd::CloseOutput() {
    if (Output != nullptr) {
        std::fclose(Output);
        Output = nullptr;
    }
}
