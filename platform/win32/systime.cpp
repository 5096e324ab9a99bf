/*
 * Sets the system clock by the first available route: a setter installed through
 * SetSystemClockSetter, then a direct clock_settime when the process holds CAP_SYS_TIME, then an
 * asynchronous SetTime call to the timedate1 service over D-Bus. Each request's callback sits in a
 * TClockRequest owned by the caller's shared_ptr. Answers reach it only through a weak_ptr, so
 * dropping the request silences the callback. The immediate routes post their result to the UI
 * thread, while the bus route answers from its watcher's finished signal. Bus error names are
 * mapped to errno values, and the service's own refusals carry cleaned-up text.
 */
#include "platform/win32/systime.h"

#include "platform/win32/window.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QString>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>

namespace win32 {

namespace {

constexpr int CapSysTime = 25;  // linux/capability.h

// Guards setter. SetSystemClockAsync copies the setter under this lock and calls the copy outside
// it, so a concurrent replacement never changes a call already in progress.
std::mutex setterLock;
TSystemClockSetter setter;

// Whether this process may set the clock itself: CAP_SYS_TIME in its
// effective set.
bool HoldsClockRight() {
    // CapEff is a hexadecimal mask of effective capabilities, and its bit CapSysTime is tested. A
    // missing file or line counts as the right not being held.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("CapEff:", 0) == 0)
            return (std::strtoull(line.c_str() + 7, nullptr, 16) >> CapSysTime) & 1;
    return false;
}

int SetClockDirectly(std::int64_t unixSeconds) {
    // Nanoseconds stay zero, so the clock is set to the whole second; returns 0 or the errno of
    // the failure.
    timespec when{};
    when.tv_sec = static_cast<std::time_t>(unixSeconds);
    return ::clock_settime(CLOCK_REALTIME, &when) == 0 ? 0 : errno;
}

// Refusals of authorization become EPERM, an absent answer ETIMEDOUT, and an unknown or
// unreachable service ENOTSUP. Any other name is EIO, which the caller treats as the service's own
// refusal and explains in words.
int ErrorFromBus(const QDBusError& error) {
    const QString name = error.name();
    if (name == "org.freedesktop.DBus.Error.AccessDenied" ||
        name == "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired" ||
        name == "org.freedesktop.DBus.Error.AuthFailed" ||
        name == "org.freedesktop.PolicyKit1.Error.NotAuthorized")
        return EPERM;
    if (name == "org.freedesktop.DBus.Error.NoReply" ||
        name == "org.freedesktop.DBus.Error.Timeout" ||
        name == "org.freedesktop.DBus.Error.TimedOut")
        return ETIMEDOUT;
    if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
        name == "org.freedesktop.DBus.Error.UnknownMethod" ||
        name == "org.freedesktop.DBus.Error.Disconnected")
        return ENOTSUP;
    return EIO;
}

// The bus of the time service: the system bus, or the one the environment
// names. A named bus is connected once per address.
QDBusConnection TimeServiceBus() {
    const char* address = std::getenv(TimeServiceBusVariable);
    if (!address || !*address)
        return QDBusConnection::systemBus();
    // A new address disconnects the previous named connection and opens another under the next
    // generation number, e.g. quillan-time-service-1 then quillan-time-service-2, so an old
    // connection name is never reused.
    static std::mutex lock;
    static std::string connected;
    static int generation = 0;
    std::lock_guard<std::mutex> guard(lock);
    const QString previous = "quillan-time-service-" + QString::number(generation);
    if (connected == address)
        return QDBusConnection(previous);
    if (!connected.empty())
        QDBusConnection::disconnectFromBus(previous);
    connected = address;
    return QDBusConnection::connectToBus(QString::fromUtf8(address),
                                         "quillan-time-service-" + QString::number(++generation));
}

// The answer of one request; cleared when the request is dropped.
struct TClockRequest {
    std::mutex Lock;
    TClockDone Done;
};

void Answer(const std::weak_ptr<TClockRequest>& weak, int error, const std::string& reason = {}) {
    std::shared_ptr<TClockRequest> request = weak.lock();
    if (!request)
        return;
    // The callback is moved out under the lock and run outside it, so a request's callback runs at
    // most once and may itself lock the request.
    TClockDone done;
    {
        std::lock_guard<std::mutex> guard(request->Lock);
        std::swap(done, request->Done);
    }
    if (done)
        done(error, reason);
}

void PostAnswer(const std::weak_ptr<TClockRequest>& weak, int error) {
    // Results already known are still delivered through the UI thread, like the bus route's
    // answer.
    PostToUiThread([weak, error] { Answer(weak, error); });
}

}  // namespace

std::shared_ptr<void> SetSystemClockAsync(std::int64_t unixSeconds, TClockDone done) {
    auto request = std::make_shared<TClockRequest>();
    request->Done = std::move(done);
    std::weak_ptr<TClockRequest> weak = request;
    TSystemClockSetter current;
    {
        std::lock_guard<std::mutex> guard(setterLock);
        current = setter;
    }
    // The installed setter takes precedence, so a test that installs one never reaches the real
    // clock or the bus.
    if (current) {
        PostAnswer(weak, current(unixSeconds));
        return request;
    }
    if (HoldsClockRight()) {
        PostAnswer(weak, SetClockDirectly(unixSeconds));
        return request;
    }
    QDBusConnection bus = TimeServiceBus();
    if (!bus.isConnected()) {
        PostAnswer(weak, ENOTSUP);
        return request;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.timedate1", "/org/freedesktop/timedate1",
                                       "org.freedesktop.timedate1", "SetTime");
    // Absolute time in microseconds; polkit may ask an administrator.
    call << qlonglong(unixSeconds * 1000000) << false << true;
    call.setInteractiveAuthorizationAllowed(true);
    // The watcher deletes itself later from its own finished handler. The handler holds only the
    // weak pointer, so once the request is dropped, Answer finds nothing to call.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, ClockServiceWaitMs));
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, [weak](QDBusPendingCallWatcher* finished) {
            const int error = finished->isError() ? ErrorFromBus(finished->error()) : 0;
            // A refusal of the service's own (its time sync is on, say)
            // is told in its words.
            std::string reason;
            if (error == EIO)
                reason = ClockRefusalText(finished->error().name().toStdString(),
                                          finished->error().message().toStdString());
            finished->deleteLater();
            Answer(weak, error, reason);
        });
    return request;
}

TSystemClockSetter SetSystemClockSetter(TSystemClockSetter replacement) {
    std::lock_guard<std::mutex> guard(setterLock);
    // After the swap, `replacement` holds the previous setter, which is returned.
    std::swap(setter, replacement);
    return replacement;
}

std::string ClockRefusalText(const std::string& errorName, const std::string& message) {
    // Whoever owns the name on the bus chose these words: one line, bounded.
    QString text = QString::fromUtf8(message.empty() ? errorName : message);
    // Control and format characters, newlines included, become spaces, and simplified() collapses
    // the runs into single spaces on one line. Text longer than ClockReasonLimit UTF-16 units is
    // cut, and a dangling high surrogate is dropped before "..." is added, so 200 units become 160
    // (or 159) plus three dots.
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = u' ';
    text = text.simplified();
    if (text.size() > ClockReasonLimit) {
        text.truncate(ClockReasonLimit);
        if (text.back().isHighSurrogate())
            text.chop(1);
        text += "...";
    }
    return text.toStdString();
}

std::string SystemErrorText(int error) {
    char buffer[256];
    // The GNU strerror_r, which returns the text (not always in buffer).
    return ::strerror_r(error, buffer, sizeof buffer);
}

}  // namespace win32
