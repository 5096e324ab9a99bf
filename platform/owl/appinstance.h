#pragma once

#include "platform/win32/types.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

// Finding the running copy of the program: one per-user Unix domain socket,
// named after the main window's class name, in the user's runtime folder
// (win32::UserRuntimeFolder). A second copy connects and sends one message with an
// optional text; the running copy acknowledges it, the second copy confirms,
// and only then does the running copy hand it to the UI thread and answer
// with the handler's result, as SendMessage does. A request whose asker gave
// up before confirming is dropped, so both copies agree on whether it was
// taken.
namespace owl {

using win32::LPARAM;
using win32::LRESULT;
using win32::UINT;
using win32::WPARAM;

// One request on the wire: a fixed header (a magic number, the message, both
// parameters, the text's length) and the text.
struct TInstanceRequest {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    std::string Text;
};
// A longer text is cut to this on sending and refused on reading.
constexpr std::size_t MaxInstanceText = 64 * 1024;

std::string EncodeInstanceRequest(const TInstanceRequest& request);
// Reads one request through `read`, which fills exactly the bytes asked for
// or fails. False for a broken header or a text over the bound; nothing past
// the request's own bytes is asked for.
bool ReadInstanceRequest(const std::function<bool(void* data, std::size_t size)>& read,
                         TInstanceRequest& request);

// The socket path for a window class name; "" with the reason in *error when
// no folder of this user alone can be had.
std::string InstanceSocketPath(const std::string& className, std::string* error = nullptr);

// How long a second copy waits, in all, for the running copy to take its
// request.
constexpr int HandOverWaitMs = 30 * 1000;

// The running copy's one-byte acknowledgement of a request read whole, and
// the second copy's one-byte confirmation that it still wants it; and how
// long the running copy waits for that confirmation.
constexpr char InstanceAcknowledgement = 'A';
constexpr char InstanceConfirmation = 'G';
constexpr int HandOverConfirmWaitMs = 5000;

enum class TSendResult {
    NoRunningCopy,  // nothing listens (a stale socket counts as nothing)
    Delivered,      // the running copy took the request
    Withdrawn,      // no acknowledgement within the bound: the request is withdrawn
    Failed,         // a copy answered the connect but did not take the request
};

// The second copy's side. waitMs bounds the whole exchange, the wait for the
// handler's answer included (a password prompt may be on the other side);
// *result is set only when that answer came in time. Only Delivered means
// the request will be handled. The numbers travel as numbers: the running
// copy never takes one for an address. On Withdrawn and Failed, *why says
// what happened.
TSendResult SendToRunningCopy(const std::string& className, UINT msg, WPARAM wParam, LPARAM lParam,
                              const std::string& text, LRESULT* result = nullptr,
                              int waitMs = HandOverWaitMs, std::string* why = nullptr);

// The running copy's side: listens from Listen to Close (or destruction).
class TInstanceServer {
public:
    // Called on the server's own thread; it must pass the request on to the UI
    // thread and return the handler's result.
    using THandler =
        std::function<LRESULT(UINT msg, WPARAM wParam, LPARAM lParam, const std::string& text)>;
    // Called on the server's own thread for a request that was read whole but
    // whose asker had gone or did not confirm it: it is not handled.
    using TDroppedHandler =
        std::function<void(UINT msg, WPARAM wParam, LPARAM lParam, const std::string& text)>;

    TInstanceServer() = default;
    ~TInstanceServer();
    TInstanceServer(const TInstanceServer&) = delete;
    TInstanceServer& operator=(const TInstanceServer&) = delete;

    // Binds the socket (removing a stale one of a dead copy) and starts
    // serving. False when a live copy already owns it or the socket cannot
    // be made.
    bool Listen(const std::string& className, THandler handler, TDroppedHandler dropped = nullptr);
    void Close();
    bool IsListening() const { return ListenFd >= 0; }
    const std::string& Path() const { return SocketPath; }

private:
    void Serve();
    void ServeOne(int fd);
    bool AwaitConfirmation(int fd);

    THandler Handler;
    TDroppedHandler Dropped;
    std::string SocketPath;
    int ListenFd = -1;
    int WakePipe[2] = {-1, -1};
    std::atomic<bool> Stopping{false};
    std::thread Worker;
};

}  // namespace owl
