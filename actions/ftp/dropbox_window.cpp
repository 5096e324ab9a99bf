/*
 * Drives the Drop-Box window as a state machine stepped by one timer. Each StepTimer tick runs one
 * step of State, then rearms the timer after TickMs, at once, or once the download socket is
 * ready, with DeadlineTickMs as a fallback. Entries are read from DropBoxQueue one by one up to
 * the head's count. An http entry goes through StartDownload, ReadHeader, Open, ReadBody and
 * Commit of one THttpFileDownload; an ftp entry is only counted as a failed try. Unbroken lets
 * finished or removed entries advance the queue head until the first failure.
 */
#include "actions/ftp/dropbox_window.h"

#include "actions/frame/download_start.h"
#include "actions/ftp/dropbox.h"
#include "engine/main_link.h"
#include "engine/report.h"
#include "platform/owl/applicat.h"
#include "platform/win32/window.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

// Shared by every Drop-Box window; TJobAction_FTPDropBox::Cancel cancels the top one.
TActiveWindows TJAFTPDropBoxActionWnd::Active;

namespace {

constexpr const char* ModuleName = "jaiaadlg";
// What StartGET answers for an address it cannot use.
constexpr int BadAddress = 3;

// A request line is built from these: a break or a blank would end it early
// or smuggle another line in.
bool UnsafeInRequest(const std::string& text) {
    for (char c : text)
        if (c == '\r' || c == '\n' || c == '\0' || c == ' ')
            return true;
    return false;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Every format is passed all three values, and formats with fewer conversions ignore the rest. A
// text longer than 127 characters is cut.
std::string Format(const char* format, long long a, long long b = 0, double percent = 0) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, percent);
    return text;
}

}  // namespace

// Reads the value after the first colon, with blanks allowed around it. It must be all digits. For
// example, "Content-Length: 42 " gives 42, while "-1", "4x2" or an empty value fail and leave
// length unchanged.
bool ParseContentLength(const char* line, std::int64_t& length) {
    const char* p = line ? std::strchr(line, ':') : nullptr;
    if (!p)
        return false;
    ++p;
    while (IsBlank(*p))
        ++p;
    if (*p < '0' || *p > '9')
        return false;
    std::int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Refuses before value * 10 + 9 could pass INT64_MAX. Because the bound is taken for the
        // largest digit, a few values just below the maximum are refused too.
        if (value > (INT64_MAX - 9) / 10)
            return false;
        value = value * 10 + (*p - '0');
    }
    while (IsBlank(*p))
        ++p;
    if (*p != '\0')
        return false;
    length = value;
    return true;
}

int TJobAction_FTPDropBox::Execute(owl::TWindow* parent) {
    return ExecuteInActionWnd<TJAFTPDropBoxActionWnd>(*this, UsageFtpDropBox, parent, *this);
}

void TJobAction_FTPDropBox::Cancel() {
    TJAFTPDropBoxActionWnd::Active.CancelTop();
}

// Replaces only SilenceMs in THttpFileDownload's default limits and keeps the other limits. It
// returns the old value so a caller can put it back.
int TJAFTPDropBoxActionWnd::SetStallLimit(int milliseconds) {
    THttpFileDownload::TLimits limits = THttpFileDownload::DefaultLimits();
    const int old = limits.SilenceMs;
    limits.SilenceMs = milliseconds;
    THttpFileDownload::SetDefaultLimits(limits);
    return old;
}

TJAFTPDropBoxActionWnd::TJAFTPDropBoxActionWnd(owl::TWindow* parent,
                                               TJobAction_FTPDropBox& action)
    : TActionWnd(parent, action, Active, "FTP Drop-Box Status"), DropBox(action) {
    OnCommand(win32::IDCANCEL, [this] { CmCancel(); });
}

TJAFTPDropBoxActionWnd::~TJAFTPDropBoxActionWnd() {
    // A window torn down in the middle of a body leaves no partial file.
    Watch.Disarm();
    Download.Abort();
    if (IsWindow())
        Destroy(0);
}

void TJAFTPDropBoxActionWnd::SetupWindow() {
    TActionWnd::SetupWindow();
    // Current and Last start at 0, so a head without values ends the run on the first tick:
    // StepNextEntry moves Current to 1, which is past Last.
    State = NextEntry;
    Last = Current = 0;
    Unbroken = true;
    DropBoxQueue::Head head = DropBoxQueue::ReadHead();
    if (head.HasValues) {
        Last = head.Count;
        // StepNextEntry increments Current before it reads, so the first entry read is FirstNdx +
        // 1.
        Current = head.FirstNdx;
        MaxRetries = head.MaxRetries;
    }
    // No pump here: the window is still being created.
    Step("Downloading FTP Drop-Box Files...", StepStatusText | StepStatusLine);
    ReportProgress(DropBox, 0);
    StartTimer(StepTimer, FirstTickMs);
}

// Lets queued messages run during a step so that the gauge repaints and a Cancel click reaches
// CmCancel. The platform's own dispatch is used when there is no application object.
void TJAFTPDropBoxActionWnd::PumpWaiting() {
    if (owl::TApplication* app = owl::GetApplicationObject())
        app->PumpWaitingMessages();
    else
        win32::DispatchQueuedMessages();
}

bool TJAFTPDropBoxActionWnd::Report(const std::string& text) {
    Step(text, StepStatusText | StepStatusLine);
    PumpWaiting();
    return IsRunning();
}

bool TJAFTPDropBoxActionWnd::Progress(short percent) {
    ReportProgress(DropBox, percent);
    PumpWaiting();
    return IsRunning();
}

void TJAFTPDropBoxActionWnd::EvTimer(win32::UINT timerId) {
    if (timerId != StepTimer) {
        TActionWnd::EvTimer(timerId);
        return;
    }
    // The timer fires once per arming: each tick stops it and disarms the socket watch, and the
    // code below rearms one of them according to Wake.
    StopTimer(StepTimer);
    Watch.Disarm();
    if (!IsRunning())
        return;
    Wake = TWake::Timer;
    switch (State) {
        case NextEntry:
            StepNextEntry();
            break;
        case FtpEntry:
            if (Report("Connecting (FTP)..."))
                State = FtpFailed;
            break;
        case HttpEntry:
            if (RequestSent)
                StepHeader();
            else
                StepHttp();
            break;
        case FtpFailed:
            // Drop-Box entries are fetched over the web only.
            FailedTry();
            State = NextEntry;
            break;
        case Body:
            StepBody();
            break;
        case Done:
            Step("Successful...", StepStatusText);
            CloseWindow(1);
            return;
        default:
            break;
    }
    if (!IsRunning())
        return;
    // Timer is the default; a step asks for Now to run again at once, or for Socket to wait until
    // data arrives. The socket watch restarts the timer at 0, and DeadlineTickMs still gives a
    // tick if nothing comes.
    switch (Wake) {
        case TWake::Timer:
            StartTimer(StepTimer, TickMs);
            break;
        case TWake::Now:
            StartTimer(StepTimer, 0);
            break;
        case TWake::Socket:
            Watch.Arm(Download.Socket(), [this] {
                StopTimer(StepTimer);
                StartTimer(StepTimer, 0);
            });
            StartTimer(StepTimer, DeadlineTickMs);
            break;
    }
}

void TJAFTPDropBoxActionWnd::StepNextEntry() {
    if (!Report("Initializing..."))
        return;
    if (++Current > Last || Current == 0) {
        State = Done;
        return;
    }
    // The count is read again before each entry, so entries queued during the run are still
    // reached.
    Last = DropBoxQueue::ReadHead().Count;
    std::optional<DropBoxEntry> entry = DropBoxQueue::ReadEntry(Current);
    if (!entry)
        return;
    // A removed entry advances the head only while Unbroken, that is, while no try of this run has
    // failed.
    if (entry->Retries == DropBoxQueue::Removed) {
        if (Unbroken)
            DropBoxQueue::AdvanceHead(Current);
        return;
    }
    if (entry->Retries >= MaxRetries)
        return;  // its tries are used up; it does not stop the head
    Entry = *entry;
    // A protocol other than ftp or http leaves State at NextEntry, so the next tick skips the
    // entry without counting a failed try.
    if (Entry.Protocol == "ftp") {
        State = FtpEntry;
    } else if (Entry.Protocol == "http") {
        State = HttpEntry;
        RequestSent = false;
    }
}

// Clears Unbroken for the rest of the run, so the head stops advancing, and counts the try against
// MaxRetries in the queue.
void TJAFTPDropBoxActionWnd::FailedTry() {
    Unbroken = false;
    DropBoxQueue::RecordFailedTry(Current, MaxRetries);
}

void TJAFTPDropBoxActionWnd::FailedDownload(int line, const std::string& text,
                                            const std::string& step) {
    Download.Abort();
    FailedTry();
    DropBox.SetStatus(ModuleName, line, text, 1);
    State = NextEntry;
    Report(step);
}

void TJAFTPDropBoxActionWnd::StepHttp() {
    if (!Report("Connecting (HTTP)..."))
        return;
    // A host or file name that could break the request line is refused with BadAddress at the same
    // line StartDownload reports on. It counts as a failed try, and no connection is made.
    const bool unsafe = UnsafeInRequest(Entry.HostName) || UnsafeInRequest(Entry.FileName);
    if (unsafe)
        DropBox.SetStatusCode(ModuleName, 296, BadAddress, 1);
    if (unsafe ||
        StartDownload(Download, Entry.HostName, Entry.FileName, DropBox, ModuleName, 296) != 0) {
        FailedTry();
        State = NextEntry;
        Report("Unable to connect to server...");
        return;
    }
    RequestSent = true;
    Report("Reading Header...");
}

void TJAFTPDropBoxActionWnd::StepHeader() {
    // The lines that have come are read now; a header still on its way is
    // read when more arrives.
    switch (Download.ReadHeader()) {
        case THttpFileDownload::TStep::Waiting:
        case THttpFileDownload::TStep::More:
            Wake = TWake::Socket;
            return;
        case THttpFileDownload::TStep::Failed:
            FailedDownload(327, Download.ErrorText(), "Unable to read header...");
            return;
        case THttpFileDownload::TStep::Done:
            break;
    }
    QL_HttpClient& http = Download.Client();
    const char* statusLine = http.GetHeader(0);
    const int code = ParseStatusCode(statusLine);
    if (code < 200 || code > 299) {
        FailedDownload(330, std::string("Server answered: ") + (statusLine ? statusLine : ""),
                       "Unable to read header...");
        return;
    }
    // Without a Content-Length header, expected stays 0, and the progress then shows a plain byte
    // count with no percentage.
    std::int64_t expected = 0;
    if (const char* line = http.GetContentLengthHeader()) {
        if (!ParseContentLength(line, expected)) {
            FailedDownload(335, std::string("Invalid header: ") + line,
                           "Unable to read header...");
            return;
        }
    }
    // An Open failure caused by Coding is reported as a header fault at 336. Any other failure
    // concerns the destination file and is reported at 363, with the module and 362 in its text.
    if (!Download.Open(Entry.Local, expected)) {
        if (Download.Failure() == THttpFileDownload::TFailure::Coding) {
            FailedDownload(336, Download.ErrorText(), "Unable to read header...");
            return;
        }
        Download.Abort();
        FailedTry();
        char text[1200];
        std::snprintf(text, sizeof text, "%s %d: Unable to open %s", ModuleName, 362,
                      Entry.Local.c_str());
        DropBox.SetStatus(ModuleName, 363, WithCause(text, Download.ErrorText()), 1);
        State = NextEntry;
        Report("Unable to open destination file...");
        return;
    }
    State = Body;
    Wake = TWake::Now;
}

void TJAFTPDropBoxActionWnd::StepBody() {
    using TStep = THttpFileDownload::TStep;
    using TFailure = THttpFileDownload::TFailure;
    const TStep step = Download.ReadBody();
    if (step == TStep::Failed) {
        switch (Download.Failure()) {
            case TFailure::ClosedEarly:
                FailedDownload(399, Download.ErrorText(), "Connection closed early...");
                break;
            case TFailure::Write:
                FailedDownload(380, Download.ErrorText(), "Unable to write file...");
                break;
            case TFailure::BadChunk:
                FailedDownload(399, Download.ErrorText(), "Connection closed early...");
                break;
            case TFailure::BodyTimedOut:
                FailedDownload(395, Download.ErrorText(), "Download took too long...");
                break;
            default:
                FailedDownload(395, Download.ErrorText(), "Server stopped sending...");
                break;
        }
        return;
    }
    const std::int64_t received = Download.Received();
    const std::int64_t expected = Download.Expected();
    // One report a tick, when something came.
    if (Download.TickReceived() > 0 || step == TStep::Done) {
        if (expected < 1) {
            if (!Report(Format("Transfering %lld bytes", received)) || !Progress(100))
                return;
        } else {
            // For example, 750 of 1000 bytes gives 75.00%; a body longer than listed is held at
            // 100%.
            double percent = double(received) / double(expected) * 100.0;
            if (percent > 100.0)
                percent = 100.0;
            if (!Report(Format("Transfering %lld of %lld bytes (%.2f%%)", received, expected,
                               percent)) ||
                !Progress(short(percent)))
                return;
        }
    }
    if (step != TStep::Done) {
        // More means data is waiting, so it is read again at once. A target that cannot take data
        // yet is retried on the timer; otherwise the step waits for the socket.
        Wake = step == TStep::More          ? TWake::Now
               : Download.TargetBlocked() ? TWake::Timer
                                          : TWake::Socket;
        return;
    }
    if (!Download.Commit()) {
        FailedDownload(405, Download.ErrorText(), "Unable to write file...");
        return;
    }
    const std::string done = expected > 0 ? Format("Transfered %lld of %lld bytes (100%%)",
                                                   received, expected)
                                          : Format("Transfered %lld bytes (100%%)", received);
    // The file is whole: the entry is finished even if a cancel comes now.
    DropBoxQueue::Remove(Current);
    if (Unbroken)
        DropBoxQueue::AdvanceHead(Current);
    State = NextEntry;
    if (Report(done))
        Progress(100);
}

void TJAFTPDropBoxActionWnd::CmCancel() {
    // A cancel that comes after the run has ended does nothing.
    if (!IsRunning())
        return;
    // The file beside goes; the destination stays as it was.
    Watch.Disarm();
    Download.Abort();
    Step("Cancelling Action...", StepStatusText | StepStatusLine);
    State = Done;
    Step("User cancelled...", StepStatusText);
    CloseWindow(2);
}
