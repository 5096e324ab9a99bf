/*
 * Works through the Drop-Box queue as a timer-driven state machine. Each StepTimer tick handles
 * one state: pick the next queue entry, send the HTTP GET, read the header lines that have
 * arrived, or copy a bounded burst of body into the local file. A finished entry is removed, and
 * the queue head moves past it only while every earlier entry in this run succeeded (Unbroken).
 * Failed tries are recorded against MaxRetries, and an ftp entry always ends as a failed try
 * unless a cancel comes first. Report and Progress pump messages and return IsRunning, so each
 * caller stops once a cancel has closed the window.
 */
#include "actions/ftp/jaiaadlg.h"

#include "engine/mainlink.h"
#include "platform/owl/applicat.h"
#include "platform/win32/window.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <vector>

TActiveWindows TJAFTPDropBoxActionWnd::Active;

namespace {

constexpr const char* ModuleName = "jaiaadlg";
// The body is read in blocks of this size, as many as wait in one tick.
constexpr int BlockSize = 64 * 1024;
// What StartGET answers for an address it cannot use.
constexpr int BadAddress = 3;

// Each constructor copies this into StallLimitMs; SetStallLimit exchanges it and returns the old
// value.
std::atomic<int> stallLimitMs{60000};

// The steady clock is used, so a change of wall-clock time cannot trip the stall check.
long long NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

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

// All three values are always passed, and the format uses as many as it names; text longer than
// 127 characters is cut.
std::string Format(const char* format, long long a, long long b = 0, double percent = 0) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, percent);
    return text;
}

}  // namespace

// Accepts "HTTP/", digits, a dot, digits, blanks, then exactly three digits not followed by a
// fourth. For example, "HTTP/1.1 200 OK" gives 200, while "HTTP/2 200" and "HTTP/1.1 2000" give 0.
// A null or malformed line gives 0, which the caller's 200 to 299 check rejects.
int ParseStatusCode(const char* line) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!line || std::strncmp(line, "HTTP/", 5) != 0)
        return 0;
    const char* p = line + 5;
    // The version's numbers are not read: any length of digits is no harm.
    if (!digit(*p))
        return 0;
    while (digit(*p))
        ++p;
    if (*p++ != '.' || !digit(*p))
        return 0;
    while (digit(*p))
        ++p;
    if (!IsBlank(*p))
        return 0;
    while (IsBlank(*p))
        ++p;
    if (!digit(p[0]) || !digit(p[1]) || !digit(p[2]) || digit(p[3]))
        return 0;
    return (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
}

// Reads the value after the first colon, with blanks allowed around it, and accepts digits only.
// For example, "Content-Length: 1234 " gives 1234, while "12a" or an empty value give false.
// Length is left unchanged on failure.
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
        // The check runs before each multiply, so a value that could overflow on the next digit is
        // refused instead of wrapping.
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

TJobAction_FTPDropBox::TJobAction_FTPDropBox(short id) : TJobAction(id) {}

int TJobAction_FTPDropBox::Execute(owl::TWindow* parent) {
    return ExecuteInActionWnd<TJAFTPDropBoxActionWnd>(*this, UsageFtpDropBox, parent, *this);
}

void TJobAction_FTPDropBox::Cancel() {
    TJAFTPDropBoxActionWnd::Active.CancelTop();
}

std::string TJobAction_FTPDropBox::GetDescription() {
    return "Download FTP Drop-Box";
}

int TJAFTPDropBoxActionWnd::SetStallLimit(int milliseconds) {
    return stallLimitMs.exchange(milliseconds);
}

TJAFTPDropBoxActionWnd::TJAFTPDropBoxActionWnd(owl::TWindow* parent,
                                               TJobAction_FTPDropBox& action)
    : TActionWnd(parent, action, Active, "FTP Drop-Box Status"),
      DropBox(action),
      StallLimitMs(stallLimitMs) {
    OnCommand(win32::IDCANCEL, [this] { CmCancel(); });
}

TJAFTPDropBoxActionWnd::~TJAFTPDropBoxActionWnd() {
    // A window torn down in the middle of a body leaves no partial file.
    CloseFile(true);
    Http.CloseGET();
    if (IsWindow())
        Destroy(0);
}

// Without stored queue values, Last and Current stay 0, so the first StepNextEntry goes straight
// to Done.
void TJAFTPDropBoxActionWnd::SetupWindow() {
    TActionWnd::SetupWindow();
    State = NextEntry;
    Last = Current = 0;
    Unbroken = true;
    DropBoxQueue::Head head = DropBoxQueue::ReadHead();
    if (head.HasValues) {
        Last = head.Count;
        // StepNextEntry increments before reading, so the first entry read is FirstNdx + 1.
        Current = head.FirstNdx;
        MaxRetries = head.MaxRetries;
    }
    // No pump here: the window is still being created.
    Step("Downloading FTP Drop-Box Files...", StepStatusText | StepStatusLine);
    ReportProgress(DropBox, 0);
    StartTimer(StepTimer, FirstTickMs);
}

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
    // The timer is stopped before the step so no tick comes in during its pumps; Done closes with
    // 1 and returns without rearming.
    StopTimer(StepTimer);
    if (!IsRunning())
        return;
    switch (State) {
        case NextEntry:
            StepNextEntry();
            break;
        case FtpEntry:
            if (Report("Connecting (FTP)..."))
                State = FtpFailed;
            break;
        case HttpEntry:
            // RequestSent tells the first HttpEntry tick, which sends the request, from the later
            // ones, which read the header.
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
    if (IsRunning())
        StartTimer(StepTimer, TickMs);
}

void TJAFTPDropBoxActionWnd::StepNextEntry() {
    if (!Report("Initializing..."))
        return;
    // For example, with FirstNdx 4 and Count 6, entries 5 and 6 are read, then 7 > 6 goes to Done.
    if (++Current > Last || Current == 0) {
        State = Done;
        return;
    }
    // Last is read again for each entry, so entries added during the run are also reached.
    Last = DropBoxQueue::ReadHead().Count;
    std::optional<DropBoxEntry> entry = DropBoxQueue::ReadEntry(Current);
    // An entry that cannot be read is skipped without a failed try.
    if (!entry)
        return;
    if (entry->Retries == DropBoxQueue::Removed) {
        // A removed entry moves the head past it only while the run is unbroken.
        if (Unbroken)
            DropBoxQueue::AdvanceHead(Current);
        return;
    }
    if (entry->Retries >= MaxRetries)
        return;  // its tries are used up; it does not stop the head
    Entry = *entry;
    // A protocol other than ftp or http leaves State at NextEntry, so the next tick moves on
    // without recording a try.
    if (Entry.Protocol == "ftp") {
        State = FtpEntry;
    } else if (Entry.Protocol == "http") {
        State = HttpEntry;
        RequestSent = false;
    }
}

void TJAFTPDropBoxActionWnd::FailedTry() {
    // From now on, no later entry in this run advances the head.
    Unbroken = false;
    DropBoxQueue::RecordFailedTry(Current, MaxRetries);
}

void TJAFTPDropBoxActionWnd::CloseFile(bool remove) {
    if (!Out)
        return;
    std::fclose(Out);
    Out = nullptr;
    // The partial file is deleted only when the caller asks for it.
    if (remove)
        std::remove(Entry.Local.c_str());
}

void TJAFTPDropBoxActionWnd::FailedDownload(int line, const std::string& text,
                                            const std::string& step) {
    // Ends the request, deletes the partial file, records the failed try and sets the status, then
    // the next tick moves to the next entry.
    Http.CloseGET();
    CloseFile(true);
    FailedTry();
    DropBox.SetStatus(ModuleName, line, text, 1);
    State = NextEntry;
    Report(step);
}

void TJAFTPDropBoxActionWnd::StepHttp() {
    if (!Report("Connecting (HTTP)..."))
        return;
    // Names containing a break, NUL or blank never reach StartGET; they fail as BadAddress,
    // reported with 296. The address is HostName followed directly by FileName.
    const int result = UnsafeInRequest(Entry.HostName) || UnsafeInRequest(Entry.FileName)
                           ? BadAddress
                           : Http.StartGET(Entry.HostName + Entry.FileName);
    if (result != 0) {
        Http.CloseGET();
        FailedTry();
        DropBox.SetStatusCode(ModuleName, 296, result, 1);
        State = NextEntry;
        Report("Unable to connect to server...");
        return;
    }
    RequestSent = true;
    // The stall clock starts when the request goes out.
    LastDataMs = NowMs();
    Report("Reading Header...");
}

bool TJAFTPDropBoxActionWnd::Stalled() const {
    return NowMs() - LastDataMs > StallLimitMs;
}

void TJAFTPDropBoxActionWnd::StepHeader() {
    // The lines that have come are read now; a header still on its way is
    // read on later ticks.
    for (;;) {
        const int result = Http.ReceiveHeaderLine();
        // Results of 3 and above are header lines and reset the stall clock. 1 or 2 ends the
        // header, and -1 means nothing has come yet. Any other value means the connection closed.
        if (result >= 3) {
            LastDataMs = NowMs();
            continue;
        }
        if (result == 1 || result == 2)
            break;
        const bool closed = result != -1;
        // For example, -1 after more than StallLimitMs since the last line fails as "Timed out".
        if (!closed && !Stalled())
            return;
        FailedDownload(327, closed ? "Connection closed before the header ended" : "Timed out",
                       "Unable to read header...");
        return;
    }
    const char* statusLine = Http.GetHeader(0);
    const int code = ParseStatusCode(statusLine);
    // A non-2xx or unreadable status line fails and shows what the server sent.
    if (code < 200 || code > 299) {
        FailedDownload(330, std::string("Server answered: ") + (statusLine ? statusLine : ""),
                       "Unable to read header...");
        return;
    }
    Expected = 0;
    Received = 0;
    // Without a Content-Length header, Expected stays 0 and the body is read until the connection
    // closes; a malformed header fails.
    if (const char* line = Http.GetContentLengthHeader()) {
        if (!ParseContentLength(line, Expected)) {
            FailedDownload(335, std::string("Invalid header: ") + line,
                           "Unable to read header...");
            return;
        }
    }
    // "wb" empties any existing local file; the file opens only after a valid header.
    Out = std::fopen(Entry.Local.c_str(), "wb");
    if (!Out) {
        Http.CloseGET();
        FailedTry();
        char text[1200];
        std::snprintf(text, sizeof text, "%s %d: Unable to open %s", ModuleName, 362,
                      Entry.Local.c_str());
        DropBox.SetStatus(ModuleName, 363, text, 1);
        State = NextEntry;
        Report("Unable to open destination file...");
        return;
    }
    LastDataMs = NowMs();
    State = Body;
}

void TJAFTPDropBoxActionWnd::StepBody() {
    // The buffer is allocated once and reused on every tick.
    static thread_local std::vector<char> buffer(BlockSize);
    const long long start = NowMs();
    std::int64_t tickBytes = 0;
    bool closed = false;
    // Every block that waits, up to the tick's share; one report after.
    while (tickBytes < TickBytes && NowMs() - start < TickReadMs) {
        int want = BlockSize;
        // For example, with Expected 100000 and Received 70000, want is 30000, so nothing past the
        // declared length is read.
        if (Expected > 0 && Expected - Received < want)
            want = int(Expected - Received);
        if (want <= 0)
            break;
        const int n = Http.ReceiveBodyBlock(buffer.data(), want);
        // -1 means no data right now; 0 or a value below -1 means the server closed the
        // connection.
        if (n == -1)
            break;
        if (n == 0 || n < -1) {
            closed = true;
            break;
        }
        if (std::fwrite(buffer.data(), 1, std::size_t(n), Out) != std::size_t(n)) {
            FailedDownload(380, "Unable to write " + Entry.Local, "Unable to write file...");
            return;
        }
        Received += n;
        tickBytes += n;
        LastDataMs = NowMs();
    }
    // The body is complete when the connection closed or the declared length arrived.
    const bool complete = closed || (Expected > 0 && Received >= Expected);
    // Idle ticks skip the report, so a tick with no data pumps no messages here.
    if (tickBytes > 0 || complete) {
        if (Expected < 1) {
            if (!Report(Format("Transfering %lld bytes", Received)) || !Progress(100))
                return;
        } else {
            // For example, 25000 of 100000 bytes gives 25.00%.
            double percent = double(Received) / double(Expected) * 100.0;
            if (percent > 100.0)
                percent = 100.0;
            if (!Report(Format("Transfering %lld of %lld bytes (%.2f%%)", Received, Expected,
                               percent)) ||
                !Progress(short(percent)))
                return;
        }
    }
    if (!complete) {
        // The stall is measured from the last block that brought data.
        if (Stalled())
            FailedDownload(395, "Timed out", "Server stopped sending...");
        return;
    }
    // A connection that closed before the declared length fails, and the partial file is deleted.
    if (Expected > 0 && Received < Expected) {
        FailedDownload(399, "Connection closed early", "Connection closed early...");
        return;
    }
    Http.CloseGET();
    // The file is kept only when the flush succeeds; otherwise it is deleted and the try recorded.
    const bool flushed = std::fflush(Out) == 0;
    CloseFile(!flushed);
    if (!flushed) {
        FailedTry();
        DropBox.SetStatus(ModuleName, 405, "Unable to write " + Entry.Local, 1);
        State = NextEntry;
        Report("Unable to write file...");
        return;
    }
    const std::string done = Expected > 0 ? Format("Transfered %lld of %lld bytes (100%%)",
                                                   Received, Expected)
                                          : Format("Transfered %lld bytes (100%%)", Received);
    // The file is whole: the entry is finished even if a cancel comes now.
    DropBoxQueue::Remove(Current);
    if (Unbroken)
        DropBoxQueue::AdvanceHead(Current);
    State = NextEntry;
    // Progress is reported only when the window is still running.
    if (Report(done))
        Progress(100);
}

void TJAFTPDropBoxActionWnd::CmCancel() {
    if (!IsRunning())
        return;
    // Only the body state has a file open, so a partial download is deleted.
    if (State == Body)
        CloseFile(true);
    Http.CloseGET();
    Step("Cancelling Action...", StepStatusText | StepStatusLine);
    State = Done;
    Step("User cancelled...", StepStatusText);
    // This closes with 2 at once, so no Done tick follows.
    CloseWindow(2);
}
