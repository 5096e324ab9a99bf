/*
 * Shared fixture for the action tests. SetUp registers the FTP, net and local action kinds, then
 * builds JobPath, a job key named after the running test so that tests never share registry keys.
 * The static helpers work under the classes root: they open keys without creating them, create
 * keys, and read back either a value's type and raw bytes or the names of a key's subkeys.
 */
#pragma once

#include "actions/ftp/kinds.h"
#include "actions/local/kinds.h"
#include "actions/net/kinds.h"
#include "platform/owl/regkey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Every kind registered, and a job key of the test's own below the root.
class ActionRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterFtpActionKinds();
        RegisterNetActionKinds();
        RegisterLocalActionKinds();
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Example: test SaveWritesTheBaseValues of fixture ActionRecordTest gives
        // "Software\QuillanTest\ActionRecordTest.SaveWritesTheBaseValues\Jobs\1A2B".
        JobPath = std::string("Software\\QuillanTest\\") + info->test_suite_name() + "." +
                  info->name() + "\\Jobs\\1A2B";
    }

    static owl::TRegKey Open(const std::string& path) {
        return owl::TRegKey(owl::TRegKey::GetClassesRoot(), path, win32::KEY_ALL_ACCESS,
                            owl::TRegKey::NoCreate);
    }
    static owl::TRegKey Create(const std::string& path) {
        return owl::TRegKey(owl::TRegKey::GetClassesRoot(), path);
    }
    static bool KeyExists(const std::string& path) { return Open(path).IsOpen(); }

    struct TStored {
        bool Exists = false;
        win32::DWORD Type = 0;
        std::vector<win32::BYTE> Data;
        // Reads up to four bytes as a little-endian number, and shorter data leaves the high bytes
        // zero. For example, bytes {0x18, 0, 0, 0} give 24.
        win32::DWORD Number() const {
            win32::DWORD n = 0;
            for (size_t i = 0; i < 4 && i < Data.size(); ++i) {
                n |= static_cast<win32::DWORD>(Data[i]) << (8 * i);
            }
            return n;
        }
        // Copies every stored byte, so a terminating zero, if one was stored, stays in the string.
        std::string Text() const { return std::string(Data.begin(), Data.end()); }
    };
    // A missing key or value gives Exists false, Type 0 and empty Data.
    static TStored Value(const std::string& path, const std::string& name) {
        TStored stored;
        owl::TRegKey key = Open(path);
        if (key.IsOpen() &&
            key.QueryValue(name, &stored.Type, stored.Data) == win32::ERROR_SUCCESS) {
            stored.Exists = true;
        }
        return stored;
    }
    static std::vector<std::string> SubkeyNames(const std::string& path) {
        std::vector<std::string> names;
        owl::TRegKey key = Open(path);
        std::string name;
        // Stops at the first index that fails, and gives an empty list when the key cannot be
        // opened.
        for (int i = 0; key.IsOpen() && key.EnumKey(i, name) == win32::ERROR_SUCCESS; ++i) {
            names.push_back(name);
        }
        return names;
    }

    std::string JobPath;
};
