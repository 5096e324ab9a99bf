#pragma once

#include "actions/frame/action_window.h"
#include "engine/dropbox.h"
#include "netclient/http_download.h"
#include "platform/owl/socketwatch.h"

#include <cstdint>
#include <string>

class TJobAction_FTPDropBox;

// The length a "Content-length" header line gives: the number after the
// colon and any blanks. False when the line holds no colon or no plain
// number (digits, then nothing but blanks).
bool ParseContentLength(const char* line, std::int64_t& length);

// The status window of a Drop-Box run: one step per timer tick walks the
// queue from its head, fetches each pending web entry into its local file
// and counts a failed try for every entry that cannot be fetched.
class TJAFTPDropBoxActionWnd : public TActionWnd {
public:
    enum TState : short {
        Created = 0,
        NextEntry = 1,
        FtpEntry = 2,
        HttpEntry = 3,
        FtpFailed = 4,
        Body = 5,
        Done = 6,
    };
    static constexpr win32::UINT_PTR StepTimer = 1;
    static constexpr win32::UINT FirstTickMs = 1000;
    static constexpr win32::UINT TickMs = 10;
    // While a download waits on its socket, the deadlines are looked at
    // this often.
    static constexpr win32::UINT DeadlineTickMs = 1000;

    TJAFTPDropBoxActionWnd(owl::TWindow* parent, TJobAction_FTPDropBox& action);
    ~TJAFTPDropBoxActionWnd() override;

    void SetupWindow() override;
    void EvTimer(win32::UINT timerId) override;
    void CmCancel() override;

    static TActiveWindows Active;

    // Test seam: how long a server may stay silent (60 s unless set) before
    // the try fails; returns the old limit.
    static int SetStallLimit(int milliseconds);

    // How the next tick comes (the usual 10 ms between steps, or at once
    // while the body still waits, or when the socket has something).
    enum class TWake { Timer, Now, Socket };

private:
    void StepNextEntry();
    void StepHttp();
    void StepHeader();
    void StepBody();
    // One failed try of the current entry; the head stops for this run.
    void FailedTry();
    // The failed try of a download that had begun: the connection and the
    // partial file go too, and the run goes on with the next entry.
    void FailedDownload(int line, const std::string& text, const std::string& step);
    // A step report; false when a cancel arrived while it pumped.
    bool Report(const std::string& text);
    bool Progress(short percent);
    void PumpWaiting();

    TJobAction_FTPDropBox& DropBox;
    bool Unbroken = true;
    std::uint32_t Current = 0;
    std::uint32_t Last = 0;
    std::uint32_t MaxRetries = 0;
    DropBoxEntry Entry;
    bool RequestSent = false;
    TWake Wake = TWake::Timer;
    THttpFileDownload Download;
    owl::TSocketWatch Watch;
};
