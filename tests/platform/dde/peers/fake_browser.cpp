// A stand-in web browser: registers a DDE service (by default "NETSCAPE"),
// accepts conversations on one topic (by default "WWW_RegisterProtocol") and
// answers every request with the 4-byte value 1 in CF_TEXT.
//
//   dde_fake_browser [--service NAME] [--topic TOPIC] [--refuse ITEM]...
//                    [--stall-ms N]
//
// --refuse ITEM   refuses requests for ITEM (repeatable)
// --stall-ms N    holds every request N ms before answering (a hung browser),
//                 or until its standard input closes
//
// It reports on standard output, one line each and at once: "READY" once
// registered, "CONNECT <topic>", "REQUEST <item>" (before any stall),
// "DISCONNECT", "REGISTER <service>" and "UNREGISTER <service>" for the
// notices it gets. It unregisters and ends with exit code 0 when its
// standard input closes.

#include "platform/dde/ddeml.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include <poll.h>
#include <unistd.h>

namespace {

using dde::DWORD;
using dde::UINT;

DWORD Instance = 0;
dde::HSZ TopicName = 0;
std::string Topic = "WWW_RegisterProtocol";
std::set<std::string> Refused;
int StallMs = 0;

void Report(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

dde::HDDEDATA Callback(UINT type, UINT, dde::HCONV, dde::HSZ hsz1, dde::HSZ hsz2, dde::HDDEDATA,
                       dde::ULONG_PTR, dde::ULONG_PTR) {
    std::string text1 = hsz1 ? dde::DdeQueryString(Instance, hsz1) : std::string();
    std::string text2 = hsz2 ? dde::DdeQueryString(Instance, hsz2) : std::string();
    switch (type) {
        case dde::XTYP_REGISTER:
            Report("REGISTER " + text1);
            return 1;
        case dde::XTYP_UNREGISTER:
            Report("UNREGISTER " + text1);
            return 1;
        case dde::XTYP_CONNECT:
            Report("CONNECT " + text1);
            return dde::DdeCmpStringHandles(hsz1, TopicName) == 0;
        case dde::XTYP_DISCONNECT:
            Report("DISCONNECT");
            return 1;
        case dde::XTYP_REQUEST: {
            Report("REQUEST " + text2);
            if (StallMs > 0) {
                pollfd input{STDIN_FILENO, POLLIN, 0};
                poll(&input, 1, StallMs);
            }
            if (Refused.count(text2))
                return 0;
            std::uint32_t one = 1;
            return dde::DdeCreateDataHandle(Instance, &one, sizeof one, 0, hsz2, dde::CF_TEXT, 0);
        }
        default:
            return 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string service = "NETSCAPE";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--service")
            service = argv[i + 1];
        else if (option == "--topic")
            Topic = argv[i + 1];
        else if (option == "--refuse")
            Refused.insert(argv[i + 1]);
        else if (option == "--stall-ms")
            StallMs = std::atoi(argv[i + 1]);
        else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (dde::DdeInitialize(&Instance, Callback, dde::APPCLASS_STANDARD, 0) != dde::DMLERR_NO_ERROR)
        return 3;
    TopicName = dde::DdeCreateStringHandle(Instance, Topic, dde::CP_WINANSI);
    dde::HSZ name = dde::DdeCreateStringHandle(Instance, service, dde::CP_WINANSI);
    if (!dde::DdeNameService(Instance, name, 0, dde::DNS_REGISTER))
        return 4;
    Report("READY");

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    app.exec();
    dde::DdeNameService(Instance, 0, 0, dde::DNS_UNREGISTER);
    dde::DdeUninitialize(Instance);
    return 0;
}
