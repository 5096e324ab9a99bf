#pragma once

#include "platform/owl/socket.h"

#include <memory>
#include <string>
#include <vector>

// Asynchronous host-name look-up whose answer is posted to a window. The
// look-up itself is winsock::gethostbyname, so a test's resolver (the seam,
// winsock::SetHostResolver) answers it and no name server is ever asked.
namespace owl {

struct THostEntry {
    std::string Name;
    std::vector<win32::DWORD> Addresses;  // IPv4, network byte order

    // The first address; INADDR_NONE when there is none.
    win32::DWORD GetINetAddress() const;
};

class THostInfoManager {
public:
    THostInfoManager();
    // Cancels a look-up still running: its answer is never posted.
    ~THostInfoManager();
    THostInfoManager(const THostInfoManager&) = delete;
    THostInfoManager& operator=(const THostInfoManager&) = delete;

    // Starts looking the name up; the answer comes to `window` as `message`
    // with the error (0 when found) in the high 16 bits of lParam. Returns
    // WINSOCK_ERROR (LastError WSAEINVAL) for an empty name, no window or a
    // look-up already running.
    int GetHostInfoAsync(win32::HWND window, const std::string& name,
                         win32::UINT message = MSG_HOST_INFO_NOTIFY);
    // Drops the running look-up's answer.
    void CancelHostInfoAsync();
    bool IsRunning() const;

    // The entry of the last answered look-up (empty after a failure).
    THostEntry GetHostEntry() const;
    int GetLastError() const { return LastError; }

private:
    struct TRequest;
    std::shared_ptr<TRequest> Request;
    int LastError = 0;
};

}  // namespace owl
