#include "actions/local/jadfdlg.h"

#include "engine/actionkey.h"
#include "engine/actiontype.h"

TJobAction_DecompressFile::TJobAction_DecompressFile(short id) : TJobAction(id) {}

TJobAction_DecompressFile::TJobAction_DecompressFile(const TJobAction_DecompressFile& source)
    : TJobAction(source) {
    std::lock_guard<std::recursive_mutex> guard(source.Lock);
    Source = source.Source;
    Destination = source.Destination;
    Mode = source.Mode;
}

void TJobAction_DecompressFile::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    std::lock_guard<std::recursive_mutex> guard(Lock);
    key.WriteString("Source", Source);
    key.WriteString("Destination", Destination);
    key.WriteNumber("Mode", Mode);
}

void TJobAction_DecompressFile::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    std::lock_guard<std::recursive_mutex> guard(Lock);
    key.ReadString("Source", Source);
    key.ReadString("Destination", Destination);
    key.ReadShort("Mode", Mode);
}

void TJobAction_DecompressFile::DeleteFromRegistry(const std::string& parentKeyPath) {
    {
        const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
        key.Delete("Source");
        key.Delete("Destination");
        key.Delete("Mode");
    }
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TJobAction_DecompressFile::GetDescription() {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return ActionTypeName(Type) + " [" + Source + " --> " + Destination + "]";
}

std::string TJobAction_DecompressFile::GetSource() const {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return Source;
}

std::string TJobAction_DecompressFile::GetDestination() const {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return Destination;
}
