#pragma once

#include "actions/frame/action_window.h"
#include "netclient/ftp_client.h"

#include <cstddef>
#include <string>

class TJobAction_FTPSuper;

// The FTP group's status window: owns the group's connection, drives the
// login and the children from a one-second step timer, and lends the
// logged-in client, its status line and its progress display to the child
// it runs.
class TJAFTPSuperActionWnd : public TActionWnd {
public:
    enum TState : short { Created = 0, Connect = 1, Run = 2, Close = 3 };
    static constexpr win32::UINT_PTR StepTimer = 1;
    static constexpr win32::UINT StepMs = 1000;

    TJAFTPSuperActionWnd(owl::TWindow* parent, TJobAction_FTPSuper& group);
    // Sends "Quit" and closes the connection (through the client).
    ~TJAFTPSuperActionWnd() override;

    void SetupWindow() override;
    void EvTimer(win32::UINT timerId) override;
    // Hands the request to the running child, or ends the group at once
    // when no child runs.
    void CmCancel() override;

    // The child contract: the group's status text and progress, shown
    // program-wide, then the waiting messages are handled.
    void SetStatusText(const std::string& text);
    void SetProgress(short percent);
    QL_FTPClient& GetClient() { return Client; }
    // How long a data connection may stay silent before a child gives up.
    int GetReceiveTimeOut() const { return ReceiveTimeOutMs; }

    // "Running Action...", progress 0, then the current child's Execute with
    // this window as its parent; the child's result.
    int RunCurrentAction();

    // The live group windows, innermost last (the group's Cancel goes to the
    // top one).
    static TActiveWindows Active;

    // Test seam: the receive and send time-out of the connections of every
    // group window made afterwards (30 s unless set); returns the old one.
    static int SetClientTimeOut(int milliseconds);

private:
    void StepConnect();
    void StepRun();
    void StepClose();
    void LoginFailed(int result);
    // Handles what waits in the queue; a cancel may arrive here.
    void PumpWaiting();
    bool ChildRemains() const;
    // After a failed run: the children that never ran carry the failure
    // that stopped them, so that none of them reads as a success.
    void MarkChildrenNotRun();

    TJobAction_FTPSuper& Group;
    QL_FTPClient Client;
    int ReceiveTimeOutMs;
    // The child iterator, made when the login succeeds.
    bool HaveIterator = false;
    std::size_t Current = 0;
    // How many children this run has started; the rest did not run.
    std::size_t Started = 0;
    int LastChildResult = 1;
    TJobAction* RunningChild = nullptr;
};

// What a stored port outside 1..65535 fails the login with.
inline constexpr const char* InvalidPortText = "FTP -- Invalid Port Number";
