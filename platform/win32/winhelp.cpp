#include "platform/win32/winhelp.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace win32 {
namespace {

std::mutex hookMutex;
WinHelpHook winHelpHook;

}  // namespace

BOOL WinHelp(HWND window, const std::string& helpFile, UINT command, std::uintptr_t data) {
    WinHelpHook hook;
    {
        std::lock_guard lock(hookMutex);
        hook = winHelpHook;
    }
    if (hook)
        return hook(WinHelpCall{window, helpFile, command, data});
    if (command == HELP_QUIT)
        return TRUE;
    std::error_code error;
    return !helpFile.empty() && std::filesystem::is_regular_file(helpFile, error) ? TRUE : FALSE;
}

WinHelpHook SetWinHelpHook(WinHelpHook hook) {
    std::lock_guard lock(hookMutex);
    return std::exchange(winHelpHook, std::move(hook));
}

WinHelpRecorder::WinHelpRecorder(BOOL answer) : answer_(answer) {
    previous_ = SetWinHelpHook([this](const WinHelpCall& call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        return answer_;
    });
}

WinHelpRecorder::~WinHelpRecorder() {
    SetWinHelpHook(std::move(previous_));
}

std::vector<WinHelpCall> WinHelpRecorder::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace win32
