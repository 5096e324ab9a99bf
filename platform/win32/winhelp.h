#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/messages.h"
#include "platform/win32/types.h"

// There is no help viewer for the system's help files on Linux: a help request
// is recorded and answered, never shown, and never blocks.
namespace win32 {

struct WinHelpCall {
    HWND window = 0;
    std::string helpFile;
    UINT command = 0;
    std::uintptr_t data = 0;
};

// Returns FALSE when the help file does not exist (HELP_QUIT always
// succeeds), TRUE otherwise.
BOOL WinHelp(HWND window, const std::string& helpFile, UINT command, std::uintptr_t data);

using WinHelpHook = std::function<BOOL(const WinHelpCall&)>;
WinHelpHook SetWinHelpHook(WinHelpHook hook);

// Records every request while it lives and answers it with a fixed result.
class WinHelpRecorder {
public:
    explicit WinHelpRecorder(BOOL answer = TRUE);
    ~WinHelpRecorder();
    WinHelpRecorder(const WinHelpRecorder&) = delete;
    WinHelpRecorder& operator=(const WinHelpRecorder&) = delete;
    std::vector<WinHelpCall> Calls() const;

private:
    mutable std::mutex mutex_;
    std::vector<WinHelpCall> calls_;
    BOOL answer_;
    WinHelpHook previous_;
};

}  // namespace win32
