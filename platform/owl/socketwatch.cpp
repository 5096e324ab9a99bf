#include "platform/owl/socketwatch.h"

#include <QSocketNotifier>

namespace owl {

TSocketWatch::TSocketWatch() = default;

TSocketWatch::~TSocketWatch() = default;

void TSocketWatch::Arm(winsock::SOCKET socket, std::function<void()> ready) {
    Ready = std::move(ready);
    if (!Notifier || Socket != socket) {
        Notifier.reset();
        Socket = socket;
        Notifier = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
        QObject::connect(Notifier.get(), &QSocketNotifier::activated, [this] {
            // Once per Arm: a socket left readable would call back for ever.
            Notifier->setEnabled(false);
            if (auto ready = Ready)
                ready();
        });
    }
    Notifier->setEnabled(true);
}

void TSocketWatch::Disarm() {
    // A disabled notifier no longer looks at the socket, so it may be closed.
    if (Notifier)
        Notifier->setEnabled(false);
}

bool TSocketWatch::IsArmed() const {
    return Notifier && Notifier->isEnabled();
}

}  // namespace owl
