/*
 * Gives the shared FTP download/upload base its copying, its three stored values and its
 * description, each read or written under an action's Lock. Save and load handle the base part
 * first and then FromFilename, ToFilename and RemoveFails under the action's key. Delete removes
 * those three values first and lets the base delete its part last. The getters return copies, so a
 * caller keeps a stable name after the lock is released.
 */
#include "actions/ftp/transfer.h"

#include "engine/action_key.h"
#include "engine/action_type.h"

TFTPTransferAction::TFTPTransferAction(short id) : TJobAction(id) {}

TFTPTransferAction::TFTPTransferAction(const TFTPTransferAction& source) : TJobAction(source) {
    // Locks the source rather than this object, since only the source's fields are read while the
    // new object is being built.
    std::lock_guard guard(source.Lock);
    FromFilename = source.FromFilename;
    ToFilename = source.ToFilename;
    RemoveFails = source.RemoveFails;
}

void TFTPTransferAction::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    std::lock_guard guard(Lock);
    key.WriteString("FromFilename", FromFilename);
    key.WriteString("ToFilename", ToFilename);
    // The byte is cast to signed char before writing, so a RemoveFails above 127 would be written
    // as a negative number.
    key.WriteNumber("RemoveFails", static_cast<signed char>(RemoveFails));
}

void TFTPTransferAction::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    std::lock_guard guard(Lock);
    key.ReadString("FromFilename", FromFilename);
    key.ReadString("ToFilename", ToFilename);
    key.ReadByte("RemoveFails", RemoveFails);
}

void TFTPTransferAction::DeleteFromRegistry(const std::string& parentKeyPath) {
    {
        // The inner block ends the key's lifetime before the base part is deleted.
        const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
        for (const char* name : {"FromFilename", "ToFilename", "RemoveFails"}) {
            key.Delete(name);
        }
    }
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TFTPTransferAction::GetDescription() {
    std::lock_guard guard(Lock);
    // For From "a.txt" and To "b.txt" this gives the type name followed by " [a.txt-->b.txt]",
    // with no spaces around the arrow.
    return ActionTypeName(Type) + " [" + FromFilename + "-->" + ToFilename + "]";
}

std::string TFTPTransferAction::GetFromFilename() const {
    std::lock_guard guard(Lock);
    return FromFilename;
}

std::string TFTPTransferAction::GetToFilename() const {
    std::lock_guard guard(Lock);
    return ToFilename;
}
