#include "actions/local/japmdlg.h"

#include "engine/actionkey.h"
#include "engine/actiontype.h"

TJobAction_PopupMessage::TJobAction_PopupMessage(short id) : TJobAction(id) {}

TJobAction_PopupMessage::TJobAction_PopupMessage(const TJobAction_PopupMessage& source)
    : TJobAction(source) {
    std::lock_guard<std::recursive_mutex> guard(source.Lock);
    Message = source.Message;
}

void TJobAction_PopupMessage::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    std::lock_guard<std::recursive_mutex> guard(Lock);
    key.WriteString("Message", Message);
}

void TJobAction_PopupMessage::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    std::lock_guard<std::recursive_mutex> guard(Lock);
    key.ReadString("Message", Message);
}

void TJobAction_PopupMessage::DeleteFromRegistry(const std::string& parentKeyPath) {
    TActionKey(KeyPath(parentKeyPath), TActionKey::OpenOnly).Delete("Message");
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TJobAction_PopupMessage::GetDescription() {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return ActionTypeName(Type) + " [" + Message + "]";
}

std::string TJobAction_PopupMessage::GetMessage() const {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return Message;
}
