#pragma once

#include "tests/support/desktop.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace testenv {

// A test program whose windows live on a desktop (Xvfb with a window
// manager) for the whole run: register it once as a global environment.
class DesktopApplication : public ::testing::Environment {
public:
    explicit DesktopApplication(std::string name) : Name(std::move(name)) {}

    void SetUp() override {
        Desktop = std::make_unique<testenv::Desktop>(false);
        App = std::make_unique<QApplication>(Argc, Argv);
    }
    void TearDown() override {
        App.reset();
        Desktop.reset();
    }

private:
    std::string Name;
    char* Argv[2] = {Name.data(), nullptr};
    int Argc = 1;
    std::unique_ptr<testenv::Desktop> Desktop;
    std::unique_ptr<QApplication> App;
};

}  // namespace testenv
