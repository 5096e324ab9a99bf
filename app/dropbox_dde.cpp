/*
 * Serves the browser's DDE hand-over of a URL and registers the program with the browser.
 * DdeCallback answers each transaction: REGISTER raises DdeRegisterRequest, CONNECT accepts only
 * WWW_OpenURL on our service, and REQUEST goes to OpenUrl, which parses the item, appends it to
 * DropBoxQueue, sets PendingDropBoxEntry and fires the scheduler timer. TKickedThread gives both
 * workers a kick, wait and done cycle guarded by Lock. TDDEThread pauses first and then, on each
 * kick, tries the browsers in DdeServiceList until one accepts ftp and http. The callback, the
 * workers and the UI share BrowserConversation, BrowserRegistered, DdeRegisterRequest and
 * PendingDropBoxEntry.
 */
#include "app/dropbox_dde.h"

#include "app/dropbox_thread.h"
#include "app/main_client.h"
#include "app/program_state.h"
#include "engine/dropbox.h"
#include "engine/report.h"
#include "engine/settings.h"
#include "platform/dde/ddeml.h"
#include "platform/win32/window.h"

#include <cctype>
#include <cstdint>

namespace {

// Module tag passed to every ReportError call made from this file.
constexpr const char* ModuleName = "atxfrdlc";
// Traces are cut to TraceSize - 1, that is 2047 characters.
constexpr std::size_t TraceSize = 2048;
constexpr unsigned SchedulerTimerId = 1;

// Guards pauseHook, which tests may replace from any thread.
std::mutex pauseHookLock;
TDDEThread::TPauseHook pauseHook;

// The hook is copied under the lock and called outside it, so a hook that calls SetPauseHook
// cannot deadlock on the non-recursive mutex.
int PauseLength(int milliseconds) {
    TDDEThread::TPauseHook hook;
    {
        std::lock_guard lock(pauseHookLock);
        hook = pauseHook;
    }
    return hook ? hook(milliseconds) : milliseconds;
}

// Case-insensitive comparison of single bytes; lengths must match first. Each char goes through
// unsigned char so tolower never sees a negative value.
bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

bool ParseOpenUrlItem(std::string_view item, TOpenUrl& url) {
    // The opening quote.
    if (item.empty())
        return false;
    std::string_view rest = item.substr(1);
    std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view protocol = rest.substr(0, colon);
    // The "//" after the colon.
    if (rest.size() - colon - 1 < 2)
        return false;
    // Starts three characters past the colon and keeps everything up to the closing quote, which
    // drops the rest of the argument list.
    std::string_view hostAndPath = rest.substr(colon + 3);
    std::size_t quote = hostAndPath.find('"');
    if (quote != std::string_view::npos)
        hostAndPath = hostAndPath.substr(0, quote);
    // A trailing slash or backslash marks a folder, which is refused.
    if (!hostAndPath.empty() && (hostAndPath.back() == '/' || hostAndPath.back() == '\\'))
        return false;
    std::size_t separator = hostAndPath.find('/');
    if (separator == std::string_view::npos)
        separator = hostAndPath.find('\\');
    // A separator at position 0 would leave the host empty.
    if (separator == std::string_view::npos || separator == 0)
        return false;
    std::string_view path = hostAndPath.substr(separator);
    // The last dot anywhere in the path is used, so "/pub.d/file" yields "d/file" and is refused;
    // a path with no dot yields an empty extension and is refused too.
    std::size_t dot = path.rfind('.');
    std::string extension;
    if (dot != std::string_view::npos && dot > 0)
        for (char c : path.substr(dot + 1))
            extension += char(std::tolower(static_cast<unsigned char>(c)));
    if (extension != "exe" && extension != "zip" && extension != "arc")
        return false;
    // url is written only on success; a refused item leaves it as it was.
    url.Protocol = std::string(protocol);
    url.Host = std::string(hostAndPath.substr(0, separator));
    url.Path = std::string(path);
    return true;
}

std::string FormatDdeTrace(unsigned type, const std::string& text1, const std::string& text2) {
    static const char* const Classes[] = {
        "XTYP_ERROR",   "XTYP_ADVDATA",         "XTYP_ADVREQ",        "XTYP_ADVSTART",
        "XTYP_ADVSTOP", "XTYP_EXECUTE",         "XTYP_CONNECT",       "XTYP_CONNECT_CONFIRM",
        "XTYP_XACT_COMPLETE", "XTYP_POKE",      "XTYP_REGISTER",      "XTYP_REQUEST",
        "XTYP_DISCONNECT",    "XTYP_UNREGISTER", "XTYP_WILDCONNECT",
    };
    // The class is taken from the masked bits; indexes past the table, such as the monitor class,
    // get an empty name.
    unsigned index = (type & dde::XTYP_MASK) >> dde::XTYP_SHIFT;
    // Index 15 (the monitor class) has no name of its own.
    std::string trace = index < std::size(Classes) ? Classes[index] : "";
    trace += " [";
    // Only the first flag that is set is named, checked in the order NOBLOCK, NODATA, ACKREQ.
    if (type & dde::XTYPF_NOBLOCK)
        trace += "XTYPF_NOBLOCK";
    else if (type & dde::XTYPF_NODATA)
        trace += "XTYPF_NODATA";
    else if (type & dde::XTYPF_ACKREQ)
        trace += "XTYPF_ACKREQ";
    trace += "] " + text1 + "::" + text2;
    if (trace.size() > TraceSize - 1)
        trace.resize(TraceSize - 1);
    return trace;
}

// Returning 1 acknowledges a transaction; trace() logs it and returns 0, which refuses it.
std::uintptr_t TQuillanDlgClient::DdeCallback(unsigned type, unsigned, std::uintptr_t,
                                              std::uintptr_t hsz1, std::uintptr_t hsz2,
                                              std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    // Whole texts: a long URL is never cut into another file's name.
    const std::string text1 = hsz1 ? dde::DdeQueryString(DdeInstance, hsz1) : std::string();
    const std::string text2 = hsz2 ? dde::DdeQueryString(DdeInstance, hsz2) : std::string();
    // Read once, so every branch of one callback sees the same setting.
    const bool dropBoxOn = AppSettings().FTPDropBox.Get();
    auto trace = [&] {
        ReportError(ModuleName, 3496, FormatDdeTrace(type, text1, text2), 0);
        return std::uintptr_t(0);
    };
    switch (type) {
        case dde::XTYP_REGISTER:
            // While the Drop-Box is off, or a browser is already registered, a REGISTER is
            // acknowledged and nothing else happens.
            if (!dropBoxOn || BrowserRegistered)
                return 1;
            for (const std::string& name : DdeServiceList)
                if (!name.empty() && SameText(text1, name))
                    DdeRegisterRequest = 1;
            // Our own service's REGISTER also raises a request, as does any non-empty listed
            // browser name.
            if (SameText(text1, DdeServiceName))
                DdeRegisterRequest = 1;
            return 1;
        case dde::XTYP_CONNECT:
            // Accepted only while the Drop-Box is on, with topic WWW_OpenURL and our service name;
            // every other connection is traced and refused.
            if (dropBoxOn && SameText(text1, DdeOpenUrlTopic) && SameText(text2, DdeServiceName))
                return 1;
            return trace();
        case dde::XTYP_REQUEST:
            if (!SameText(text1, DdeOpenUrlTopic))
                return trace();
            return OpenUrl(text2);
        case dde::XTYP_CONNECT_CONFIRM:
        case dde::XTYP_DISCONNECT:
            return 1;
        case dde::XTYP_UNREGISTER:
            // When a service other than ours unregisters, BrowserRegistered drops, so the REGISTER
            // branch can raise requests again.
            if (!SameText(text1, DdeServiceName))
                BrowserRegistered = false;
            return 1;
        default:
            return trace();
    }
}

std::uintptr_t TQuillanDlgClient::OpenUrl(const std::string& item) {
    auto refuse = [] {
        // The browser fetches the file itself; ask it to take us again.
        DdeRegisterRequest = 1;
        return std::uintptr_t(0);
    };
    // Only one hand-over at a time: while an entry is pending or the intake thread is busy, the
    // URL is refused.
    if (PendingDropBoxEntry != 0 || (DropBoxThread && DropBoxThread->IsBusy()))
        return refuse();
    TOpenUrl url;
    if (!ParseOpenUrlItem(item, url))
        return refuse();
    std::uint32_t n = 0;
    // n receives the new entry's number; the entry starts with an empty destination.
    DropBoxQueue::AppendResult appended =
        DropBoxQueue::Append({url.Protocol, url.Host, url.Path, "", true}, &n);
    if (appended == DropBoxQueue::AppendResult::Failed) {
        ReportError(ModuleName, 3560, "Unable to queue " + url.Protocol + "://" + url.Host + url.Path,
                    0);
        return refuse();
    }
    // The reply is a four-byte value of 1 under the item name "dwServicingWindowID"; the name
    // handle is freed once the data handle exists.
    dde::HSZ itemName = dde::DdeCreateStringHandle(DdeInstance, "dwServicingWindowID",
                                                   dde::CP_WINANSI);
    const std::uint32_t one = 1;
    dde::HDDEDATA reply =
        dde::DdeCreateDataHandle(DdeInstance, &one, sizeof one, 0, itemName, dde::CF_TEXT, 0);
    dde::DdeFreeStringHandle(DdeInstance, itemName);
    // A duplicate is still answered, but -1 makes the intake thread show the duplicate notice
    // instead of asking for a destination.
    PendingDropBoxEntry = appended == DropBoxQueue::AppendResult::Duplicate ? -1 : std::int32_t(n);
    // The next scheduler tick follows at once and wakes the intake thread.
    SetTimer(SchedulerTimerId, 1);
    return reply;
}

void TQuillanDlgClient::EndBrowserConversation() {
    // exchange(0) clears the stored handle in the same step, so when the UI and the worker both
    // call this, only one of them disconnects.
    if (std::uintptr_t conv = BrowserConversation.exchange(0))
        dde::DdeDisconnect(conv);
    BrowserRegistered = false;
}

// ---- the worker base ----

void TKickedThread::Kick() {
    {
        // Request is set under Lock before Wake, so the waiting loop sees it as soon as it wakes.
        std::lock_guard lock(Lock);
        Request = true;
    }
    Wake();
}

void TKickedThread::Stop() {
    // Ending is set first, so the woken loop already sees the end when Terminate wakes it.
    Ending = true;
    // Wakes the wait as well.
    Terminate();
    // A box or a dialog it waits for on the UI thread gives up at once.
    std::thread::id worker = Worker.load();
    // Before the worker has started waiting, no thread id is recorded and there is nothing to
    // release.
    if (worker != std::thread::id())
        win32::ReleaseCallsFromThread(worker);
}

bool TKickedThread::WaitForKick() {
    // Recorded so that Stop can release the UI calls this thread is waiting on.
    Worker = std::this_thread::get_id();
    // Asleep until there is work or the end: an idle program stays still.
    while (!Requested() && !Ending && !ShouldTerminate())
        SleepUntilWoken(NoLimit);
    // When the thread is ending, this returns false even if a request is set; the request itself
    // is cleared only by Done.
    return Requested() && !Ending && !ShouldTerminate();
}

bool TKickedThread::Requested() {
    std::lock_guard lock(Lock);
    return Request;
}

void TKickedThread::Done() {
    std::lock_guard lock(Lock);
    Request = false;
}

// ---- browser registration ----

TDDEThread::TPauseHook TDDEThread::SetPauseHook(TPauseHook hook) {
    std::lock_guard lock(pauseHookLock);
    // After the swap, hook holds the previous hook, which goes back to the caller.
    std::swap(hook, pauseHook);
    return hook;
}

TDDEThread::TDDEThread(TQuillanDlgClient* owner) : Owner(owner) {}

TDDEThread::~TDDEThread() {
    // Stop and then wait, so Run has finished before any member is destroyed.
    Stop();
    WaitForExit();
}

std::string TDDEThread::GetRegisteredBrowserName() {
    std::lock_guard lock(Lock);
    return RegisteredBrowserName;
}

int TDDEThread::Run() {
    Worker = std::this_thread::get_id();
    // Requests made during the first pause wait for its end.
    Sleep(win32::DWORD(PauseLength(FirstPauseMs)));
    // Each turn: wait for a kick, then mark busy, clear the request, register, and clear busy.
    while (!ShouldTerminate() && !Ending) {
        if (!WaitForKick())
            continue;
        // Set before the request is taken: busy throughout, for IsBusy.
        Registering = true;
        // Taken before the work: a request made during it gets a turn of its own.
        Done();
        Register();
        Registering = false;
    }
    return 0;
}

bool TDDEThread::IsBusy() {
    // Registering covers the work itself, and Requested covers a kick that is still waiting, so
    // there is no gap in between.
    return Registering || Requested();
}

void TDDEThread::Register() {
    const owl::DWORD instance = Owner->GetDdeInstance();
    auto handle = [&](const std::string& text) {
        return dde::DdeCreateStringHandle(instance, text, dde::CP_WINANSI);
    };
    // Browsers are tried in list order and the first empty name ends the list; the first browser
    // that accepts both protocols wins.
    for (const std::string& name : DdeServiceList) {
        if (name.empty() || ShouldTerminate())
            break;
        // A conversation left from an earlier registration ends first.
        Owner->EndBrowserConversation();
        dde::HSZ service = handle(name);
        dde::HSZ topic = handle(DdeRegisterTopic);
        // When a browser does not answer the connection, the next name is tried.
        dde::HCONV conv = dde::DdeConnect(instance, service, topic, nullptr);
        dde::DdeFreeStringHandle(instance, service);
        dde::DdeFreeStringHandle(instance, topic);
        if (!conv)
            continue;
        // Stored so that EndBrowserConversation can hang up this conversation from either thread.
        Owner->BrowserConversation = conv;
        bool registered = true;
        for (auto [protocol, line] : {std::pair{"ftp", 4368}, std::pair{"http", 4382}}) {
            if (ShouldTerminate())
                return;
            // The item is our service name, a comma and the protocol, for example
            // "VRN9Quillan,ftp".
            dde::HSZ item = handle(std::string(DdeServiceName) + "," + protocol);
            dde::DWORD result = 1;
            // Each request waits at most 3000 ms.
            dde::HDDEDATA data = dde::DdeClientTransaction(nullptr, 0, conv, item, dde::CF_TEXT,
                                                           dde::XTYP_REQUEST, 3000, &result);
            dde::DdeFreeStringHandle(instance, item);
            if (data)
                dde::DdeFreeDataHandle(data);
            // A missing reply or a zero result counts as failure; the second value of the pair
            // goes to ReportErrorCode.
            if (!data || result == 0) {
                ReportErrorCode(ModuleName, line, std::int32_t(dde::DdeGetLastError(instance)),
                                0);
                registered = false;
                break;
            }
        }
        if (!registered) {
            // A partial acceptance is not kept: the conversation ends and the next browser is
            // tried.
            Owner->EndBrowserConversation();
            continue;
        }
        {
            std::lock_guard lock(Lock);
            // Written under Lock because GetRegisteredBrowserName reads it from other threads.
            RegisteredBrowserName = name;
        }
        Owner->BrowserRegistered = true;
        return;
    }
}
