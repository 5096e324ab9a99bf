/*
 * Checks whether a path on an FTP server names a file. A dialog steps through Connect, Connected
 * and Checking on a timer, while a worker thread runs the blocking search. WinINet status
 * callbacks can arrive on any thread, so each one is formatted, logged, queued under a mutex and
 * announced with a posted message, and the dialog reads the queue on its own thread. RunCheck asks
 * the thread for the search and pumps messages until the thread stores the result and posts an
 * empty wake-up. Connection is an atomic handle, so either side can close it exactly once.
 */
#include "actions/ftp/file_check.h"

#include "actions/frame/action_frame.h"
#include "actions/ftp/child.h"
#include "engine/macro.h"
#include "engine/main_link.h"
#include "engine/report.h"
#include "platform/owl/applicat.h"
#include "platform/win32/window.h"

#include <deque>
#include <mutex>
#include <utility>

namespace {

constexpr const char* ModuleName = "filecheck";
constexpr const char* Agent = "Merrowind Quillan/1.0 (Win95)";
constexpr const char* AnonymousUser = "Anonymous";
constexpr const char* AnonymousPassword = "quillan@example.com";
constexpr int IdStatus = 4601;
// Posted to the dialog when notices wait for it.
constexpr win32::UINT WmNotice = win32::WM_USER + 0x146;

// Read each time the step timer is armed, so a value swapped in by SetStepInterval applies from
// the next SetTimer call.
std::atomic<win32::UINT> stepMs{TFileCheckDlg::StepMs};

// The dialog that receives the notices, and the notices on their way to it.
// Callbacks come on whichever thread made the call; only the window's own
// thread touches the window.
std::atomic<win32::HWND> noticeReceiver{0};
// Guards noticeText and pendingNotices together. Callbacks and the thread write them from other
// threads while TakeNotices drains them on the dialog's thread.
std::mutex noticeLock;
std::string noticeText;  // a notice without a text of its own repeats it
std::deque<std::pair<wininet::DWORD, std::string>> pendingNotices;

// With no dialog registered the notice is dropped rather than queued, so nothing piles up before
// SetupWindow or after the destructor. The text travels in the queue, not in the message, so one
// posted message can let TakeNotices drain several notices.
void PostToDialog(wininet::DWORD status, const std::string& text) {
    const win32::HWND receiver = noticeReceiver.load();
    if (receiver == 0)
        return;
    {
        std::lock_guard<std::mutex> guard(noticeLock);
        pendingNotices.emplace_back(status, text);
    }
    win32::PostMessage(receiver, WmNotice, 0, 0);
}

// Null for statuses not listed; StatusCallback then reuses the previous notice text.
const char* NoticeFormat(wininet::DWORD status) {
    switch (status) {
        case wininet::INTERNET_STATUS_RESOLVING_NAME:
            return "ISC-Resolving Name '%s'...";
        case wininet::INTERNET_STATUS_NAME_RESOLVED:
            return "ISC-Name Resolved '%s'...";
        case wininet::INTERNET_STATUS_CONNECTING_TO_SERVER:
            return "ISC-Connecting To Server...";
        case wininet::INTERNET_STATUS_CONNECTED_TO_SERVER:
            return "ISC-Connected To Server";
        case wininet::INTERNET_STATUS_SENDING_REQUEST:
            return "ISC-Sending Request To Server...";
        case wininet::INTERNET_STATUS_REQUEST_SENT:
            return "ISC-Sent Request To Server";
        case wininet::INTERNET_STATUS_RECEIVING_RESPONSE:
            return "ISC-Waiting For Response From Server...";
        case wininet::INTERNET_STATUS_RESPONSE_RECEIVED:
            return "ISC-Received Response From Server";
        case wininet::INTERNET_STATUS_CLOSING_CONNECTION:
            return "ISC-Closing Connection To Server...";
        case wininet::INTERNET_STATUS_CONNECTION_CLOSED:
            return "ISC-Connecting To Server Closed";
        case wininet::INTERNET_STATUS_HANDLE_CREATED:
            return "ISC-Handle Created";
        case wininet::INTERNET_STATUS_HANDLE_CLOSING:
            return "ISC-Handle Closed";
        case wininet::INTERNET_STATUS_REQUEST_COMPLETE:
            return "ISC-Request Completed";
        case wininet::INTERNET_STATUS_REDIRECT:
            return "ISC-Redirect...";
        default:
            return nullptr;
    }
}

// For a known status the detail bytes, with the length WinINet gives and no trailing zero assumed,
// fill the template's %s. For example, RESOLVING_NAME with information 'ftp.host' gives
// "ISC-Resolving Name 'ftp.host'...". Logging and queueing happen after the lock is released,
// because PostToDialog takes the same non-recursive mutex and would deadlock inside the block.
void StatusCallback(wininet::HINTERNET, wininet::DWORD_PTR, wininet::DWORD status,
                    void* information, wininet::DWORD length) {
    std::string text;
    {
        std::lock_guard<std::mutex> guard(noticeLock);
        if (const char* format = NoticeFormat(status)) {
            const std::string detail =
                information ? std::string(static_cast<const char*>(information), length) : "";
            noticeText = FormatText(format, detail.c_str());
        }
        text = noticeText;
    }
    WriteLogLine(text);
    PostToDialog(status, text);
}

// 12111 never opens a message box.
void ReportFailure(int line, wininet::DWORD error) {
    ReportErrorCode(ModuleName, line, std::int32_t(error),
                    error == wininet::ERROR_FTP_DROPPED ? 0 : 1);
}

}  // namespace

// Stop joins the thread, so destruction waits for any search in progress.
TFileCheckThread::~TFileCheckThread() {
    Stop();
}

// The flag is set under the lock before the event is signalled, so the woken thread always sees
// it. A second request before the check ends merges into the same check.
void TFileCheckThread::RequestCheck() {
    {
        owl::TCriticalSection::Lock guard(Lock);
        Requested = true;
    }
    Wake.Set();
}

bool TFileCheckThread::IsChecking() const {
    owl::TCriticalSection::Lock guard(Lock);
    return Requested;
}

int TFileCheckThread::GetResult() const {
    owl::TCriticalSection::Lock guard(Lock);
    return Result;
}

// Setting Wake after Terminate cuts the thread's one-second wait short. WaitForExit then blocks
// until Run returns, including until a running CheckWork ends.
void TFileCheckThread::Stop() {
    Terminate();
    Wake.Set();
    WaitForExit();
}

// Runs a check only while Requested is set. The result is stored and Requested cleared in one
// locked block, so by the time IsChecking turns false, GetResult already holds this check's
// result.
int TFileCheckThread::Run() {
    while (!ShouldTerminate()) {
        Wake.Wait(1000);
        if (ShouldTerminate())
            break;
        {
            owl::TCriticalSection::Lock guard(Lock);
            if (!Requested)
                continue;
        }
        const int result = Dialog.CheckWork();
        {
            owl::TCriticalSection::Lock guard(Lock);
            Result = result;
            Requested = false;
        }
        // Wakes the interface that waits for the check.
        PostToDialog(0, std::string());
    }
    return 0;
}

win32::UINT TFileCheckDlg::SetStepInterval(win32::UINT milliseconds) {
    return stepMs.exchange(milliseconds);
}

// The thread is only constructed here; SetupWindow starts it.
TFileCheckDlg::TFileCheckDlg(const std::string& path, const std::string& host,
                             owl::TWindow* parent, int resId, owl::TModule* module)
    : owl::TDialog(parent, resId, module), Path(path), Host(host), Thread(*this) {
    resources::RegisterFtpDialogResources();
    OnMessage(WmNotice, [this](win32::WPARAM, win32::LPARAM) -> win32::LRESULT {
        TakeNotices();
        return 0;
    });
    OnCommand(win32::IDHELP, [this] { CmHelp(); });
}

// Unregisters the receiver only if it still holds this dialog's handle, which leaves a newer
// dialog's registration alone. The connection and session close before Stop, so Stop does not wait
// on a search stuck on the server. Queued notices are dropped afterwards because no window remains
// to take them.
TFileCheckDlg::~TFileCheckDlg() {
    win32::HWND self = GetHandle();
    noticeReceiver.compare_exchange_strong(self, 0);
    // Closing the connection ends a search the thread is waiting in.
    CloseConnection();
    if (Session) {
        wininet::InternetCloseHandle(Session);
        Session = nullptr;
    }
    Thread.Stop();
    {
        std::lock_guard<std::mutex> guard(noticeLock);
        pendingNotices.clear();
    }
    UpdateTrayIcon(TrayModify, TrayIconProgram, std::string());
}

// Pumping messages after each report repaints the status line and lets Cancel through during long
// steps. Callers must therefore expect re-entrant message handling here.
void TFileCheckDlg::Report(const std::string& text) {
    SetDlgItemText(IdStatus, text);
    UpdateTrayIcon(TrayModify, TrayIconProgram, text);
    owl::PumpWaitingMessages();
}

// Holds the lock only to pop, so Report's pumping runs unlocked while callbacks keep queueing. A
// REQUEST_COMPLETE notice while still in Connect moves the dialog to Connected and re-arms the
// timer, which EvTimer left stopped on ERROR_IO_PENDING.
void TFileCheckDlg::TakeNotices() {
    for (;;) {
        std::pair<wininet::DWORD, std::string> notice;
        {
            std::lock_guard<std::mutex> guard(noticeLock);
            if (pendingNotices.empty())
                return;
            notice = std::move(pendingNotices.front());
            pendingNotices.pop_front();
        }
        if (notice.first == 0 && notice.second.empty())
            continue;  // only a wake-up
        Report(notice.second);
        if (notice.first == wininet::INTERNET_STATUS_REQUEST_COMPLETE && State == Connect) {
            State = Connected;
            SetTimer(StepTimer, stepMs);
        }
    }
}

// Clears leftovers from an earlier dialog before anything can queue. If opening the session or
// installing the callback fails, no timer is set, and the dialog stays in Connect until the user
// cancels.
void TFileCheckDlg::SetupWindow() {
    owl::TDialog::SetupWindow();
    {
        std::lock_guard<std::mutex> guard(noticeLock);
        pendingNotices.clear();
    }
    Report("Initializing...");
    State = Connect;
    Session = wininet::InternetOpen(Agent, wininet::INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    if (!Session) {
        ReportFailure(113, wininet::GetLastError());
        return;
    }
    if (wininet::InternetSetStatusCallback(Session, StatusCallback) ==
        wininet::INTERNET_INVALID_STATUS_CALLBACK) {
        ReportFailure(119, wininet::GetLastError());
        return;
    }
    noticeReceiver = GetHandle();
    Thread.Start();
    SetTimer(StepTimer, stepMs);
}

// Each step kills the timer first, so a step that pumps messages cannot be re-entered by its own
// timer. The timer is re-armed at the end only while the window exists. Connect tries
// InternetConnect once per tick, Connected moves to Checking, Checking closes with the search
// result, and Closing closes with 2.
void TFileCheckDlg::EvTimer(win32::UINT timerId) {
    if (timerId != StepTimer) {
        owl::TDialog::EvTimer(timerId);
        return;
    }
    KillTimer(StepTimer);
    DefaultProcessing();
    owl::PumpWaitingMessages();
    // The pumped messages may have closed the dialog.
    if (!IsWindow())
        return;
    switch (State) {
        case Connect: {
            Report("Connecting...");
            if (CancelPending) {
                State = Closing;
                break;
            }
            const wininet::HINTERNET connection = wininet::InternetConnect(
                Session, Host, wininet::INTERNET_DEFAULT_FTP_PORT, AnonymousUser,
                AnonymousPassword, wininet::INTERNET_SERVICE_FTP, 0, 0);
            if (connection) {
                Connection = connection;
                State = Connected;
                break;
            }
            const wininet::DWORD error = wininet::GetLastError();
            if (error == wininet::ERROR_IO_PENDING)
                return;  // the completion notice moves the dialog on
            // Tried again every second; said once. Said on every try, a box
            // would stand between the user and Cancel each second, and the
            // log would grow a line a second while the server stays away.
            if (!ConnectFailureReported)
                ReportFailure(176, error);
            ConnectFailureReported = true;
            break;
        }
        case Connected:
            Report("Processing Actions...");
            State = Checking;
            break;
        case Checking: {
            // Blocks here, pumping messages, until the thread finishes; a cancel meanwhile only
            // sets CancelPending.
            const int result = RunCheck();
            CloseConnection();
            // A cancel during the search does not change its result.
            CloseWindow(result);
            return;
        }
        case Closing:
            CloseWindow(2);
            return;
        default:
            break;
    }
    if (IsWindow())
        SetTimer(StepTimer, stepMs);
}

// Waits in 50 ms slices of message handling. If the window closes while the thread still works,
// the result is 2, because the thread has not produced one yet.
int TFileCheckDlg::RunCheck() {
    Thread.RequestCheck();
    while (Thread.IsChecking() && IsWindow())
        owl::WaitForMessages(50);
    return Thread.IsChecking() ? 2 : Thread.GetResult();
}

// Runs on the check thread, so it reports through PostToDialog and never touches the window. A
// failed search, whether no match or a lost connection, gives 2. A match gives 1 for a file and 2
// for a folder, judged by the first entry found.
int TFileCheckDlg::CheckWork() {
    PostToDialog(0, ExpandMacrosCopy(FormatText("FTP Filecheck '%s'...", Path.c_str())));
    wininet::WIN32_FIND_DATA found;
    const wininet::HINTERNET search =
        wininet::FtpFindFirstFile(Connection.load(), ExpandMacrosCopy(Path), &found,
                                  wininet::INTERNET_FLAG_EXISTING_CONNECT, 0);
    if (!search) {
        ReportFailure(236, wininet::GetLastError());
        return 2;
    }
    wininet::InternetCloseHandle(search);
    return (found.dwFileAttributes & wininet::FILE_ATTRIBUTE_DIRECTORY) ? 2 : 1;
}

// The exchange lets only the first caller, the destructor or the Checking step, get and close the
// handle.
void TFileCheckDlg::CloseConnection() {
    if (wininet::HINTERNET connection = Connection.exchange(nullptr))
        wininet::InternetCloseHandle(connection);
}

// During Checking a cancel is only noted, and the dialog later closes with the search's own
// result. In any other state the dialog closes at once with 2.
void TFileCheckDlg::CmCancel() {
    if (State == Checking) {
        CancelPending = true;
        return;
    }
    Report("Cancelling Action...");
    State = Closing;
    CloseWindow(2);
}

void TFileCheckDlg::CmHelp() {
    ShowActionHelpContents(GetHandle());
}

void TFileCheckDlg::EvHelp(const win32::HELPINFO& info) {
    ShowActionControlHelp(GetHandle(), info.iCtrlId);
}
