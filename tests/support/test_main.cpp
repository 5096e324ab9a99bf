/*
 * Prepares the shared test environment, then runs every linked test.
 */
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testenv::SetUp();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
