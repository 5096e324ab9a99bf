/*
 * Keeps the FTP DeleteFile action's one value, the remote file name: it is copied, written under
 * the action's key, read back, deleted and shown in the description, each time under Lock so no
 * reader sees the name while it changes. Each registry step also runs the base class's part.
 */
#include "actions/ftp/delete_file.h"

#include "engine/action_key.h"
#include "engine/action_type.h"

TJobAction_FTPDeleteFile::TJobAction_FTPDeleteFile(short id) : TJobAction(id) {}

TJobAction_FTPDeleteFile::TJobAction_FTPDeleteFile(const TJobAction_FTPDeleteFile& source)
    : TJobAction(source) {
    std::lock_guard guard(source.Lock);
    Filename = source.Filename;
}

void TJobAction_FTPDeleteFile::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    std::lock_guard guard(Lock);
    key.WriteString("Filename", Filename);
}

void TJobAction_FTPDeleteFile::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    std::lock_guard guard(Lock);
    key.ReadString("Filename", Filename);
}

// Runs in the reverse order of SaveToRegistry: this action's value is removed first, then the base
// class's part runs.
void TJobAction_FTPDeleteFile::DeleteFromRegistry(const std::string& parentKeyPath) {
    TActionKey(KeyPath(parentKeyPath), TActionKey::OpenOnly).Delete("Filename");
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TJobAction_FTPDeleteFile::GetDescription() {
    std::lock_guard guard(Lock);
    return ActionTypeName(Type) + " [" + Filename + "]";
}

std::string TJobAction_FTPDeleteFile::GetFilename() const {
    std::lock_guard guard(Lock);
    return Filename;
}
