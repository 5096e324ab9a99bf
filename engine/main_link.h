#pragma once

#include <optional>
#include <string>

// How the engine and the action kinds reach the main window without knowing
// it: the application installs one link as soon as its frame exists and
// removes it before the frame goes. Each operation does nothing while the
// window part it needs (main client, message bar, tray icon) does not exist.
// Tests install a recording fake.
class TMainWindowLink {
public:
    virtual ~TMainWindowLink() = default;

    // The main client's status text (WM_QL_STATUSTEXT, sent): the message
    // bar and the tray tip. Returns when the UI thread has taken the text.
    virtual void SetStatusText(const std::string& text) = 0;

    // The status bar's progress gauge (WM_QL_PROGRESS, posted).
    virtual void SetProgress(int percent) = 0;

    // A report line on the frame's message bar (the error bar).
    virtual void SetErrorBarText(const std::string& line) = 0;

    // Why the log cannot be written, held on the error bar where report
    // lines do not replace it; an empty text ends the hold and the last
    // report line shows again.
    virtual void SetLogFailureText(const std::string& /*text*/) {}

    // Adds, changes or removes a tray icon (kind TrayIconProgram or
    // TrayIconMail); a tip of std::nullopt leaves the tip alone.
    virtual void UpdateTrayIcon(int operation, int kind, const std::optional<std::string>& tip) = 0;

    // Asks the main client to install the wallpaper bitmap of the Windows
    // directory (WM_QL_SETWALLPAPER, posted); false when it could not be asked.
    virtual bool PostSetWallpaper() { return false; }

    // A value of the main client's CurrentInfo table (the maker's version
    // information); none while the main client or its statistics service
    // does not exist.
    virtual std::optional<std::string> GetCurrentInfoValue(const std::string& /*key*/) {
        return std::nullopt;
    }
};

// Tray operations and icon kinds of UpdateTrayIcon.
inline constexpr int TrayAdd = 0;
inline constexpr int TrayModify = 1;
inline constexpr int TrayDelete = 2;
inline constexpr int TrayIconProgram = 0;
inline constexpr int TrayIconMail = 1;

// Installs the link (null removes it); safe from any thread.
void SetMainWindowLink(TMainWindowLink* link);
TMainWindowLink* GetMainWindowLink();

// The CurrentInfo value through the link; none while no link is installed.
std::optional<std::string> ReadCurrentInfo(const std::string& key);

// The one entry through which actions change the tray icons; nothing
// happens while no link is installed.
void UpdateTrayIcon(int operation, int kind, const std::optional<std::string>& tip);
