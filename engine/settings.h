#pragma once

#include "engine/registry_value.h"
#include "platform/owl/regkey.h"

#include <cstdint>
#include <string>
#include <vector>

class TJob;

// The application key under HKEY_CLASSES_ROOT that holds every setting, the
// jobs and the other stored state.
inline constexpr const char* AppKeyName = "Software\\Merrowind\\Quillan.Application";

// The program settings. Members are built in this order and destroyed in the
// reverse order, each writing itself back when changed.
struct TAppSettings {
    TAppSettings();

    owl::TRegKey RootKey;

    TRegVal<short> MajorVersion;
    TRegVal<short> MinorVersion;

    TRegVal<long> AppFlags;
    TRegValBool NoSplash;       // bit 0
    TRegValBool HideIcon;       // bit 1
    TRegValBool IsMinimum;      // bit 2
    TRegValBool LogAll;         // bit 3
    TRegValBool IgnoreErrors;   // bit 4
    TRegValBool FTPDropBox;     // bit 5
    TRegValBool ShowStatus;     // bit 6
    TRegValBool NoTrayIcon;     // bit 7
    TRegValBool FlashMailIcon;  // bit 8

    TRegVal<short> WinX;
    TRegVal<short> WinY;
    TRegVal<short> WinDX;
    TRegVal<short> WinDY;

    TRegVal<long> ConnTimeOut;
    TRegVal<long> JobSnooze;
    TRegVal<long> Randomizer;

    TRegValString LogFilename;
    TRegValString Survey01;
    TRegValString Performance;
    TRegValString Password;

    // Writes every changed setting now, in the order of destruction; a
    // failed write is reported (SaveOrReport).
    void Flush();
    // The same without the report, for callers that report themselves.
    void FlushAll();
};

// Builds the settings and the other program-wide objects; nothing is read
// from the registry yet. Calling it again does nothing.
void InitAppSettings();

// Flushes and destroys what InitAppSettings built. The registry store stays
// usable after it (and after static destruction), so the order of exit
// does not matter. Calling it again does nothing.
void ExitAppSettings();

// Writes every changed setting now (an orderly quit on a signal does this).
void FlushAppSettings();

// The settings; builds them on first use when InitAppSettings has not run.
TAppSettings& AppSettings();

// Other program-wide objects of the same start-up step. Their users lock
// them as they need; the settings do not.
extern std::string DdeServiceInUse;                    // the browser DDE service registered with
extern const std::vector<std::string> DdeServiceList;  // "NETSCAPE", then "" ends the list
extern std::vector<TJob*> JobList;                     // the jobs in list order; not owned
extern std::vector<std::uint32_t>
    EmailProgramTable;  // action id in the low 16 bits, job id in the high 16
extern std::vector<std::uint16_t> HotListTable;  // job id per hot-list menu entry
