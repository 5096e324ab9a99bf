#pragma once

#include <functional>
#include <string>

namespace testenv {

// A private folder for this test process, removed when the process ends.
// The registry stores of its tests live in it (QUILLAN_REGISTRY).
const std::string& TempDir();

// A fresh path inside TempDir() (the file itself is not created).
std::string TempPath(const std::string& name);

// Root of the source tree, for fixtures kept beside the tests.
std::string SourceDir();

// Closes the registry store and names a fresh, empty one in TempDir(). Every
// test starts on one of its own this way, whatever its fixture does.
void UseFreshStore();

// Adds a step that drops what a test left in the process's memory (caches of
// the store, counters), run before each test while the old store is still
// open. Returns true, for a static initialiser of the program that needs it.
bool ForgetBetweenTests(std::function<void()> forget);

// Prepares the environment every test process shares, and a store for each
// test; called by the mains.
void SetUp();

// True where every server a test starts must start (QUILLAN_REQUIRE_SERVERS
// set, as CI sets it): a test that cannot start its server fails there
// instead of passing as skipped.
bool ServersRequired();

}  // namespace testenv

// Skips the test for a server that cannot start, or fails it where servers
// are required. Use in a test body or SetUp: it returns from the function.
#define QUILLAN_SKIP_WITHOUT_SERVER(why)          \
    do {                                          \
        if (testenv::ServersRequired())           \
            FAIL() << "server needed: " << (why); \
        else                                      \
            GTEST_SKIP() << (why);                \
    } while (0)
