// The owl tests that this program holds besides its own run on a desktop
// (Xvfb with a window manager) rather than offscreen: there a window's
// backing store is the X server's, and what shows is read back from it.
#include "tests/support/desktop_application.h"

#include <gtest/gtest.h>

namespace {

[[maybe_unused]] const ::testing::Environment* const Registered =
    ::testing::AddGlobalTestEnvironment(new testenv::DesktopApplication("owl_desktop_test"));

}  // namespace
