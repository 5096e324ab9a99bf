#include "actions/ftp/jafrddlg.h"

#include "engine/actionkey.h"
#include "engine/actiontype.h"

TJobAction_FTPRemoveDir::TJobAction_FTPRemoveDir(short id) : TJobAction(id) {}

TJobAction_FTPRemoveDir::TJobAction_FTPRemoveDir(const TJobAction_FTPRemoveDir& source)
    : TJobAction(source) {
    std::lock_guard<std::recursive_mutex> guard(source.Lock);
    Dirname = source.Dirname;
}

void TJobAction_FTPRemoveDir::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    std::lock_guard<std::recursive_mutex> guard(Lock);
    key.WriteString("Dirname", Dirname);
}

void TJobAction_FTPRemoveDir::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    std::lock_guard<std::recursive_mutex> guard(Lock);
    key.ReadString("Dirname", Dirname);
}

void TJobAction_FTPRemoveDir::DeleteFromRegistry(const std::string& parentKeyPath) {
    TActionKey(KeyPath(parentKeyPath), TActionKey::OpenOnly).Delete("Dirname");
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TJobAction_FTPRemoveDir::GetDescription() {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return ActionTypeName(Type) + " [" + Dirname + "]";
}

std::string TJobAction_FTPRemoveDir::GetDirname() const {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return Dirname;
}
