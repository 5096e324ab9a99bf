#pragma once

#include "platform/win32/messages.h"
#include "platform/win32/types.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Help requests open the program's own help viewer (help_viewer.h) over its
// help file (help_file.h): a topic or the contents in the help window, a
// field's text in a pop-up at its control. A request never blocks: from
// another thread it is carried over to the UI thread.
namespace win32 {

struct WinHelpCall {
    HWND window = 0;
    std::string helpFile;
    UINT command = 0;
    std::uintptr_t data = 0;
};

// FALSE when the help file cannot be read or lacks the context asked for
// (HELP_CONTEXT, HELP_CONTEXTPOPUP); then nothing is shown. HELP_QUIT closes
// the help window and always succeeds. A test replaces the viewer with a hook.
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
