#pragma once

#include "platform/dde/ddeml.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace ddetest {

using dde::DWORD;
using dde::UINT;

// Runs the event loop until done() holds; false after timeoutMs.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    QTimer wake;  // lets the loop notice the deadline
    wake.start(10);
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// One transaction as a callback saw it.
struct Seen {
    UINT Type = 0;
    UINT Format = 0;
    dde::HCONV Conv = 0;
    std::string Text1;
    std::string Text2;
    std::string Data;
    dde::ULONG_PTR Data1 = 0;
    dde::ULONG_PTR Data2 = 0;
};

// What a test instance records and how it answers. Callbacks get no
// instance id, so each slot has its own callback function.
struct Peer {
    DWORD Instance = 0;
    std::vector<Seen> Log;
    std::function<dde::HDDEDATA(const Seen&)> Answer;  // none: TRUE for connects, else 0

    int Count(UINT type) const {
        int n = 0;
        for (const Seen& s : Log)
            n += s.Type == type;
        return n;
    }
    const Seen* Last(UINT type) const {
        for (auto it = Log.rbegin(); it != Log.rend(); ++it)
            if (it->Type == type)
                return &*it;
        return nullptr;
    }
    dde::HSZ Name(const std::string& text) {
        return dde::DdeCreateStringHandle(Instance, text, dde::CP_WINANSI);
    }
};

inline dde::HDDEDATA Record(Peer& peer, UINT type, UINT fmt, dde::HCONV conv, dde::HSZ hsz1,
                            dde::HSZ hsz2, dde::HDDEDATA data, dde::ULONG_PTR d1,
                            dde::ULONG_PTR d2) {
    Seen seen{type, fmt, conv, {}, {}, {}, d1, d2};
    if (hsz1)
        seen.Text1 = dde::DdeQueryString(peer.Instance, hsz1);
    if (hsz2)
        seen.Text2 = dde::DdeQueryString(peer.Instance, hsz2);
    if (data) {
        seen.Data.resize(dde::DdeGetData(data, nullptr, 0, 0));
        dde::DdeGetData(data, seen.Data.data(), DWORD(seen.Data.size()), 0);
    }
    peer.Log.push_back(seen);
    if (peer.Answer)
        return peer.Answer(seen);
    return type == dde::XTYP_CONNECT ? 1 : 0;
}

inline Peer PeerA;
inline Peer PeerB;

inline dde::HDDEDATA CallbackA(UINT t, UINT f, dde::HCONV c, dde::HSZ h1, dde::HSZ h2,
                               dde::HDDEDATA d, dde::ULONG_PTR d1, dde::ULONG_PTR d2) {
    return Record(PeerA, t, f, c, h1, h2, d, d1, d2);
}

inline dde::HDDEDATA CallbackB(UINT t, UINT f, dde::HCONV c, dde::HSZ h1, dde::HSZ h2,
                               dde::HDDEDATA d, dde::ULONG_PTR d1, dde::ULONG_PTR d2) {
    return Record(PeerB, t, f, c, h1, h2, d, d1, d2);
}

// The bytes of a data handle, which is then freed.
inline std::string TakeData(dde::HDDEDATA data) {
    std::string bytes(dde::DdeGetData(data, nullptr, 0, 0), '\0');
    dde::DdeGetData(data, bytes.data(), DWORD(bytes.size()), 0);
    dde::DdeFreeDataHandle(data);
    return bytes;
}

inline std::string SocketFolder() {
    return std::string(std::getenv("XDG_RUNTIME_DIR")) + "/quillan-dde";
}

}  // namespace ddetest
