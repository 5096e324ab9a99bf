#include "shutter/close_window.h"

#include "platform/win32/xwindow/xwindow.h"

namespace shutter {

int CloseWindowOfClass(const std::string& className, const std::function<void()>& pause) {
    win32::XHWND window = win32::FindWindow(className.c_str(), nullptr);
    if (!window)
        return 1;
    if (!win32::PostMessage(window, win32::WM_CLOSE, 0, 0))
        return 1;

    // Give the window a moment to go; whether it does changes nothing.
    for (int attempt = 0; attempt < kWaitAttempts && window; ++attempt) {
        window = win32::FindWindow(className.c_str(), nullptr);
        pause();
    }
    return 0;
}

}  // namespace shutter
