#pragma once

#include "platform/owl/appimage.h"
#include "platform/win32/types.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QSystemTrayIcon;

// The notification-area icons of the program. Where the desktop has a tray,
// each icon is a Qt tray icon; without one the same calls keep the state
// (present, picture, tip) that callers and tests read. Mouse activity comes
// back as the mouse message numbers (WM_LBUTTONUP, WM_RBUTTONUP,
// WM_LBUTTONDBLCLK) through the icon's notify function on the UI thread.
// Calls from other threads are carried over to the UI thread.
namespace owl {

class TTrayService {
public:
    using TNotify = std::function<void(win32::UINT iconId, win32::UINT mouseMessage)>;

    static TTrayService& Get();

    // Whether the desktop shows tray icons now (a tray host runs).
    bool IsAvailable() const;

    // A null picture or tip leaves that part as it is (on Add: no picture,
    // empty tip). Add fails for an icon that exists, Modify and Delete for
    // one that does not.
    bool Add(win32::UINT id, const TPicture* picture, const std::string* tip, TNotify notify);
    bool Modify(win32::UINT id, const TPicture* picture, const std::string* tip);
    bool Delete(win32::UINT id);

    // State, for the program and its tests.
    bool IsPresent(win32::UINT id) const;
    std::string GetTip(win32::UINT id) const;
    int GetPictureChanges(win32::UINT id) const;  // how often a picture was set
    // Acts as the user's mouse on the icon would.
    void Notify(win32::UINT id, win32::UINT mouseMessage);

    // Removes every icon (program end).
    void Clear();

    // Test seam: fixes what IsAvailable answers; nullopt asks the desktop.
    void SetAvailableForTest(std::optional<bool> available) { AvailableForTest = available; }

private:
    struct TIcon {
        std::string Tip;
        int PictureChanges = 0;
        TNotify NotifyFn;
        QSystemTrayIcon* Qt = nullptr;  // owned; UI thread only
    };

    static bool HasDesktop();
    void ApplyOnUiThread(win32::UINT id, std::shared_ptr<TPicture> picture,
                         std::shared_ptr<std::string> tip);

    std::optional<bool> AvailableForTest;
    mutable std::recursive_mutex Lock;
    std::map<win32::UINT, TIcon> Icons;
};

}  // namespace owl
