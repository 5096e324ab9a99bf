#include "platform/owl/appservices.h"

#include "platform/owl/thread.h"
#include "platform/win32/window.h"
#include "platform/winsock/winsock.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLocale>
#include <QMetaObject>
#include <QRect>
#include <QScreen>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace owl {

namespace {

int SignalPipe[2] = {-1, -1};
std::atomic<bool> SignalHandled{false};
// Replaced by each application that asks, and cleared when it goes, so a
// signal never reaches one that is gone.
std::mutex TerminateLock;
std::function<void()> TerminateHandler;

void HandleSignal(int) {
    if (SignalHandled.exchange(true))
        _exit(1);
    char c = 1;
    (void)!write(SignalPipe[1], &c, 1);
}

}  // namespace

win32::DWORD GetTickCount() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return win32::DWORD(ms.count());
}

win32::UINT_PTR SetSystemTimer(win32::UINT intervalMs,
                               std::function<void(win32::DWORD tickMs)> fn) {
    return win32::SetSystemTimer(intervalMs, [fn = std::move(fn)] { fn(GetTickCount()); });
}

bool KillSystemTimer(win32::UINT_PTR id) {
    return win32::KillSystemTimer(id) != 0;
}

void OnTerminateSignal(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> hold(TerminateLock);
        TerminateHandler = fn;
    }
    if (SignalPipe[0] >= 0 || !fn)
        return;
    if (pipe2(SignalPipe, O_CLOEXEC) != 0)
        return;
    struct sigaction sa {};
    sa.sa_handler = HandleSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // A watcher carries the signal over to the event loop.
    std::thread([] {
        SetCurrentThreadName("ql-signals");
        char c;
        while (read(SignalPipe[0], &c, 1) < 0) {
        }
        std::function<void()> handler;
        {
            std::lock_guard<std::mutex> hold(TerminateLock);
            handler = TerminateHandler;
        }
        if (!handler)
            handler = [] { win32::PostQuitMessage(0); };
        // With the posted messages, which every nested wait dispatches.
        win32::PostToUiThread(handler);
        // A wait blocked in a socket call never sees them: cut its sockets
        // once the close has had its chance to end the wait politely.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        winsock::ShutDownAllSockets();
    }).detach();
}

void SetWindowClassName(const std::string& className) {
    // Qt takes the class of WM_CLASS from the application name when it makes
    // the first window.
    QCoreApplication::setApplicationName(QString::fromStdString(className));
}

win32::POINT GetCursorPosition() {
    QPoint p = QCursor::pos();
    return win32::POINT{p.x(), p.y()};
}

win32::RECT GetScreenArea() {
    QRect area;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        for (QScreen* screen : QGuiApplication::screens())
            area = area.united(screen->geometry());
    if (area.isEmpty())
        area = QRect(0, 0, 640, 480);
    return win32::RECT{area.left(), area.top(), area.left() + area.width(),
                       area.top() + area.height()};
}

std::string GetClockProfileString(const std::string& key, const std::string& defaultValue) {
    if (const char* over = std::getenv("QUILLAN_CLOCK_FORMAT")) {
        std::string all = std::string(";") + over + ";";
        auto at = all.find(";" + key + "=");
        if (at != std::string::npos) {
            auto start = at + key.size() + 2;
            return all.substr(start, all.find(';', start) - start);
        }
    }
    QLocale locale;
    QString format = locale.timeFormat(QLocale::ShortFormat);
    bool twelve = format.contains("AP", Qt::CaseInsensitive);
    if (key == "iTime")
        return twelve ? "0" : "1";
    if (key == "iTLZero")
        return format.startsWith("hh") || format.startsWith("HH") ? "1" : "0";
    if (key == "sTime") {
        for (QChar c : format)
            if (!c.isLetter() && !c.isSpace())
                return QString(c).toStdString();
        return defaultValue;
    }
    if (key == "s1159")
        return twelve ? locale.amText().toLower().toStdString() : defaultValue;
    if (key == "s2359")
        return twelve ? locale.pmText().toLower().toStdString() : defaultValue;
    return defaultValue;
}

}  // namespace owl
