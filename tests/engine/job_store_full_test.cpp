// Saves into a store on a full disk: a private tmpfs, so root only.
#include "engine/job.h"
#include "engine/report.h"
#include "engine/settings.h"
#include "platform/win32/registry/registry.h"
#include "tests/engine/job_fakes.h"
#include "tests/engine/mainlink_fake.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A store on a small tmpfs of its own, and a filler file that takes every
// free byte until freed.
class StoreOnFullDiskTest : public ::testing::Test {
protected:
    // If the private tmpfs cannot be mounted, the test is skipped and mounted stays false, so
    // TearDown then does nothing.
    void SetUp() override {
        jobfakes::RegisterFakeKinds();
        disk = testenv::TempPath("small-disk");
        fs::create_directories(disk);
        // The 4 MiB size lets Fill exhaust the disk quickly, and mode 0700 keeps it to its owner.
        if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0700") != 0)
            GTEST_SKIP() << "no private tmpfs (needs root): " << std::strerror(errno);
        mounted = true;
        const char* old = std::getenv("QUILLAN_REGISTRY");
        // An unset QUILLAN_REGISTRY is kept as an empty string.
        oldStore = old ? old : "";
        // Settings and the store are closed before the variable changes, so the InitAppSettings
        // below opens the store at disk/registry.db.
        ExitAppSettings();
        win32::RegistryClose();
        store = disk + "/registry.db";
        setenv("QUILLAN_REGISTRY", store.c_str(), 1);
        InitAppSettings();
        // The log lives elsewhere, so the report can be read.
        log = testenv::TempPath("full-disk.log");
        AppSettings().LogFilename.Set(log);
    }

    // Undoes SetUp in reverse: the log name is cleared and settings and store are closed before
    // the tmpfs is detached, and the saved QUILLAN_REGISTRY is put back last.
    void TearDown() override {
        if (!mounted)
            return;
        AppSettings().LogFilename.Set("");
        ExitAppSettings();
        win32::RegistryClose();
        ::umount2(disk.c_str(), MNT_DETACH);
        setenv("QUILLAN_REGISTRY", oldStore.c_str(), 1);
    }

    // Writes 4 KiB blocks until write returns 0 or -1, and expects the stop to come from ENOSPC.
    // An ASSERT failure here only leaves Fill; the calling test goes on.
    void Fill() {
        int fd = ::open((disk + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        std::vector<char> block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
    }

    // Removing the filler gives its space back to the store for the saves that follow.
    void Free() { fs::remove(disk + "/filler"); }

    // Reads the whole file as text; a file that cannot be opened gives an empty string.
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string disk, store, log, oldStore;
    bool mounted = false;
};

TEST_F(StoreOnFullDiskTest, FailedSaveIsReportedAndTheNextSaveStoresIt) {
    // The first save runs on a disk with room, so any error entry seen later comes from the full
    // disk.
    TRecordingMainLink link;
    TJob job(0x77);
    job.Description.Set("Nightly");
    job.SaveToRegistry();
    ASSERT_TRUE(link.ErrorBar.empty()) << link.ErrorBar.front();

    Fill();
    // More than the journal can take in the room it already has.
    const std::string status = std::string(600000, 's');
    job.Status.Set(status);
    // 4000000000 is above 2^31, so the reload at the end also checks that LastRun keeps its full
    // unsigned value.
    job.SetLastRun(bcl::TTime(4000000000u));
    testing::internal::CaptureStderr();
    job.SaveToRegistry();
    const std::string err = testing::internal::GetCapturedStderr();

    // The same message is expected in three places: on stderr after the quillan: prefix, in the
    // error bar entry after its job( prefix, and in the log file.
    const std::string said =
        "Unable to save job \"Nightly\": Cannot write to the registry store " + store + ":";
    EXPECT_NE(err.find("quillan: " + said), std::string::npos) << err.substr(0, 300);
    EXPECT_NE(err.find("disk is full"), std::string::npos) << err.substr(0, 300);
    ASSERT_EQ(link.ErrorBar.size(), 1u);
    // rfind with position 0 can only match at the start, so this checks that the entry begins with
    // job(.
    EXPECT_EQ(link.ErrorBar[0].rfind("job(", 0), 0u) << link.ErrorBar[0].substr(0, 300);
    EXPECT_NE(link.ErrorBar[0].find(said), std::string::npos);
    EXPECT_NE(ReadFile(log).find(said), std::string::npos);
    // The job in memory still has what was not stored.
    EXPECT_EQ(job.GetStatus(), status);

    // A save with the disk still full fails again, and says so again.
    testing::internal::CaptureStderr();
    job.SaveToRegistry();
    EXPECT_NE(testing::internal::GetCapturedStderr().find(said), std::string::npos);

    // With the space back, this save stores the whole job; by then the error bar holds two
    // entries.
    Free();
    job.SaveToRegistry();
    EXPECT_EQ(link.ErrorBar.size(), 2u);
    // The store is closed first, so the load reopens it and the checks see what reached the file,
    // not the job in memory.
    win32::RegistryClose();
    TJob stored(0x77);
    stored.LoadFromRegistry();
    EXPECT_EQ(stored.GetStatus(), status);
    EXPECT_EQ(stored.GetLastRun().Seconds(), 4000000000u);
}

TEST_F(StoreOnFullDiskTest, FailedSettingsFlushIsReportedAndMadeAgain) {
    TRecordingMainLink link;
    AppSettings().Survey01.Set("A");
    AppSettings().Flush();
    ASSERT_TRUE(link.ErrorBar.empty());

    Fill();
    // 600000 bytes do not fit on the filled disk, so the flush that follows must fail.
    AppSettings().Survey01.Set(std::string(600000, 's'));
    testing::internal::CaptureStderr();
    FlushAppSettings();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("quillan: Unable to save the program settings: Cannot write to the "
                       "registry store " +
                       store),
              std::string::npos)
        << err.substr(0, 300);
    EXPECT_EQ(link.ErrorBar.size(), 1u);

    Free();
    AppSettings().Flush();
    // The successful flush adds no error entry, so the count stays at one.
    EXPECT_EQ(link.ErrorBar.size(), 1u);
    win32::RegistryClose();
    // Reads the raw registry value, not the AppSettings field, to prove the value reached the
    // store.
    TRegValString again(win32::HKEY_CLASSES_ROOT, AppKeyName, "Survey01", "");
    EXPECT_EQ(again.Get().size(), 600000u);
}

TEST_F(StoreOnFullDiskTest, JournalStaysSmallOverManySaves) {
    TJob job(0x78);
    std::uintmax_t largest = 0;
    // 400 saves of about 16000 bytes each would overflow the 4 MiB tmpfs unless the -wal file is
    // cut back as the saves go.
    for (int i = 0; i < 400; ++i) {
        job.Description.Set(std::to_string(i) + std::string(16000, 'j'));
        job.SaveToRegistry();
        std::error_code ec;
        largest = std::max(largest, fs::file_size(store + "-wal", ec));
    }
    // 6 MB were written through a 4 MB disk; the journal is cut back as it
    // goes.
    win32::RegistryClose();
    TJob stored(0x78);
    stored.LoadFromRegistry();
    // A 399 prefix shows that the last save is the one stored.
    EXPECT_EQ(stored.GetDescription().substr(0, 3), "399");
    // 1536 KiB is 1.5 MiB, the ceiling allowed for the -wal file at any point in the loop.
    EXPECT_LE(largest, 1536u * 1024u);
}

}  // namespace
