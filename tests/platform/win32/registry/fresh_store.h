#pragma once

#include "platform/win32/registry/registry.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Each test works on a fresh store file of its own.
class FreshStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        win32::RegistryClose();
        file = testenv::TempPath("registry.db");
        setenv("QUILLAN_REGISTRY", file.c_str(), 1);
    }
    void TearDown() override { win32::RegistryClose(); }

    std::string file;
};
