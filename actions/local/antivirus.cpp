/*
 * Stores, loads and deletes the Anti-Virus Updater's values under its action key. Save and load
 * handle the base part first; delete handles it last. Save holds the Lock while writing. Load
 * reads every value into locals first and takes the Lock only to assign them, so the lock is not
 * held during the registry reads. The name table at the top is what delete removes.
 */
#include "actions/local/antivirus.h"

#include "engine/action_key.h"

#include <cstdint>

namespace {

// Matches the names written in SaveToRegistry; LocalFile has no entry because it is not stored.
constexpr const char* AntiVirusValueNames[] = {"LastVersion", "Name",     "URL",    "CommandLine",
                                               "LastUpdate",  "Download", "Install"};

}  // namespace

TJobAction_AntiVirusUpdate::TJobAction_AntiVirusUpdate(short id) : TJobAction(id) {}

TJobAction_AntiVirusUpdate::TJobAction_AntiVirusUpdate(const TJobAction_AntiVirusUpdate& source)
    : TJobAction(source) {}

void TJobAction_AntiVirusUpdate::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    std::lock_guard guard(Lock);
    key.WriteNumber("LastVersion", LastVersion);
    key.WriteString("Name", Name);
    key.WriteString("URL", URL);
    key.WriteString("CommandLine", CommandLine);
    // The time goes through its DWORD form and is written as a signed 32-bit number; load undoes
    // both casts.
    key.WriteNumber("LastUpdate", static_cast<std::int32_t>(LastUpdate.AsDword()));
    // Any nonzero switch is stored as 1.
    key.WriteNumber("Download", Download != 0 ? 1 : 0);
    key.WriteNumber("Install", Install != 0 ? 1 : 0);
}

void TJobAction_AntiVirusUpdate::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    // A missing value reads as empty, zero or false.
    short lastVersion = 0;
    std::string name, url, commandLine;
    std::int32_t lastUpdate = 0;
    unsigned char download = 0, install = 0;
    key.ReadShort("LastVersion", lastVersion);
    key.ReadString("Name", name);
    key.ReadString("URL", url);
    key.ReadString("CommandLine", commandLine);
    key.ReadNumber("LastUpdate", lastUpdate);
    key.ReadByte("Download", download);
    key.ReadByte("Install", install);
    std::lock_guard guard(Lock);
    LastVersion = lastVersion;
    Name = name;
    URL = url;
    CommandLine = commandLine;
    LastUpdate = bcl::TTime::FromDword(static_cast<std::uint32_t>(lastUpdate));
    // Loaded bytes are kept as read, so a stored switch other than 0 or 1 stays that way until the
    // next save turns it into 1.
    Download = download;
    Install = install;
}

void TJobAction_AntiVirusUpdate::DeleteFromRegistry(const std::string& parentKeyPath) {
    {
        const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
        for (const char* name : AntiVirusValueNames) {
            key.Delete(name);
        }
    }
    TJobAction::DeleteFromRegistry(parentKeyPath);
}
