#pragma once

#include <string>

#include <sys/types.h>

namespace testenv {

// A private X display: Xvfb on a display number it finds free itself, so tests
// running side by side never share one. DISPLAY names it while the object
// lives, and programs the test starts inherit it.
class Xvfb {
public:
    // The screen as Xvfb takes it (width x height x depth). Throws when the
    // server does not come up.
    explicit Xvfb(const std::string& screen = "320x240x24");
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& Display() const { return display_; }

private:
    void Stop();

    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace testenv
