#pragma once

#include "platform/winsock/winsock.h"

#include <functional>
#include <memory>

class QSocketNotifier;

namespace owl {

// Wakes a window's work when a socket can be read (bytes wait or the peer
// closed), so a transfer need not poll on a timer. One call back per Arm,
// on the UI thread; Disarm before the socket is closed.
// Arm is never called from the call back of another socket.
class TSocketWatch {
public:
    TSocketWatch();
    ~TSocketWatch();
    TSocketWatch(const TSocketWatch&) = delete;
    TSocketWatch& operator=(const TSocketWatch&) = delete;

    void Arm(winsock::SOCKET socket, std::function<void()> ready);
    void Disarm();
    bool IsArmed() const;

private:
    std::unique_ptr<QSocketNotifier> Notifier;
    winsock::SOCKET Socket = winsock::INVALID_SOCKET;
    std::function<void()> Ready;
};

}  // namespace owl
