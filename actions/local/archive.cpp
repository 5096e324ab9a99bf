/*
 * Gives the shared compress/decompress base its copying, its three stored values and its
 * description, each read or written under an action's Lock. Save and load handle the base part
 * first and then Source, Destination and Mode under the action key. Delete removes those three
 * values first and the base part last. The getters return copies taken under the lock.
 */
#include "actions/local/archive.h"

#include "engine/action_key.h"
#include "engine/action_type.h"

TArchiveAction::TArchiveAction(short id) : TJobAction(id) {}

TArchiveAction::TArchiveAction(const TArchiveAction& source) : TJobAction(source) {
    // The source's Lock is held while its three fields are copied into the new object.
    std::lock_guard guard(source.Lock);
    Source = source.Source;
    Destination = source.Destination;
    Mode = source.Mode;
}

void TArchiveAction::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    std::lock_guard guard(Lock);
    key.WriteString("Source", Source);
    key.WriteString("Destination", Destination);
    key.WriteNumber("Mode", Mode);
}

void TArchiveAction::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    std::lock_guard guard(Lock);
    key.ReadString("Source", Source);
    key.ReadString("Destination", Destination);
    // Mode is read back as a short, the same type it is written from.
    key.ReadShort("Mode", Mode);
}

void TArchiveAction::DeleteFromRegistry(const std::string& parentKeyPath) {
    {
        const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
        key.Delete("Source");
        key.Delete("Destination");
        key.Delete("Mode");
    }
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TArchiveAction::GetDescription() {
    std::lock_guard guard(Lock);
    // Source "a" and Destination "b.zip" give the type name followed by " [a --> b.zip]". Unlike
    // the FTP description, the arrow has spaces around it.
    return ActionTypeName(Type) + " [" + Source + " --> " + Destination + "]";
}

std::string TArchiveAction::GetSource() const {
    std::lock_guard guard(Lock);
    return Source;
}

std::string TArchiveAction::GetDestination() const {
    std::lock_guard guard(Lock);
    return Destination;
}

short TArchiveAction::GetMode() const {
    std::lock_guard guard(Lock);
    return Mode;
}
