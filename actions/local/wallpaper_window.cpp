/*
 * Downloads a picture for the wallpaper one timer tick at a time, through a THttpFileDownload
 * whose limits are set once in the constructor. ReadHeader steps the download until its header is
 * complete, accepts only a 2xx status and opens the destination with the announced length.
 * ReadBody steps the body, reports progress and commits the file, and Convert turns it into a
 * bitmap and removes the received file. FailDownload turns each failure kind into a status entry
 * and a step text.
 */
#include "actions/local/wallpaper_window.h"

#include "actions/frame/download_start.h"
#include "actions/local/extended_dib.h"
#include "engine/action.h"
#include "engine/error_text.h"
#include "engine/main_link.h"
#include "engine/report.h"
#include "platform/files/opener.h"
#include "platform/owl/applicat.h"
#include "platform/picture/picture.h"
#include "platform/win32/windir.h"
#include "platform/win32/window.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// Read once per window in the constructor, so SetStallTimeOut affects only windows created after
// it.
std::atomic<int> stallTimeOutMs{TWallpaperActionWnd::DefaultStallMs};

// What one tick reads at most before the rest of the program gets its turn.
constexpr std::int64_t TickBytes = 4 * 1024 * 1024;
constexpr int TickMs = 20;

// Step texts are short; addresses in them are cut at the buffer's end.
template <class... Args>
std::string Text(const char* format, Args... args) {
    char buffer[3072];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

constexpr const char* StalledText = "Server stopped sending data...";
constexpr const char* TooLargeText = "Download too large...";

// Only codes 200 to 299 pass: a 302 redirect or a 404 page fails.
bool IsSuccess(const char* statusLine) {
    const int code = ParseStatusCode(statusLine);
    return code >= 200 && code <= 299;
}

}  // namespace

// Example: 'Content-Length:\t42' gives 42. A null line, no colon or no leading digit gives 0, an
// unknown length, and anything above 4294967295 is clamped to it.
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
      PumpOnReport(pumpOnReport) {
    THttpFileDownload::TLimits limits = THttpFileDownload::DefaultLimits();
    // The stall timeout bounds both SilenceMs and HeaderMs; the cap and the per-tick budgets of 4
    // MiB and 20 ms come from the constants here.
    limits.SilenceMs = limits.HeaderMs = stallTimeOutMs;
    limits.MaxBytes = MaxDownloadBytes;
    limits.TickBytes = TickBytes;
    limits.TickMs = TickMs;
    Download.SetLimits(limits);
    OnCommand(win32::IDCANCEL, [this] { CmCancel(); });
}

TWallpaperActionWnd::~TWallpaperActionWnd() {
    // Any transfer still open is aborted before the window is destroyed.
    Download.Abort();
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
    // Stopped before the step so a message pumped inside it cannot start another step; restarted
    // only while the run goes on.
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
    // A body being received is in its file beside: that goes, and the
    // received file's name never holds part of a picture.
    if (Receiving())
        Download.Abort();
    Step("Cancelling Action...", StepStatusText | StepStatusLine);
    State = ClosingState();
    ReportStep(Action, "User cancelled...", StepStatusText);
    CloseWindow(2);
}

bool TWallpaperActionWnd::Report(const std::string& text) {
    Step(text, StepStatusText | StepStatusLine);
    return PumpIfAsked();
}

bool TWallpaperActionWnd::ReportPercent(short percent) {
    ReportProgress(Action, percent);
    return PumpIfAsked();
}

bool TWallpaperActionWnd::PumpIfAsked() {
    if (PumpOnReport) {
        if (owl::TApplication* app = owl::GetApplicationObject())
            app->PumpWaitingMessages();
        else
            win32::DispatchQueuedMessages();
    }
    return IsRunning();
}

void TWallpaperActionWnd::Fail(const std::string& text) {
    State = ClosingState();
    Step(text, StepStatusText | StepStatusLine);
    CloseWindow(2);
}

bool TWallpaperActionWnd::Request(const std::string& host, const std::string& path) {
    if (!Report("Connecting..."))
        return false;
    // A nonzero result from StartDownload fails the step; the action, module and 101 go with the
    // call.
    if (StartDownload(Download, host, path, Action, Module, 101) != 0) {
        Fail("Unable to connect to server...");
        return false;
    }
    return true;
}

void TWallpaperActionWnd::FailDownload(int line) {
    using TFailure = THttpFileDownload::TFailure;
    // The failure kind and error text are read before Abort. HeaderCut is then recorded as the
    // code -2, and every other kind with the download's own text.
    const TFailure why = Download.Failure();
    const std::string text = Download.ErrorText();
    Download.Abort();
    if (why == TFailure::HeaderCut) {
        Action.SetStatusCode(Module, line, -2, 1);
        Fail("Unable to read header...");
        return;
    }
    Action.SetStatus(Module, line, text, 1);
    switch (why) {
        case TFailure::HeaderTooLarge:
        case TFailure::HeaderTooManyLines:
        case TFailure::HeaderLineTooLong:
        case TFailure::HeaderTimedOut:
            Fail("Unable to read header...");
            break;
        case TFailure::TooLarge:
            Fail(TooLargeText);
            break;
        case TFailure::Silence:
        case TFailure::BodyTimedOut:
            Fail(StalledText);
            break;
        case TFailure::ClosedEarly:
            Fail("Connection closed early...");
            break;
        // Any kind not listed gets the write text.
        default:
            Fail("Unable to write destination file...");
            break;
    }
}

TWallpaperActionWnd::TRead TWallpaperActionWnd::ReadHeader(const std::string& fileName,
                                                           int openLine) {
    if (!Report("Reading Header..."))
        return TRead::Failed;
    // Waiting and More both leave the header unfinished, and the next tick calls this again.
    switch (Download.ReadHeader()) {
        case THttpFileDownload::TStep::Waiting:
        case THttpFileDownload::TStep::More:
            return TRead::Waiting;
        case THttpFileDownload::TStep::Failed:
            FailDownload(102);
            return TRead::Failed;
        case THttpFileDownload::TStep::Done:
            break;
    }
    // An error or redirect page is no picture and no comic page: it is not
    // kept, and the former wallpaper stays.
    const char* statusLine = Download.Client().GetHeader(0);
    if (!IsSuccess(statusLine)) {
        Download.Abort();
        Action.SetStatus(Module, 106,
                         std::string("Server answered: ") + (statusLine ? statusLine : ""), 1);
        Fail("Unable to load weather map...");
        return TRead::Failed;
    }
    std::string why;
    const std::string folder = win32::GetWindowsDirectory(&why);
    // Without the Windows directory no file is opened; the reason from GetWindowsDirectory becomes
    // the cause.
    if (folder.empty()) {
        Download.Abort();
        Action.SetStatus(
            Module, openLine,
            WithCause(Text("%s %d: Unable to open %s", Module, openLine, fileName.c_str()), why),
            1);
        Fail("Unable to open destination file...");
        return TRead::Failed;
    }
    FilePath = folder + "/" + fileName;
    const std::uint32_t announced = ContentLengthOf(Download.Client().GetContentLengthHeader());
    // Open gets the announced length, so a size over the cap can fail here with TooLarge, which is
    // reported at 103; other open errors name the path and the download's error text.
    if (!Download.Open(FilePath, announced)) {
        if (Download.Failure() == THttpFileDownload::TFailure::TooLarge) {
            FailDownload(103);
            return TRead::Failed;
        }
        Download.Abort();
        Action.SetStatus(
            Module, openLine,
            WithCause(Text("%s %d: Unable to open %s", Module, openLine, FilePath.c_str()),
                      Download.ErrorText()),
            1);
        Fail("Unable to open destination file...");
        return TRead::Failed;
    }
    return TRead::Done;
}

void TWallpaperActionWnd::ReportTransfer(bool done) {
    // Both counts are cut to 32 bits for the texts. Example: 3000000 of 6000000 bytes gives 50.00%
    // and a bar value of 50; with no expected size the bar stays at 100.
    const auto received = std::uint32_t(Download.Received());
    const auto announced = std::uint32_t(Download.Expected());
    if (done) {
        if (announced != 0)
            Report(Text("Transfered %u of %u bytes (100%%)", received, announced));
        else
            Report(Text("Transfered %u bytes (100%%)", received));
        if (IsRunning())
            ReportPercent(100);
        return;
    }
    float percent = 100.0f;
    if (announced != 0) {
        percent = float(received) / float(announced) * 100.0f;
        if (percent > 100.0f)
            percent = 100.0f;
    }
    if (announced != 0)
        Report(Text("Transfering %u of %u bytes (%.2f%%)", received, announced, double(percent)));
    else
        Report(Text("Transfering %u bytes", received));
    if (IsRunning())
        ReportPercent(short(percent));
}

// One ReadBody step per tick: Failed is reported at 104, progress only when this tick brought
// bytes, and only Done goes on to Commit, whose failure is reported at 105.
TWallpaperActionWnd::TRead TWallpaperActionWnd::ReadBody() {
    const THttpFileDownload::TStep step = Download.ReadBody();
    if (step == THttpFileDownload::TStep::Failed) {
        FailDownload(104);
        return TRead::Failed;
    }
    if (Download.TickReceived() > 0) {
        ReportTransfer(false);
        if (!IsRunning())
            return TRead::Failed;
    }
    // Waiting or More brings the next tick back here.
    if (step != THttpFileDownload::TStep::Done)
        return TRead::Waiting;
    if (!Download.Commit()) {
        FailDownload(105);
        return TRead::Failed;
    }
    ReportTransfer(true);
    return IsRunning() ? TRead::Done : TRead::Failed;
}

// Loads the received file as a picture and writes it as a bitmap to a fixed name in the Windows
// directory; a load or write failure removes the received file first.
bool TWallpaperActionWnd::Convert() {
    std::string why;
    const std::string folder = win32::GetWindowsDirectory(&why);
    const std::string target = folder + "/quillan.bmp";
    if (!Report("Reading downloaded weather map..."))
        return false;
    std::optional<TExtendedDib> picture;
    try {
        picture.emplace(FilePath);
    } catch (const picture::TXGdi&) {
        RemoveReceived();
        Fail("Unable to load weather map...");
        return false;
    }
    if (!Report("Converting to weather wallpaper..."))
        return false;
    // The bitmap is written beside its name and renamed over it when whole.
    int error = folder.empty() ? ENOENT : 0;
    // Without a folder, ENOENT stands as the error and nothing is written; a failed write takes
    // errno, or EIO when errno is 0.
    if (!folder.empty() && picture::WriteDibFile(target, picture->GetHandle(), &why) == 0)
        error = errno ? errno : EIO;
    if (error != 0) {
        RemoveReceived();
        // Why, in the system's words (a full disk says so).
        Action.SetStatusCode(Module, 107, SystemErrorFromErrno(error), 1);
        // The cause is the directory's reason when there is no folder; otherwise it is the target
        // path with the writer's reason or, lacking one, the system text for the error.
        Fail(WithCause(
            "Unable to save weather wallpaper...",
            folder.empty() ? why : target + ": " + (why.empty() ? std::strerror(error) : why)));
        return false;
    }
    // The picture is released before the received file is removed.
    picture.reset();
    if (!Report("Removing temporary file..."))
        return false;
    RemoveReceived();
    return true;
}

void TWallpaperActionWnd::RemoveReceived() {
    std::string why;
    // A failed removal is not reported; its reason is dropped.
    files::Remove(FilePath, why);
}

void TWallpaperActionWnd::PostWallpaper() {
    // Whether the main window took the request makes no difference.
    if (TMainWindowLink* link = GetMainWindowLink())
        link->PostSetWallpaper();
    Report("Successful...");
}

// One step per tick. State moves on only when the step is complete, so Waiting repeats this state
// next tick and Failed leaves the run already ended.
void TWallpaperActionWnd::RunPictureState(const TPictureStates& states, int openLine) {
    if (State == states.Header) {
        if (ReadHeader("quillan.gif", openLine) == TRead::Done)
            State = states.Body;
    } else if (State == states.Body) {
        // Convert is reached only with a complete, committed body.
        if (ReadBody() == TRead::Done && Convert())
            State = states.Install;
    } else if (State == states.Install) {
        PostWallpaper();
        if (IsRunning())
            State = states.Finish;
    }
}
