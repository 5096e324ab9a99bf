#pragma once

#include "tests/support/child_process.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace testenv {

// The tests' own top-level window (xwindow_testwin), on the display DISPLAY
// names. Options as that program takes them: --class, --instance,
// --no-class, --title, --wm-name, --latin1, --frame, --ignore-close.
class TestWindow {
public:
    explicit TestWindow(const std::vector<std::string>& options);  // throws unless it shows up

    std::uint32_t Id() const { return id_; }

    // What reached the window since the last call: "closing" for a close
    // request it obeys, "close-ignored" for one it ignores. Exact, since a
    // ping sent now reaches the window after everything sent before it.
    std::vector<std::string> Received();

    // The window program's exit code; -1 when it has not ended in time.
    int WaitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    ChildProcess process_;
    std::uint32_t id_ = 0;
};

}  // namespace testenv
