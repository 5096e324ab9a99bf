#pragma once

#include "netclient/internet.h"
#include "platform/owl/dialog.h"
#include "platform/owl/thread.h"
#include "resources/ftp_dialogs.h"

#include <atomic>
#include <string>

class TFileCheckDlg;

// Runs the search of the file check off the user-interface thread.
class TFileCheckThread : public owl::TThread {
public:
    explicit TFileCheckThread(TFileCheckDlg& dialog) : Dialog(dialog) {}
    ~TFileCheckThread() override;

    void RequestCheck();
    // Whether a requested check has not finished yet.
    bool IsChecking() const;
    int GetResult() const;
    // Asks the thread to end and waits for it, however long its search takes.
    void Stop();

protected:
    int Run() override;

private:
    TFileCheckDlg& Dialog;
    owl::TCriticalSection Lock;
    win32::Event Wake;
    bool Requested = false;
    int Result = 2;
};

// Asks an FTP server, logged in anonymously, whether a path names a file:
// ends with 1 when it does, 2 when it names a folder, nothing, or the check
// failed or was cancelled. The server's progress notices reach the dialog
// only as posted messages.
class TFileCheckDlg : public owl::TDialog {
public:
    enum TState : short { Constructed = 0, Connect = 1, Connected = 2, Checking = 3, Closing = 4 };
    static constexpr win32::UINT_PTR StepTimer = 1;
    static constexpr win32::UINT StepMs = 1000;

    TFileCheckDlg(const std::string& path, const std::string& host, owl::TWindow* parent,
                  int resId = resources::IDD_FILECHECK, owl::TModule* module = nullptr);
    // Ends a running check, joins the thread and closes the session.
    ~TFileCheckDlg() override;

    void SetupWindow() override;
    void EvTimer(win32::UINT timerId) override;
    void CmCancel() override;
    // Help (9) opens the help file's contents; F1 over a control the pop-up
    // whose context is the control's id.
    void CmHelp();
    void EvHelp(const win32::HELPINFO& info) override;

    // The search, on the check thread: 1 for a file, 2 otherwise.
    int CheckWork();
    short GetState() const { return State; }

    // Test seam: the interval of the step timer (1000 ms unless set); returns
    // the old one.
    static win32::UINT SetStepInterval(win32::UINT milliseconds);

private:
    // Status line and tray tip; on the user-interface thread only.
    void Report(const std::string& text);
    // Hands the waiting notices to Report.
    void TakeNotices();
    // Asks the thread for the check and lets the interface run until it ends.
    int RunCheck();
    void CloseConnection();

    std::string Path;
    std::string Host;
    short State = Constructed;
    bool CancelPending = false;
    bool ConnectFailureReported = false;
    wininet::HINTERNET Session = nullptr;
    std::atomic<wininet::HINTERNET> Connection{nullptr};
    TFileCheckThread Thread;
};
