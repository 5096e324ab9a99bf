#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace testenv {

// Handles UI events until `done` holds or `timeoutMs` ran out; returns
// whether it holds. Waits on the event loop, never by sleeping.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return done();
        QTimer bound;
        bound.setSingleShot(true);
        bound.start(int(std::min<qint64>(left, 2)));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace testenv
