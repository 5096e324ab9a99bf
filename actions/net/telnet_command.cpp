/*
 * Keeps the one command line of a Telnet Command. It stores the line under the action's key as the
 * value "Command", next to the base action's values, and hands it out under Lock.
 */
#include "actions/net/telnet_command.h"

#include "engine/action_key.h"
#include "engine/action_type.h"

TJobAction_TelnetCommand::TJobAction_TelnetCommand(short id) : TJobAction(id) {}

TJobAction_TelnetCommand::TJobAction_TelnetCommand(const TJobAction_TelnetCommand& source)
    : TJobAction(source) {
    // The source's lock guards its Command while it is read; the base part has already been copied
    // by then.
    std::lock_guard guard(source.Lock);
    Command = source.Command;
}

void TJobAction_TelnetCommand::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    // Base values are saved first; this then opens or creates the same key and writes the command.
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    std::lock_guard guard(Lock);
    key.WriteString("Command", Command);
}

void TJobAction_TelnetCommand::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    std::lock_guard guard(Lock);
    key.ReadString("Command", Command);
}

void TJobAction_TelnetCommand::DeleteFromRegistry(const std::string& parentKeyPath) {
    // The action's own value is deleted before the base deletion runs.
    TActionKey(KeyPath(parentKeyPath), TActionKey::OpenOnly).Delete("Command");
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TJobAction_TelnetCommand::GetDescription() {
    std::lock_guard guard(Lock);
    // Described as the type name followed by the command in brackets.
    return ActionTypeName(Type) + " [" + Command + "]";
}

std::string TJobAction_TelnetCommand::GetCommand() const {
    std::lock_guard guard(Lock);
    return Command;
}
