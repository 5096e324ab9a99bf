/*
 * Tests the wave player wrapper TMciWaveAudio. With a play hook installed, Play passes the hook
 * the file and a time limit that defaults to 30 s and is never longer. Without a hook it runs a
 * player found on PATH: paplay with "--" before the file, or, when only aplay is there, aplay with
 * "-q --". Play returns 0 on success and -1 for a missing file, a failing player, no player, or a
 * player still running at the limit, which must be stopped and reaped. Helpers write small files
 * and shell-script players in the test's temporary folder and point PATH at them.
 */
#include "platform/owl/mciwave.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

// Writes content to a temporary file, made executable when asked, and returns its path.
std::string WriteFile(const std::string& name, const std::string& content, bool executable) {
    std::string path = testenv::TempPath(name);
    std::ofstream(path) << content;
    if (executable)
        chmod(path.c_str(), 0755);
    return path;
}

// Whole file as a string; a file that cannot be opened reads as empty, which the failure test
// relies on.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A folder holding only a stand-in player, put first on PATH.
std::string InstallPlayer(const std::string& name, const std::string& body) {
    std::string dir = testenv::TempPath("bin-" + name);
    mkdir(dir.c_str(), 0755);
    std::string player = dir + "/" + name;
    std::ofstream(player) << "#!/bin/sh\n" << body;
    chmod(player.c_str(), 0755);
    // Only this folder comes ahead of the system folders, so the player name is found here first
    // while the script's own echo and sleep still resolve.
    setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
    return dir;
}

TEST(WaveAudio, HookReceivesFileAndBoundedLimit) {
    std::vector<std::pair<std::string, std::chrono::milliseconds>> played;
    // The hook takes the place of the real player, and Play returns what the hook returns.
    owl::SetWavePlayHook([&](const std::string& file, std::chrono::milliseconds limit) {
        played.emplace_back(file, limit);
        return 0;
    });
    // No limit is given, so the hook sees the default of 30 s.
    EXPECT_EQ(owl::TMciWaveAudio("/sounds/ding.wav").Play(), 0);
    EXPECT_EQ(owl::TMciWaveAudio("b.wav").Play(10min), 0);
    EXPECT_EQ(owl::TMciWaveAudio("c.wav").Play(250ms), 0);
    // Removed so the later tests run a real player from PATH.
    owl::SetWavePlayHook(nullptr);
    ASSERT_EQ(played.size(), 3u);
    EXPECT_EQ(played[0].first, "/sounds/ding.wav");
    EXPECT_EQ(played[0].second, 30s);
    EXPECT_EQ(played[1].second, 30s) << "a longer wait is cut to the bound";
    EXPECT_EQ(played[2].second, 250ms);
}

TEST(WaveAudio, PlaysThroughPlayerOnPath) {
    std::string log = testenv::TempPath("player.log");
    InstallPlayer("paplay", "echo \"$@\" > " + log + "\n");
    std::string wave = WriteFile("ding.wav", "RIFF", false);
    EXPECT_EQ(owl::TMciWaveAudio(wave).Play(), 0);
    EXPECT_EQ(ReadFile(log), "-- " + wave + "\n");
}

TEST(WaveAudio, FallsBackToAplayQuietly) {
    std::string log = testenv::TempPath("aplay.log");
    InstallPlayer("aplay", "echo \"$@\" > " + log + "\n");
    std::string wave = WriteFile("ding.wav", "RIFF", false);
    EXPECT_EQ(owl::TMciWaveAudio(wave).Play(), 0);
    EXPECT_EQ(ReadFile(log), "-q -- " + wave + "\n");
}

TEST(WaveAudio, StuckPlayerIsStoppedAtTheBound) {
    std::string pidFile = testenv::TempPath("stuck.pid");
    // $$ is the shell's process id, and exec keeps that id for sleep, so the file names the very
    // process that must be stopped.
    InstallPlayer("paplay", "echo $$ > " + pidFile + "\nexec sleep 60\n");
    std::string wave = WriteFile("long.wav", "RIFF", false);
    auto start = std::chrono::steady_clock::now();
    // With a 300 ms bound, a player still running at that point makes Play return -1.
    EXPECT_EQ(owl::TMciWaveAudio(wave).Play(300ms), -1);
    // A hang guard only: the player runs 60 s unless stopped at 300 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    // On a busy machine the player may not have written its id before the
    // bound; whenever it did, it must be gone (stopped and reaped) now.
    const std::string pid = ReadFile(pidFile);
    if (!pid.empty()) {
        errno = 0;
        // Signal 0 only checks whether the process exists; ESRCH means it is gone and was also
        // reaped, since an unreaped child still has its id.
        EXPECT_EQ(::kill(std::stoi(pid), 0), -1) << "the stuck player is still running";
        EXPECT_EQ(errno, ESRCH);
    }
}

TEST(WaveAudio, FailuresReportWithoutPlaying) {
    std::string log = testenv::TempPath("never.log");
    InstallPlayer("paplay", "echo ran > " + log + "\nexit 1\n");
    // The file is checked before any player starts, so the log stays empty.
    EXPECT_EQ(owl::TMciWaveAudio(testenv::TempPath("missing.wav")).Play(), -1);
    EXPECT_EQ(ReadFile(log), "") << "a missing file starts no player";
    std::string wave = WriteFile("bad.wav", "x", false);
    EXPECT_EQ(owl::TMciWaveAudio(wave).Play(), -1) << "a failing player is a failure";

    // A PATH folder with no player in it leaves nothing to run.
    setenv("PATH", testenv::TempPath("empty-bin").c_str(), 1);
    EXPECT_EQ(owl::TMciWaveAudio(wave).Play(), -1) << "no player present";
}

}  // namespace
