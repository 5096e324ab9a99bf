/*
 * Checks that TStoreLock lets one holder at a time lock a store file, that a refused Acquire
 * leaves Held false and writes an error naming the store, and that Release lets the next holder
 * in. A store in a folder that does not exist fails with an error that names it.
 */
#include "platform/win32/registry/storelock.h"

#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

TEST(StoreLock, OneHolderAtATimeAndTheRefusalNamesTheStore) {
    const std::string store = testenv::TempPath("locked.db");
    // The store file exists before it is locked.
    std::ofstream(store) << "store";
    win32::TStoreLock first;
    std::string error;
    ASSERT_TRUE(first.Acquire(store, &error)) << error;
    EXPECT_TRUE(first.Held());

    // Another holder (here another open of the file, as another process has).
    win32::TStoreLock second;
    // A second lock in the same process is refused too, so the lock goes with each open of the
    // file.
    EXPECT_FALSE(second.Acquire(store, &error));
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(error, "Another copy of the program is running on the store " + store +
                         "; this copy runs nothing and ends");

    first.Release();
    EXPECT_TRUE(second.Acquire(store, &error)) << error;
}

TEST(StoreLock, AStoreThatCannotBeOpenedIsNamed) {
    const std::string missing = testenv::TempPath("no-such-folder") + "/registry.db";
    win32::TStoreLock lock;
    std::string error;
    EXPECT_FALSE(lock.Acquire(missing, &error));
    // rfind at position 0 checks only the prefix; the system's reason after "(" is left unchecked.
    EXPECT_EQ(error.rfind("Cannot open the store " + missing + " (", 0), 0u) << error;
}

}  // namespace
