/*
 * Copies, stores, removes and describes a Set User Variable action's variable number and text,
 * holding the action's Lock wherever Num and Value are read or written so the pair stays
 * consistent.
 */
#include "actions/local/user_variable.h"

#include "engine/action_key.h"
#include "engine/action_type.h"

TJobAction_SetUserVariable::TJobAction_SetUserVariable(short id) : TJobAction(id) {}

TJobAction_SetUserVariable::TJobAction_SetUserVariable(const TJobAction_SetUserVariable& source)
    : TJobAction(source) {
    // Locks the source so its number and text are taken as one consistent pair.
    std::lock_guard guard(source.Lock);
    Num = source.Num;
    Value = source.Value;
}

void TJobAction_SetUserVariable::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    std::lock_guard guard(Lock);
    key.WriteNumber("Num", Num);
    key.WriteString("Value", Value);
}

void TJobAction_SetUserVariable::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    std::lock_guard guard(Lock);
    key.ReadShort("Num", Num);
    key.ReadString("Value", Value);
}

void TJobAction_SetUserVariable::DeleteFromRegistry(const std::string& parentKeyPath) {
    {
        const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
        key.Delete("Num");
        key.Delete("Value");
    }
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TJobAction_SetUserVariable::GetDescription() {
    std::lock_guard guard(Lock);
    // Example: with Num 3 and Value 'x' the text ends in ' [User Variable #3 = 'x']'.
    return ActionTypeName(Type) + " [User Variable #" + std::to_string(Num) + " = '" + Value + "']";
}

std::string TJobAction_SetUserVariable::GetValue() const {
    std::lock_guard guard(Lock);
    return Value;
}
