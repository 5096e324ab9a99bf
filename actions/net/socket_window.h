#pragma once

#include "actions/frame/action_window.h"
#include "platform/owl/hostinfo.h"
#include "platform/owl/socket.h"

#include <string>

// The text a failed host-name look-up is reported with: the socket error
// texts name the look-up failures, which the general error texts do not.
std::string HostLookupErrorText(int error);

// What the POP3 and clock status windows share: the host looked up when it is
// not a dotted address, then a stream socket created, its notices started and
// its connect begun, each failure reported with its Winsock error (result 2).
// The kind handles the socket's notices from then on.
class TSocketActionWnd : public TActionWnd {
public:
    enum : short {
        StateSetUp = 0,
        StateLookingUp = 1,
        StateConnecting = 2,
    };

    // The status lines of the failures before the connection is up; those of
    // the socket steps differ by whether a look-up came first.
    struct TConnectLines {
        int LookupStart;
        int Create;
        int Notify;
        int Connect;
        int LookupAnswer;
        int CreateAfterLookup;
        int NotifyAfterLookup;
        int ConnectAfterLookup;
    };

    void EvHostInfoNotify(win32::LPARAM lParam);
    virtual void EvSocketNotify(win32::LPARAM lParam) = 0;

protected:
    // `timer` is (re)started for `limitMs` at the start and again at the
    // connect: it bounds the look-up and the connect.
    TSocketActionWnd(owl::TWindow* parent, TJobAction& action, TActiveWindows& active,
                     const char* title, const char* module, const TConnectLines& lines,
                     win32::UINT_PTR timer, win32::UINT limitMs);

    // Looks `host` up (or takes it as an address) and connects to `port`.
    void LookUpAndConnect(const std::string& host, win32::WORD port);
    // The Winsock error reported on `line`, result 2.
    void FailWithError(int line, int error);
    // Settles the result at 2 before a failure is reported: a notice handled
    // while the report's message box is up (the server's close) must not
    // turn the run into a success. Close the window after the report.
    void SettleFailure();
    // Stops the look-up and closes the socket.
    void CloseHeld() override;

    const char* Module;
    owl::TStreamSocket Socket;

private:
    void OpenConnection(int createLine, int notifyLine, int connectLine);

    TConnectLines Lines;
    win32::UINT_PTR Timer;
    win32::UINT LimitMs;
    owl::THostInfoManager HostInfo;
    owl::TINetSocketAddress Address;
};
