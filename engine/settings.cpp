/*
 * Holds the one settings object and the program-wide tables, guarded by SettingsMutex. AppSettings
 * builds the settings on first use and InitAppSettings does so explicitly; either way later calls
 * reuse the same object. ExitAppSettings destroys the settings and empties the tables, and
 * ExitGuard makes sure that also happens at exit. FlushAppSettings writes pending changes early
 * through SaveOrReport, so a failed write is reported.
 */
#include "engine/settings.h"

#include "engine/report.h"

#include <memory>
#include <mutex>

using namespace win32;

std::string DdeServiceInUse;
const std::vector<std::string> DdeServiceList = {"NETSCAPE", ""};
std::vector<TJob*> JobList;
std::vector<std::uint32_t> EmailProgramTable;
std::vector<std::uint16_t> HotListTable;

namespace {

std::mutex SettingsMutex;
std::unique_ptr<TAppSettings> Settings;

// Flushes the settings at exit when the program did not call
// ExitAppSettings itself. The registry store outlives every static object,
// so the order of static destruction does not matter.
struct ExitGuard {
    ~ExitGuard() { ExitAppSettings(); }
};

}  // namespace

// Each flag is built on AppFlags with its bit index, which works because AppFlags is declared, and
// so constructed, before the flags.
TAppSettings::TAppSettings()
    : RootKey(HKEY_CLASSES_ROOT, false, "HKEY_CLASSES_ROOT"),
      MajorVersion(RootKey, AppKeyName, "MajorVersion", 1),
      MinorVersion(RootKey, AppKeyName, "MinorVersion", 16),
      AppFlags(RootKey, AppKeyName, "AppFlags", 0),
      NoSplash(AppFlags, 0, false),
      HideIcon(AppFlags, 1, false),
      IsMinimum(AppFlags, 2, false),
      LogAll(AppFlags, 3, false),
      IgnoreErrors(AppFlags, 4, false),
      FTPDropBox(AppFlags, 5, false),
      ShowStatus(AppFlags, 6, false),
      NoTrayIcon(AppFlags, 7, false),
      FlashMailIcon(AppFlags, 8, false),
      WinX(RootKey, AppKeyName, "WinX", 100),
      WinY(RootKey, AppKeyName, "WinY", 100),
      WinDX(RootKey, AppKeyName, "WinDX", 751),
      WinDY(RootKey, AppKeyName, "WinDY", 513),
      ConnTimeOut(RootKey, AppKeyName, "ConnTimeOut", 300),
      JobSnooze(RootKey, AppKeyName, "JobSnooze", 300),
      Randomizer(RootKey, AppKeyName, "Randomizer", 900),
      LogFilename(RootKey, AppKeyName, "LogFilename", ""),
      Survey01(RootKey, AppKeyName, "Survey01", ""),
      Performance(RootKey, AppKeyName, "Performance", ""),
      Password(RootKey, AppKeyName, "Password", "") {}

void TAppSettings::Flush() {
    SaveOrReport("settings", __LINE__, "save the program settings", [this] { FlushAll(); });
}

void TAppSettings::FlushAll() {
    for (auto* s : {&Password, &Performance, &Survey01, &LogFilename})
        s->Flush();
    for (auto* l : {&Randomizer, &JobSnooze, &ConnTimeOut})
        l->Flush();
    for (auto* s : {&WinDY, &WinDX, &WinY, &WinX})
        s->Flush();
    for (auto* b : {&FlashMailIcon, &NoTrayIcon, &ShowStatus, &FTPDropBox, &IgnoreErrors, &LogAll,
                    &IsMinimum, &HideIcon, &NoSplash})
        b->Flush();
    AppFlags.Flush();
    MinorVersion.Flush();
    MajorVersion.Flush();
}

void InitAppSettings() {
    // Constructed only on the first call, so exactly one guard runs ExitAppSettings at exit; a
    // program that already called it gets a repeat that does nothing.
    static ExitGuard guard;
    std::lock_guard lock(SettingsMutex);
    // A repeated call finds the object in place and keeps it and its unwritten changes.
    if (!Settings)
        Settings = std::make_unique<TAppSettings>();
}

void ExitAppSettings() {
    std::lock_guard lock(SettingsMutex);
    // Members go in the reverse order of their construction, each flushing.
    Settings.reset();
    // The tables are emptied after the settings are gone, under the same lock; JobList only drops
    // its pointers and deletes no job.
    HotListTable = {};
    EmailProgramTable = {};
    JobList = {};
    DdeServiceInUse.clear();
}

void FlushAppSettings() {
    // Reported outside the lock: the report reads the log's name.
    SaveOrReport("settings", __LINE__, "save the program settings", [] {
        std::lock_guard lock(SettingsMutex);
        if (Settings)
            Settings->FlushAll();
    });
}

TAppSettings& AppSettings() {
    {
        std::lock_guard lock(SettingsMutex);
        if (Settings)
            return *Settings;
    }
    // The lock is released first because InitAppSettings takes the same non-recursive mutex. The
    // returned reference stays valid until ExitAppSettings destroys the settings.
    InitAppSettings();
    std::lock_guard lock(SettingsMutex);
    return *Settings;
}
