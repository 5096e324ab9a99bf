/*
 * Tests the program-wide settings: first-run defaults and which of them reach the store, the
 * packing of the boolean settings into one AppFlags word, explicit and at-exit flushing, round
 * trips between runs, and the other global objects set up and cleared with the settings. Each test
 * starts from a fresh registry file named by QUILLAN_REGISTRY. Helpers read and write the
 * application key directly, so stored values are checked apart from the settings objects. The
 * tests call InitAppSettings before AppSettings, and read the store after ExitAppSettings or
 * FlushAppSettings.
 */
#include "engine/settings.h"

#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace win32;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    // Clears any settings and registry handle left by an earlier test before QUILLAN_REGISTRY
    // names a fresh file, so no value or open state carries from one test into the next.
    void SetUp() override {
        ExitAppSettings();
        RegistryClose();
        setenv("QUILLAN_REGISTRY", testenv::TempPath("registry.db").c_str(), 1);
    }
    // Ends the settings and closes the registry even when a test leaves them open, as the
    // second-run test does.
    void TearDown() override {
        ExitAppSettings();
        RegistryClose();
    }

    // What the application key holds, read past the settings objects.
    static bool Has(const std::string& name) {
        owl::TRegKey key(HKEY_CLASSES_ROOT, AppKeyName);
        return owl::TRegValue(key, name).Exists();
    }
    // Reads a stored DWORD through TRegValue's conversion; used only for values the test expects
    // to exist.
    static DWORD Dword(const std::string& name) {
        owl::TRegKey key(HKEY_CLASSES_ROOT, AppKeyName);
        return owl::TRegValue(key, name);
    }
    static void Put(const std::string& name, DWORD v) {
        owl::TRegKey key(HKEY_CLASSES_ROOT, AppKeyName);
        key.SetValue(name, v);
    }
};

TEST_F(SettingsTest, FirstRunReadsDefaultsAndLeavesTheNonZeroOnesStored) {
    InitAppSettings();
    TAppSettings& s = AppSettings();
    EXPECT_EQ(s.MajorVersion.Get(), 1);
    EXPECT_EQ(s.MinorVersion.Get(), 16);
    EXPECT_EQ(s.ConnTimeOut.Get(), 300);
    EXPECT_EQ(s.JobSnooze.Get(), 300);
    EXPECT_EQ(s.Randomizer.Get(), 900);
    EXPECT_EQ(s.WinX.Get(), 100);
    EXPECT_EQ(s.WinY.Get(), 100);
    EXPECT_EQ(s.WinDX.Get(), 751);
    EXPECT_EQ(s.WinDY.Get(), 513);
    // All nine boolean settings start false, and both strings start empty.
    for (TRegValBool* bit : {&s.NoSplash, &s.HideIcon, &s.IsMinimum, &s.LogAll, &s.IgnoreErrors,
                             &s.FTPDropBox, &s.ShowStatus, &s.NoTrayIcon, &s.FlashMailIcon})
        EXPECT_FALSE(bit->Get());
    EXPECT_EQ(s.LogFilename.Get(), "");
    EXPECT_EQ(s.Password.Get(), "");
    ExitAppSettings();

    // After exit only the non-zero defaults are stored: these nine numbers. AppFlags with every
    // bit clear, the empty strings, Survey01 and Performance are not written.
    const std::pair<const char*, DWORD> stored[] = {
        {"MajorVersion", 1}, {"MinorVersion", 16}, {"ConnTimeOut", 300},
        {"JobSnooze", 300},  {"Randomizer", 900},  {"WinX", 100},
        {"WinY", 100},       {"WinDX", 751},       {"WinDY", 513}};
    for (auto [name, value] : stored)
        EXPECT_EQ(Dword(name), value) << name;
    for (const char* name : {"AppFlags", "LogFilename", "Survey01", "Performance", "Password"})
        EXPECT_FALSE(Has(name)) << name;
}

TEST_F(SettingsTest, NothingIsReadOrWrittenForSettingsNeverUsed) {
    InitAppSettings();
    // AppSettings is reached, but no setting is read or set, so exit must leave the key with no
    // values.
    AppSettings();
    ExitAppSettings();
    owl::TRegKey key(HKEY_CLASSES_ROOT, AppKeyName);
    EXPECT_TRUE(key.IsOpen());  // the key itself is created at start-up
    EXPECT_EQ(key.GetValueCount(), 0u);
}

TEST_F(SettingsTest, StoredZeroAndMissingAppFlagsBothReadEveryBitClear) {
    // The missing case runs first, and its exit writes no AppFlags, so in the second pass the
    // stored 0 comes only from Put. After exit, a stored 0 is left in place and a missing word
    // stays missing.
    for (bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored 0" : "missing");
        if (stored)
            Put("AppFlags", 0);
        InitAppSettings();
        TAppSettings& s = AppSettings();
        for (TRegValBool* bit : {&s.NoSplash, &s.LogAll, &s.FlashMailIcon})
            EXPECT_FALSE(bit->Get());
        ExitAppSettings();
        EXPECT_EQ(Has("AppFlags"), stored);
    }
}

TEST_F(SettingsTest, ChangingOneBitRewritesTheWordWithTheOtherBitsKept) {
    // Setting IgnoreErrors adds bit 4: 0x80000105 | 0x10 = 0x80000115, and bit 31, which no
    // setting names, is kept.
    Put("AppFlags", 0x80000105);  // bits 0, 2, 8 and one unknown high bit
    InitAppSettings();
    AppSettings().IgnoreErrors.Set(true);
    // NoSplash reads as one of the bits already set in the stored word.
    EXPECT_TRUE(AppSettings().NoSplash.Get());
    ExitAppSettings();
    EXPECT_EQ(Dword("AppFlags"), 0x80000115u);
}

TEST_F(SettingsTest, ExplicitFlushWritesChangesWhileTheSettingsLive) {
    InitAppSettings();
    AppSettings().ConnTimeOut.Set(45);
    AppSettings().LogFilename.Set("/tmp/quillan.log");
    AppSettings().HideIcon.Set(true);
    // Writes while the settings stay live; HideIcon alone sets AppFlags to 2, which is bit 1.
    FlushAppSettings();
    EXPECT_EQ(Dword("ConnTimeOut"), 45u);
    EXPECT_EQ(Dword("AppFlags"), 2u);
    owl::TRegKey key(HKEY_CLASSES_ROOT, AppKeyName);
    EXPECT_EQ(static_cast<std::string>(owl::TRegValue(key, "LogFilename")), "/tmp/quillan.log");
}

TEST_F(SettingsTest, SecondRunReadsWhatTheFirstStoredPasswordInPlainText) {
    InitAppSettings();
    AppSettings().Password.Set("letmein");
    // A negative number round-trips through DWORD storage: -20 reads back as -20 in the second
    // run.
    AppSettings().WinX.Set(-20);
    ExitAppSettings();

    owl::TRegKey key(HKEY_CLASSES_ROOT, AppKeyName);
    owl::TRegValue password(key, "Password");
    // The password is stored as REG_SZ and read back as the same text.
    EXPECT_EQ(password.GetDataType(), REG_SZ);
    EXPECT_EQ(static_cast<std::string>(password), "letmein");

    InitAppSettings();
    EXPECT_EQ(AppSettings().Password.Get(), "letmein");
    EXPECT_EQ(AppSettings().WinX.Get(), -20);
}

TEST_F(SettingsTest, ChangesReachTheStoreAtExitWhateverTheOrderOfStaticDestruction) {
    // Closed before the fork, so the parent's reads after the child exits open the store afresh
    // and see the child's writes.
    RegistryClose();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        InitAppSettings();
        AppSettings().JobSnooze.Set(42);
        AppSettings().ShowStatus.Set(true);
        std::exit(0);  // no ExitAppSettings: static destruction must flush
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Dword("JobSnooze"), 42u);
    // ShowStatus alone gives AppFlags 1 << 6, which is 64.
    EXPECT_EQ(Dword("AppFlags"), 1u << 6);
}

TEST_F(SettingsTest, OtherProgramWideObjects) {
    InitAppSettings();
    // The DDE service list starts as "NETSCAPE" followed by an empty entry; the other lists start
    // empty.
    EXPECT_EQ(DdeServiceList, (std::vector<std::string>{"NETSCAPE", ""}));
    EXPECT_TRUE(DdeServiceInUse.empty());
    EXPECT_TRUE(JobList.empty());
    EXPECT_TRUE(HotListTable.empty());
    EXPECT_TRUE(EmailProgramTable.empty());
    DdeServiceInUse = "NETSCAPE";
    HotListTable.push_back(7);
    // Exit clears the in-use service and the hot list that were filled above.
    ExitAppSettings();
    EXPECT_TRUE(DdeServiceInUse.empty());
    EXPECT_TRUE(HotListTable.empty());
}

}  // namespace
