#include "shutter/close_window.h"

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace {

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

}  // namespace

int main(int argc, char** argv) {
    // A display that goes away mid-search must end in an exit code, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    return shutter::CloseWindowOfClass(CommandLineText(argc, argv),
                                       [] { std::this_thread::sleep_for(kWaitStep); });
}
