/*
 * Runs one host-name look-up at a time on a detached thread and posts the result to a window as a
 * message. The manager and the thread share a TRequest through a shared_ptr, and its mutex guards
 * every field. Cancelling, or destroying the manager, marks the request and lets go of it, so a
 * thread that finishes later records Done and posts nothing.
 */
#include "platform/owl/hostinfo.h"

#include "platform/owl/thread.h"
#include "platform/win32/window.h"

#include <mutex>
#include <thread>

#include <netinet/in.h>

namespace owl {

// Shared with the look-up's thread, which may outlive the manager: a
// cancelled request keeps its answer to itself.
struct THostInfoManager::TRequest {
    // Guards Cancelled, Done and Entry between the manager and the look-up thread.
    std::mutex Lock;
    bool Cancelled = false;
    bool Done = false;
    THostEntry Entry;
};

win32::DWORD THostEntry::GetINetAddress() const {
    // Addresses are kept in network byte order, as the look-up returns them.
    return Addresses.empty() ? win32::DWORD(INADDR_NONE) : Addresses.front();
}

THostInfoManager::THostInfoManager() = default;

THostInfoManager::~THostInfoManager() {
    CancelHostInfoAsync();
}

bool THostInfoManager::IsRunning() const {
    if (!Request)
        return false;
    std::lock_guard<std::mutex> guard(Request->Lock);
    // A cancelled request no longer counts as running, though its thread may still be busy.
    return !Request->Done && !Request->Cancelled;
}

int THostInfoManager::GetHostInfoAsync(win32::HWND window, const std::string& name,
                                       win32::UINT message) {
    // A look-up still running makes a second one fail with WSAEINVAL instead of replacing it.
    if (name.empty() || !window || IsRunning()) {
        LastError = winsock::WSAEINVAL;
        winsock::WSASetLastError(LastError);
        return WINSOCK_ERROR;
    }
    auto request = std::make_shared<TRequest>();
    request->Entry.Name = name;
    Request = request;
    LastError = 0;
    try {
        // The thread holds its own share of the request, so the request outlives the manager as
        // long as the thread needs it.
        std::thread([request, window, name, message] {
            SetCurrentThreadName("ql-host-lookup");
            std::vector<winsock::IN_ADDR> found;
            const int error = winsock::gethostbyname(name, found);
            // The lock is taken after the look-up, so a cancel during the look-up only waits for
            // this short section.
            std::lock_guard<std::mutex> guard(request->Lock);
            // Done is set even when cancelled, so the request is complete however it ends.
            request->Done = true;
            if (request->Cancelled)
                return;
            for (const winsock::IN_ADDR& address : found)
                request->Entry.Addresses.push_back(address.s_addr);
            // Addresses are dropped on failure, so a failed look-up gives an empty entry.
            if (error != 0)
                request->Entry.Addresses.clear();
            // The error goes in the high word of lParam, 0 when found; wParam and the low word are
            // 0.
            win32::PostMessage(window, message, 0, win32::MAKELPARAM(0, win32::WORD(error)));
        }).detach();
    } catch (const std::system_error&) {
        // The thread could not be started: the request is dropped and the error is WSAENOBUFS.
        Request.reset();
        LastError = winsock::WSAENOBUFS;
        winsock::WSASetLastError(LastError);
        return WINSOCK_ERROR;
    }
    return WINSOCK_NOERROR;
}

void THostInfoManager::CancelHostInfoAsync() {
    if (!Request)
        return;
    {
        std::lock_guard<std::mutex> guard(Request->Lock);
        Request->Cancelled = true;
    }
    // Dropping the request makes IsRunning false and GetHostEntry empty at once.
    Request.reset();
}

THostEntry THostInfoManager::GetHostEntry() const {
    if (!Request)
        return THostEntry();
    std::lock_guard<std::mutex> guard(Request->Lock);
    // Only a finished look-up has an entry; one still running gives an empty entry.
    return Request->Done ? Request->Entry : THostEntry();
}

}  // namespace owl
