/*
 * Copies, stores, deletes and describes the rename action's two file names. Every read or write of
 * the names takes the action's Lock. Save and load run the base class step first and then the two
 * values; delete removes the values first and runs the base step last.
 */
#include "actions/ftp/rename_file.h"

#include "engine/action_key.h"
#include "engine/action_type.h"

TJobAction_FTPRenameFile::TJobAction_FTPRenameFile(short id) : TJobAction(id) {}

TJobAction_FTPRenameFile::TJobAction_FTPRenameFile(const TJobAction_FTPRenameFile& source)
    : TJobAction(source) {
    // The source is locked so the two names are copied as one consistent pair, not one from before
    // an edit and one from after.
    std::lock_guard guard(source.Lock);
    OldFilename = source.OldFilename;
    NewFilename = source.NewFilename;
}

void TJobAction_FTPRenameFile::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    // Saving opens the key with Create, while load and delete use OpenOnly.
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    std::lock_guard guard(Lock);
    key.WriteString("OldFilename", OldFilename);
    key.WriteString("NewFilename", NewFilename);
}

void TJobAction_FTPRenameFile::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    std::lock_guard guard(Lock);
    key.ReadString("OldFilename", OldFilename);
    key.ReadString("NewFilename", NewFilename);
}

void TJobAction_FTPRenameFile::DeleteFromRegistry(const std::string& parentKeyPath) {
    {
        const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
        key.Delete("OldFilename");
        key.Delete("NewFilename");
    }
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TJobAction_FTPRenameFile::GetDescription() {
    std::lock_guard guard(Lock);
    // With OldFilename "a.txt" and NewFilename "b.txt" this yields the type name followed by "
    // [a.txt-->b.txt]".
    return ActionTypeName(Type) + " [" + OldFilename + "-->" + NewFilename + "]";
}

// Both getters return copies taken under Lock, so the caller can use them after the lock is
// released.
std::string TJobAction_FTPRenameFile::GetOldFilename() const {
    std::lock_guard guard(Lock);
    return OldFilename;
}

std::string TJobAction_FTPRenameFile::GetNewFilename() const {
    std::lock_guard guard(Lock);
    return NewFilename;
}
