/*
 * Takes a status window from a host name to a started socket connect. LookUpAndConnect either uses
 * a dotted address directly or starts an asynchronous look-up, whose answer arrives through
 * EvHostInfoNotify; both paths end in OpenConnection. Each failing step settles the result at 2
 * before the status is set and the window closed with 2. State records which stage a notice may
 * belong to, and the kind's EvSocketNotify takes over once the connect is under way.
 */
#include "actions/net/socket_window.h"

#include "engine/action.h"
#include "netclient/socket_errors.h"

namespace {

// Room for the longest socket error text and its number.
constexpr int LookupTextSize = 128;

}  // namespace

std::string HostLookupErrorText(int error) {
    return TSocketError(error, LookupTextSize).GetText();
}

TSocketActionWnd::TSocketActionWnd(owl::TWindow* parent, TJobAction& action, TActiveWindows& active,
                                   const char* title, const char* module,
                                   const TConnectLines& lines, win32::UINT_PTR timer,
                                   win32::UINT limitMs)
    : TActionWnd(parent, action, active, title),
      Module(module),
      Lines(lines),
      Timer(timer),
      LimitMs(limitMs) {
    // Both notices are answered with 1; the handlers themselves decide whether a notice is still
    // wanted.
    OnMessage(owl::MSG_HOST_INFO_NOTIFY, [this](win32::WPARAM, win32::LPARAM l) {
        EvHostInfoNotify(l);
        return win32::LRESULT(1);
    });
    OnMessage(owl::MSG_SOCKET_NOTIFY, [this](win32::WPARAM, win32::LPARAM l) {
        EvSocketNotify(l);
        return win32::LRESULT(1);
    });
    OnCommand(win32::IDCANCEL, [this] { CmCancel(); });
}

// The socket and address are set up before either path, so a look-up's answer only has to fill in
// the network address. The timer started here bounds the look-up.
void TSocketActionWnd::LookUpAndConnect(const std::string& host, win32::WORD port) {
    Socket.SetNotificationWindow(GetHandle());
    Socket.SetSocketStyle(2, 1, 6);
    Address.SetFamily(2);
    Address.SetPort(owl::TWinSockDll::ToNetworkShort(port));
    StartTimer(Timer, LimitMs);
    if (!owl::TINetSocketAddress::IsAddressDottedDecimal(host)) {
        State = StateLookingUp;
        Step("Looking Up Host '" + host + "'...");
        // Only a look-up that fails to start is reported here; one that starts and then fails
        // comes back through EvHostInfoNotify.
        if (HostInfo.GetHostInfoAsync(GetHandle(), host) != owl::WINSOCK_NOERROR)
            FailWithError(Lines.LookupStart, HostInfo.GetLastError());
        return;
    }
    Address.SetNetworkAddress(host);
    OpenConnection(Lines.Create, Lines.Notify, Lines.Connect);
}

void TSocketActionWnd::EvHostInfoNotify(win32::LPARAM lParam) {
    // A late answer, after the stage has moved on or the run has stopped, is dropped, so it cannot
    // start a connect.
    if (State != StateLookingUp || !IsRunning())
        return;
    // The high word carries the look-up's error; 0 means a host entry is ready.
    const int error = win32::HIWORD(lParam);
    if (error != 0) {
        SettleFailure();
        // The status uses the socket error text rather than the code FailWithError passes, which
        // is why this failure takes its own path.
        Action.SetStatus(Module, Lines.LookupAnswer, HostLookupErrorText(error), 1);
        Step("Host not found...");
        CloseWindow(2);
        return;
    }
    Address.SetNetworkAddress(HostInfo.GetHostEntry().GetINetAddress());
    OpenConnection(Lines.CreateAfterLookup, Lines.NotifyAfterLookup, Lines.ConnectAfterLookup);
}

void TSocketActionWnd::OpenConnection(int createLine, int notifyLine, int connectLine) {
    Step("Creating Socket...");
    if (Socket.CreateSocket() != owl::WINSOCK_NOERROR) {
        FailWithError(createLine, Socket.GetLastError());
        return;
    }
    if (Socket.StartRegularNotification() != owl::WINSOCK_NOERROR) {
        FailWithError(notifyLine, Socket.GetLastError());
        return;
    }
    Step("Connecting Socket...");
    State = StateConnecting;
    // The timer is restarted so the connect gets the full limit, not what the look-up left.
    StartTimer(Timer, LimitMs);
    // WSAEWOULDBLOCK means the connect is pending and finishes later through the socket notices,
    // so only other errors fail here.
    if (Socket.Connect(Address) != owl::WINSOCK_NOERROR &&
        Socket.GetLastError() != winsock::WSAEWOULDBLOCK)
        FailWithError(connectLine, Socket.GetLastError());
}

void TSocketActionWnd::FailWithError(int line, int error) {
    SettleFailure();
    Action.SetStatusCode(Module, line, error, 1);
    CloseWindow(2);
}

void TSocketActionWnd::SettleFailure() {
    // Only an unsettled result (-1) is changed, so a result already decided is kept.
    if (Result == -1)
        Result = 2;
}

void TSocketActionWnd::CloseHeld() {
    HostInfo.CancelHostInfoAsync();
    Socket.CloseSocket();
}
