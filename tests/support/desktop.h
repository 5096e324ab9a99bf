#pragma once

#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testenv {

// A desktop as a user has it, on a private display: Xvfb with a window
// manager (openbox) and, when asked, a tray host (trayer) along the bottom
// edge. Programs the test starts inherit DISPLAY.
class Desktop {
public:
    explicit Desktop(bool withTrayHost);  // throws when a part does not come up
    ~Desktop();

    // Starts the tray host later, as a panel started after the programs does.
    void StartTrayHost();

    const std::string& Display() const { return display_.Display(); }

private:
    Xvfb display_;
    std::optional<std::string> savedPlatform_;
    std::unique_ptr<ChildProcess> windowManager_;
    std::unique_ptr<ChildProcess> trayHost_;
};

// ICCCM state of a client window: withdrawn (hidden), normal or iconic
// (minimised). Reads its WM_STATE property.
enum class WindowState { Withdrawn = 0, Normal = 1, Iconic = 3 };

// Reading the display, each call on its own connection.
namespace x11 {

// The first client window of the window manager's list with this title.
std::uint32_t FindClient(const std::string& title);
WindowState StateOf(std::uint32_t window);
std::uint32_t ActiveWindow();
// Client windows from the bottom of the stacking order to the top; panels
// (docks), which stay above everything, left out.
std::vector<std::uint32_t> Stacking();
// A mapped window with this WM_CLASS class that the window manager does not
// manage (no WM_STATE): an icon embedded in the tray host.
std::uint32_t FindTrayIcon(const std::string& className);
std::string TitleOf(std::uint32_t window);
// The window's own width in pixels, without the window manager's frame.
int WidthOf(std::uint32_t window);

}  // namespace x11

// Polls the display (never the clock alone) until the condition holds;
// false when it did not within the time-out.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(15));

// Runs xdotool with these arguments; its exit code.
int Xdotool(const std::vector<std::string>& args);

}  // namespace testenv
