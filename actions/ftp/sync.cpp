/*
 * Persists the sync action's six settings under its registry key and builds its one-line
 * description. Save runs the base step, then writes every field under Lock. Load reads all values
 * into locals without the lock and assigns them together under one lock, so a reader never sees
 * old and new settings mixed. Delete removes exactly the names in ValueNames before the base step
 * runs.
 */
#include "actions/ftp/sync.h"

#include "engine/action_key.h"
#include "engine/action_type.h"

namespace {

// These must match the names Save and Load use, because Delete removes only the names listed here.
constexpr const char* ValueNames[] = {"RemoteDirname", "LocalDirname", "SyncType",
                                      "RunDownJobId",  "RunUpJobId",   "RemoveFails"};

}  // namespace

TJobAction_FTPSyncDir::TJobAction_FTPSyncDir(short id) : TJobAction(id) {}

TJobAction_FTPSyncDir::TJobAction_FTPSyncDir(const TJobAction_FTPSyncDir& source)
    : TJobAction(source) {
    std::lock_guard guard(source.Lock);
    RemoteDirname = source.RemoteDirname;
    LocalDirname = source.LocalDirname;
    SyncType = source.SyncType;
    RunDownJobId = source.RunDownJobId;
    RunUpJobId = source.RunUpJobId;
    RemoveFails = source.RemoveFails;
}

void TJobAction_FTPSyncDir::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    std::lock_guard guard(Lock);
    key.WriteString("RemoteDirname", RemoteDirname);
    key.WriteString("LocalDirname", LocalDirname);
    key.WriteNumber("SyncType", SyncType);
    key.WriteNumber("RunDownJobId", RunDownJobId);
    key.WriteNumber("RunUpJobId", RunUpJobId);
    // RemoveFails is stored as a number and read back with ReadByte.
    key.WriteNumber("RemoveFails", static_cast<signed char>(RemoveFails));
}

void TJobAction_FTPSyncDir::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    // A missing value reads as "" or 0, not as the factory value.
    std::string remote, local;
    // SyncType is read as a 32-bit number and only its low 16 bits are kept later. For example, a
    // stored 0x10003 becomes 0x0003.
    std::int32_t syncType = 0;
    short runDown = 0, runUp = 0;
    unsigned char removeFails = 0;
    key.ReadString("RemoteDirname", remote);
    key.ReadString("LocalDirname", local);
    key.ReadNumber("SyncType", syncType);
    key.ReadShort("RunDownJobId", runDown);
    key.ReadShort("RunUpJobId", runUp);
    key.ReadByte("RemoveFails", removeFails);
    // The lock is taken only after all the registry reads.
    std::lock_guard guard(Lock);
    RemoteDirname = remote;
    LocalDirname = local;
    SyncType = static_cast<unsigned short>(syncType & 0xFFFF);
    RunDownJobId = runDown;
    RunUpJobId = runUp;
    RemoveFails = removeFails;
}

void TJobAction_FTPSyncDir::DeleteFromRegistry(const std::string& parentKeyPath) {
    {
        const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
        for (const char* name : ValueNames) {
            key.Delete(name);
        }
    }
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TJobAction_FTPSyncDir::GetDescription() {
    std::lock_guard guard(Lock);
    std::string text = ActionTypeName(Type) + " ";
    // One letter per direction. For example, SyncType 0x03 gives "UD", 0x04 gives "U-" and 0x08
    // gives "-D". The bracket always shows remote-->local, whichever way files move.
    text += (SyncType & (UploadMissing | UploadNewer)) != 0 ? "U" : "-";
    text += (SyncType & (DownloadMissing | DownloadNewer)) != 0 ? "D" : "-";
    return text + " [" + RemoteDirname + "-->" + LocalDirname + "]";
}

std::string TJobAction_FTPSyncDir::GetRemoteDirname() const {
    std::lock_guard guard(Lock);
    return RemoteDirname;
}

std::string TJobAction_FTPSyncDir::GetLocalDirname() const {
    std::lock_guard guard(Lock);
    return LocalDirname;
}
