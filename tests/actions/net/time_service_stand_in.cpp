// A stand-in of systemd's time service for the tests: owns
// org.freedesktop.timedate1 on the bus named by its first argument and
// answers SetTime. "accept" records the call's arguments, one line per call,
// in the file named by the third argument; any other second argument is
// the name of the error every call is refused with, and the fourth, when
// given, its message. Prints "ready" once it owns the name.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

class TimeService : public QDBusVirtualObject {
public:
    TimeService(std::string mode, std::string record, std::string refusal)
        : Mode(std::move(mode)), Record(std::move(record)), Refusal(std::move(refusal)) {}

    QString introspect(const QString&) const override {
        return "<interface name=\"org.freedesktop.timedate1\">"
               "<method name=\"SetTime\"><arg type=\"x\" direction=\"in\"/>"
               "<arg type=\"b\" direction=\"in\"/><arg type=\"b\" direction=\"in\"/></method>"
               "</interface>";
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != "org.freedesktop.timedate1" || message.member() != "SetTime")
            return false;
        const QList<QVariant> args = message.arguments();
        if (message.signature() != "xbb") {
            connection.send(message.createErrorReply("org.freedesktop.DBus.Error.InvalidArgs",
                                                     "SetTime takes (xbb)"));
            return true;
        }
        if (Mode != "accept") {
            connection.send(message.createErrorReply(QString::fromStdString(Mode),
                                                     QString::fromStdString(Refusal)));
            return true;
        }
        std::ofstream(Record, std::ios::app)
            << args[0].toLongLong() << ' ' << args[1].toBool() << ' ' << args[2].toBool() << ' '
            << message.isInteractiveAuthorizationAllowed() << '\n';
        connection.send(message.createReply());
        return true;
    }

private:
    std::string Mode;
    std::string Record;
    std::string Refusal;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(argv[1]), "stand-in");
    TimeService service(argv[2], argc > 3 ? argv[3] : "/dev/null",
                        argc > 4 ? argv[4] : "Not authorized");
    if (!bus.isConnected() || !bus.registerVirtualObject("/org/freedesktop/timedate1", &service) ||
        !bus.registerService("org.freedesktop.timedate1"))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
