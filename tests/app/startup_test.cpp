/*
 * Starts the program through a shell with a store file that holds plain text. It then checks three
 * things: the merged output names that file exactly once, the output contains the refusal wording,
 * and the program exits with status 1.
 */
#include "tests/support/child_process.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

namespace {

using namespace std::chrono_literals;

TEST(AppStartup, RefusedStoreIsReportedOnceAndTheProgramStops) {
    const std::string store = testenv::TempPath("refused.db");
    std::ofstream(store, std::ios::binary) << "not a store at all\n";
    testenv::ChildProcess quillan(
        "/bin/sh", {"-c", std::string("QUILLAN_REGISTRY='") + store + "' QT_QPA_PLATFORM=offscreen '" +
                              QUILLAN_PROGRAM + "' 2>&1"});
    int reports = 0;
    std::string all;
    // ReadLine yields nothing once the child's output ends or 10 seconds pass, which ends the
    // loop.
    while (auto line = quillan.ReadLine(10s)) {
        all += *line + "\n";
        if (line->find(store) != std::string::npos)
            ++reports;
    }
    EXPECT_EQ(quillan.Wait(10s), 1);
    EXPECT_EQ(reports, 1) << all;
    EXPECT_NE(all.find("it is left as it is"), std::string::npos) << all;
}

}  // namespace
