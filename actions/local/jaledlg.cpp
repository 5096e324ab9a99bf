#include "actions/local/jaledlg.h"

#include "engine/actionkey.h"
#include "engine/actiontype.h"

TJobAction_LogEntry::TJobAction_LogEntry(short id) : TJobAction(id) {}

TJobAction_LogEntry::TJobAction_LogEntry(const TJobAction_LogEntry& source) : TJobAction(source) {
    std::lock_guard<std::recursive_mutex> guard(source.Lock);
    Message = source.Message;
}

void TJobAction_LogEntry::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    std::lock_guard<std::recursive_mutex> guard(Lock);
    key.WriteString("Message", Message);
}

void TJobAction_LogEntry::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    std::lock_guard<std::recursive_mutex> guard(Lock);
    key.ReadString("Message", Message);
}

void TJobAction_LogEntry::DeleteFromRegistry(const std::string& parentKeyPath) {
    TActionKey(KeyPath(parentKeyPath), TActionKey::OpenOnly).Delete("Message");
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TJobAction_LogEntry::GetDescription() {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return ActionTypeName(Type) + " [" + Message + "]";
}

std::string TJobAction_LogEntry::GetMessage() const {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return Message;
}
