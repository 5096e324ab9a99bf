#pragma once

#include <cstdint>
#include <string>

class TJobAction;
class TJAFTPSuperActionWnd;

namespace owl {
class TWindow;
}

// What the FTP child kinds share when they run inside a group's window.

// printf into a string of any length.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The start every child shares: prologue with the kind's counter, the cancel
// request cleared, and the parent window checked. Null when the parent is not
// a running group window: the child then has failed with "Internal error..."
// and its epilogue has run.
TJAFTPSuperActionWnd* StartFtpChild(TJobAction& child, int usagePosition, owl::TWindow* parent);

// Ends the child's run: the epilogue with `result`, which is returned.
int EndFtpChild(TJobAction& child, int result);

// Reports a failure in the child's own status text ("module(line) text" to
// the log, the status bar and, unless errors are ignored, a message box).
int FailFtpChild(TJobAction& child, const char* module, int line, const std::string& text);
int FailFtpChildCode(TJobAction& child, const char* module, int line, std::int32_t code);

// Whether a name can go on the control connection as it stands: a CR, LF or
// NUL would end the command early and smuggle in another.
bool IsSendableName(const std::string& name);
// Whether a listed name can only name a file inside the folder: no path of
// its own, nothing that ends a command early.
bool IsPlainName(const std::string& name);
inline constexpr const char* UnsendableNameText = "FTP -- Name Holds A Line Break";

// What a transfer fails with where the server or the data connection lets
// it down after the transfer began.
inline constexpr const char* TransferNotCompletedText = "FTP -- Transfer Not Completed By Server";
inline constexpr const char* ShorterThanListedText = "FTP -- File Shorter Than Listed";
inline constexpr const char* DataTimedOutText = "FTP -- Data Connection Timed Out";
inline constexpr const char* StorRefusedText = "FTP -- STOR Command Failed";
inline constexpr const char* ListingTooLargeText = "FTP -- Listing Larger Than 64 MiB";
