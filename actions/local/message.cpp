/*
 * Keeps the text shared by Log File Entry and Popup Message, stored in the action's key under the
 * value name Message after the base action's own values. Reads and writes of Message hold Lock;
 * the copy constructor holds the source's Lock instead.
 */
#include "actions/local/message.h"

#include "engine/action_key.h"
#include "engine/action_type.h"

TMessageAction::TMessageAction(short id) : TJobAction(id) {}

// The source's lock is held while its text is copied, so an edit in progress on the source cannot
// be half-copied.
TMessageAction::TMessageAction(const TMessageAction& source) : TJobAction(source) {
    std::lock_guard guard(source.Lock);
    Message = source.Message;
}

void TMessageAction::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    std::lock_guard guard(Lock);
    key.WriteString("Message", Message);
}

void TMessageAction::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    std::lock_guard guard(Lock);
    key.ReadString("Message", Message);
}

void TMessageAction::DeleteFromRegistry(const std::string& parentKeyPath) {
    // Deletion runs in the reverse order of saving: this class's value first, then the base part.
    TActionKey(KeyPath(parentKeyPath), TActionKey::OpenOnly).Delete("Message");
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TMessageAction::GetDescription() {
    std::lock_guard guard(Lock);
    // Example: a Popup Message whose text is Hello gives its type name followed by " [Hello]".
    return ActionTypeName(Type) + " [" + Message + "]";
}

// Returns a copy, so the caller can use the text after the lock is released.
std::string TMessageAction::GetMessage() const {
    std::lock_guard guard(Lock);
    return Message;
}
