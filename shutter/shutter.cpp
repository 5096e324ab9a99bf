#include "platform/win32/xwindow/xwindow.h"

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace {

constexpr int kWaitAttempts = 15;
constexpr auto kWaitStep = std::chrono::milliseconds(100);

// The shell has split the command line into words and taken its quotes away:
// the words joined by blanks are the text that followed the program name.
std::string CommandLineText(int argc, char** argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            text += ' ';
        text += argv[i];
    }
    return text;
}

int CloseWindowOfClass(const std::string& className) {
    win32::XHWND window = win32::FindWindow(className.c_str(), nullptr);
    if (!window)
        return 1;
    if (!win32::PostMessage(window, win32::WM_CLOSE, 0, 0))
        return 1;

    // Give the window a moment to go; whether it does changes nothing.
    for (int attempt = 0; attempt < kWaitAttempts && window; ++attempt) {
        window = win32::FindWindow(className.c_str(), nullptr);
        std::this_thread::sleep_for(kWaitStep);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A display that goes away mid-search must end in an exit code, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    return CloseWindowOfClass(CommandLineText(argc, argv));
}
