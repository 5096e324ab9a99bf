// The owl tests that this program holds besides its own run on a desktop
// (Xvfb with a window manager) rather than offscreen: there a window's
// backing store is the X server's, and what shows is read back from it.
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

#include "tests/support/desktop.h"

namespace {

class TDesktopApplication : public ::testing::Environment {
public:
    void SetUp() override {
        Desktop = std::make_unique<testenv::Desktop>(false);
        App = std::make_unique<QApplication>(Argc, Argv);
    }
    void TearDown() override {
        App.reset();
        Desktop.reset();
    }

private:
    char Name[17] = "owl_desktop_test";
    char* Argv[2] = {Name, nullptr};
    int Argc = 1;
    std::unique_ptr<testenv::Desktop> Desktop;
    std::unique_ptr<QApplication> App;
};

[[maybe_unused]] const ::testing::Environment* const Registered =
    ::testing::AddGlobalTestEnvironment(new TDesktopApplication);

}  // namespace
