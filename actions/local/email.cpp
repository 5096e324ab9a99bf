/*
 * Holds the send/receive e-mail action's settings and persists them under its registry key. Copy,
 * save, load, description and the getters each take the action's Lock, so other users see whole
 * values. Save writes the three flags as signed-char numbers. Load clears both strings first, but
 * a missing number keeps its current value. Delete removes the six values before the base call
 * removes the rest.
 */
#include "actions/local/email.h"

#include "engine/action_key.h"
#include "engine/action_type.h"

TJobAction_SndRcvEmail::TJobAction_SndRcvEmail(short id) : TJobAction(id) {}

TJobAction_SndRcvEmail::TJobAction_SndRcvEmail(const TJobAction_SndRcvEmail& source)
    : TJobAction(source) {
    // Only the source needs the lock; the copy under construction is not yet shared.
    std::lock_guard guard(source.Lock);
    Path = source.Path;
    Parameters = source.Parameters;
    Version = source.Version;
    NewMail = source.NewMail;
    LeaveOpen = source.LeaveOpen;
    RunIfOpen = source.RunIfOpen;
}

void TJobAction_SndRcvEmail::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    std::lock_guard guard(Lock);
    key.WriteString("Path", Path);
    key.WriteString("Parameters", Parameters);
    key.WriteNumber("Version", Version);
    key.WriteNumber("LeaveOpen", static_cast<signed char>(LeaveOpen));
    key.WriteNumber("RunIfOpen", static_cast<signed char>(RunIfOpen));
    key.WriteNumber("NewMail", static_cast<signed char>(NewMail));
}

void TJobAction_SndRcvEmail::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    std::lock_guard guard(Lock);
    // A missing text reads as empty; a missing number keeps its value.
    Path.clear();
    Parameters.clear();
    key.ReadString("Path", Path);
    key.ReadString("Parameters", Parameters);
    key.ReadShort("Version", Version);
    key.ReadByte("LeaveOpen", LeaveOpen);
    key.ReadByte("RunIfOpen", RunIfOpen);
    key.ReadByte("NewMail", NewMail);
}

void TJobAction_SndRcvEmail::DeleteFromRegistry(const std::string& parentKeyPath) {
    {
        // The key is closed at the end of this block, before the base delete runs.
        const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
        for (const char* name :
             {"Path", "Parameters", "Version", "LeaveOpen", "RunIfOpen", "NewMail"}) {
            key.Delete(name);
        }
    }
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TJobAction_SndRcvEmail::GetDescription() {
    std::lock_guard guard(Lock);
    // With NewMail set, the description reads the type name, then " *** NEW MAIL *** [", then
    // path, a space, the parameters and "]". Otherwise it is the same with only " [".
    const char* opening = NewMail != 0 ? " *** NEW MAIL *** [" : " [";
    return ActionTypeName(Type) + opening + Path + " " + Parameters + "]";
}

std::string TJobAction_SndRcvEmail::GetPath() const {
    std::lock_guard guard(Lock);
    return Path;
}

bool TJobAction_SndRcvEmail::GetNewMail() const {
    std::lock_guard guard(Lock);
    return NewMail != 0;
}

std::string TJobAction_SndRcvEmail::GetParameters() const {
    std::lock_guard guard(Lock);
    return Parameters;
}
