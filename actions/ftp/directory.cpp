/*
 * Keeps the remote directory name that TFTPDirAction's kinds share. The name is copied under the
 * source's Lock, written and read as the Dirname value after the base class's own values, removed
 * before the base class's part runs, and shown as the type name with the name in brackets. Every
 * access to Dirname holds Lock.
 */
#include "actions/ftp/directory.h"

#include "engine/action_key.h"
#include "engine/action_type.h"

TFTPDirAction::TFTPDirAction(short id) : TJobAction(id) {}

TFTPDirAction::TFTPDirAction(const TFTPDirAction& source) : TJobAction(source) {
    std::lock_guard guard(source.Lock);
    Dirname = source.Dirname;
}

void TFTPDirAction::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    std::lock_guard guard(Lock);
    key.WriteString("Dirname", Dirname);
}

void TFTPDirAction::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    std::lock_guard guard(Lock);
    key.ReadString("Dirname", Dirname);
}

void TFTPDirAction::DeleteFromRegistry(const std::string& parentKeyPath) {
    TActionKey(KeyPath(parentKeyPath), TActionKey::OpenOnly).Delete("Dirname");
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TFTPDirAction::GetDescription() {
    std::lock_guard guard(Lock);
    return ActionTypeName(Type) + " [" + Dirname + "]";
}

std::string TFTPDirAction::GetDirname() const {
    std::lock_guard guard(Lock);
    return Dirname;
}
