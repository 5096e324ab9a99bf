#pragma once

#include "actions/frame/action_window.h"
#include "netclient/http_download.h"

#include <cstdint>
#include <string>

// What the comic-strip and weather-map status windows share: a step timer,
// the step-wise GET of one address into a file of the Windows directory, the
// conversion of the received picture into the wallpaper bitmap, and the
// request to the main window to install it. Each kind runs its own states.
class TWallpaperActionWnd : public TActionWnd {
public:
    static constexpr win32::UINT_PTR StepTimer = 1;
    static constexpr win32::UINT FirstStepMs = 1000;
    static constexpr win32::UINT NextStepMs = 10;
    // A body silent this long, or a header not whole this long after the
    // request, fails the run.
    static constexpr int DefaultStallMs = 60000;
    // Downloads larger than this are refused.
    static constexpr std::uint32_t MaxDownloadBytes = 64u * 1024 * 1024;
    // Addresses longer than this are refused.
    static constexpr std::size_t MaxAddressLength = 2048;

    // Test seam: the silence limit of windows made afterwards, which also
    // bounds the header's time; returns the old.
    static int SetStallTimeOut(int milliseconds);

    ~TWallpaperActionWnd() override;

    void SetupWindow() override;
    void EvTimer(win32::UINT timerId) override;
    // A file being received is closed and deleted; then "Cancelling
    // Action...", the closing state, the status text "User cancelled...".
    void CmCancel() override;

protected:
    enum class TRead { Waiting, Done, Failed };

    TWallpaperActionWnd(owl::TWindow* parent, TJobAction& action, TActiveWindows& active,
                        const char* title, const char* module, const char* firstStep,
                        bool pumpOnReport);

    // One step of the kind's states; the timer runs again after it while the
    // window has no result.
    virtual void RunState() = 0;
    // Whether a file is being received in the present state.
    virtual bool Receiving() const = 0;

    // The step text on the action and the status line (never the tray);
    // kinds that pump let the waiting messages run after it. False once the
    // window has ended, so the tick stops at once.
    bool Report(const std::string& text);
    bool ReportPercent(short percent);
    // The closing state, the text, result 2.
    void Fail(const std::string& text);

    // GET of host followed by path; a failure is reported ("Unable to connect
    // to server...") and ends the run.
    bool Request(const std::string& host, const std::string& path);
    // Reads the header lines that wait; at its end opens `fileName` in the
    // Windows directory for the body. Failures are reported.
    TRead ReadHeader(const std::string& fileName, int openLine);
    // Reads the body blocks that wait (at most about 4 MiB or 20 ms a tick)
    // into a file beside the received file's name, which it becomes once
    // the server closed or the announced length arrived ("Transfered ..."
    // reported). A failed or cancelled body leaves no file of that name.
    TRead ReadBody();
    // The received file as the wallpaper bitmap, which replaces the former
    // one only when written whole; the received file is removed afterwards,
    // also when it is no picture. Failures are reported and end the run.
    bool Convert();
    // Asks the main window to install the bitmap; "Successful...".
    void PostWallpaper();

    // The states of a picture's download, in order: its header (the body then
    // goes to "quillan.gif"), its body and conversion, its install, and the
    // state after it.
    struct TPictureStates {
        short Header;
        short Body;
        short Install;
        short Finish;
    };
    // One step of the picture's states (nothing in any other state);
    // `openLine` reports a file that cannot be opened.
    void RunPictureState(const TPictureStates& states, int openLine);

    // The received file's path.
    const std::string& GetFilePath() const { return FilePath; }

    const char* Module;

private:
    // Ends the try with the download's failure in words ("Server stopped
    // sending data..." and the like).
    void FailDownload(int line);
    // Lets the waiting messages run when the kind asks for it; false once
    // the window has ended.
    bool PumpIfAsked();
    void ReportTransfer(bool done);
    // Removes the received file's name, through the one opener.
    void RemoveReceived();

    const char* FirstStep;
    bool PumpOnReport;
    THttpFileDownload Download;
    std::string FilePath;
};

// The length a Content-length header line announces ("Content-length: 123");
// 0 for none or no number.
std::uint32_t ContentLengthOf(const char* headerLine);
