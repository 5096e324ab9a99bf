/*
 * Gives the archive tests a job built in-process and run through TJob::Run. SetUp registers the
 * local action kinds and two connection kinds, fixes the zone to UTC and the clock to Now, zeroes
 * the usage counters and routes counting into them, then creates the job and puts it on JobList.
 * TearDown clears the execute hook, the job list, both active connection pointers, the usage
 * counter, the clock and the zone. Tests append actions with Add and call Run. Read, Write, Folder
 * and FilesIn let a test set up and check what a run leaves on disk.
 */
#pragma once

#include "actions/frame/action_frame.h"
#include "actions/local/kinds.h"
#include "engine/action_type.h"
#include "engine/job.h"
#include "engine/macro.h"
#include "engine/settings.h"
#include "platform/bcl/time.h"
#include "platform/owl/dialog.h"
#include "platform/win32/msgbox.h"
#include "tests/actions/frame/frame_fakes.h"
#include "tests/actions/ftp/direct_connect.h"
#include "tests/support/test_env.h"
#include "tests/support/usage_counts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace localtest {

// One job with a direct connection, run through TJob::Run, its status
// dialogs reached through the execute hook.
class JobRunTest : public ::testing::Test {
protected:
    // 11 December 2026, 10:00:00 UTC.
    static constexpr std::time_t Now = 1796983200;

    void SetUp() override {
        RegisterLocalActionKinds();
        RegisterActionKind<ftptest::TDirectConnect>(1);
        RegisterActionKind<ftptest::TNoDisconnect>(2);
        bcl::SetTimeZone("UTC");
        // Every time the code under test reads is Now, so dated names such as $D expand the same
        // way on each run.
        bcl::SetClock([] { return Now; });
        Counters.fill(0);
        testsupport::CountUsageInto(Counters);
        Job = std::make_unique<TJob>(0x31);
        Job->Description.Set("Archive");
        JobList.push_back(Job.get());
    }
    void TearDown() override {
        owl::SetExecuteHook(nullptr);
        JobList.clear();
        ActiveConnection = nullptr;
        ActiveDisconnect = nullptr;
        SetUsageCounter(nullptr);
        bcl::SetClock(nullptr);
        bcl::SetTimeZone("");
    }

    template <class Kind>
    Kind& Add(short type) {
        // Ids step by 0x40 and are taken from the count before the push: the first action added
        // gets 0x40, the second 0x80.
        const short id = short(0x40 * (Job->Actions.size() + 1));
        Job->Actions.push_back(CreateJobAction(type, Job->KeyPath(), id));
        // The cast checks that the type number made an action of the requested Kind.
        auto* kind = dynamic_cast<Kind*>(Job->Actions.back().get());
        EXPECT_NE(kind, nullptr);
        return *kind;
    }

    // Runs the job; OnDialog sees each status dialog as it opens.
    short Run() {
        // The hook is installed on every Run, so a test may swap OnDialog between runs; TearDown
        // removes it.
        owl::SetExecuteHook([this](owl::TDialog& dialog) {
            if (OnDialog)
                OnDialog(dialog);
        });
        return Job->Run(nullptr);
    }

    // Positions are 1-based: Counter(1) reads Counters[0].
    std::uint16_t Counter(int position) const { return Counters[size_t(position - 1)]; }

    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void Write(const std::string& path, const std::string& data) {
        std::ofstream(path, std::ios::binary) << data;
    }
    // A folder of its own, with its trailing slash.
    static std::string Folder(const std::string& name) {
        // The trailing slash lets callers append a file name or pattern directly.
        const std::string path = testenv::TempPath(name) + "/";
        std::filesystem::create_directories(path);
        return path;
    }
    static std::vector<std::string> FilesIn(const std::string& folder) {
        std::vector<std::string> names;
        // The walk is recursive, so a folder is listed as its own entry beside its files, as in
        // docs and docs/guide.TXT. Sorting makes the result independent of the directory's own
        // order.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            names.push_back(std::filesystem::relative(entry.path(), folder).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    framefakes::TActionEnvironment Env;
    framefakes::TRecordingLink Link;
    win32::MessageBoxRecorder Boxes;
    // One slot for each position that Counter reads, filled through CountUsageInto.
    std::array<std::uint16_t, 31> Counters{};
    std::unique_ptr<TJob> Job;
    std::function<void(owl::TDialog&)> OnDialog;
};

}  // namespace localtest
