/*
 * Implements how the Linkbot action stores its values: copying, saving, loading and deleting its
 * three values under the action's key, and building its description. Save and load handle the base
 * class's values first, and delete handles them last. The action's lock guards every read and
 * write of the three fields.
 */
#include "actions/local/linkbot.h"

#include "engine/action_key.h"
#include "engine/action_type.h"

TJobAction_Linkbot::TJobAction_Linkbot(short id) : TJobAction(id) {}

TJobAction_Linkbot::TJobAction_Linkbot(const TJobAction_Linkbot& source) : TJobAction(source) {
    // Only the source is locked, because the new object is not yet shared.
    std::lock_guard guard(source.Lock);
    ExeFile = source.ExeFile;
    ConfigFile = source.ConfigFile;
    ProgramOpt = source.ProgramOpt;
}

void TJobAction_Linkbot::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    std::lock_guard guard(Lock);
    key.WriteString("ExeFile", ExeFile);
    key.WriteString("ConfigFile", ConfigFile);
    key.WriteNumber("ProgramOpt", ProgramOpt);
}

void TJobAction_Linkbot::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    std::lock_guard guard(Lock);
    key.ReadString("ExeFile", ExeFile);
    key.ReadString("ConfigFile", ConfigFile);
    key.ReadShort("ProgramOpt", ProgramOpt);
}

void TJobAction_Linkbot::DeleteFromRegistry(const std::string& parentKeyPath) {
    {
        // The key is held in its own scope, so it closes before the base class's deletion runs.
        const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
        key.Delete("ExeFile");
        key.Delete("ConfigFile");
        key.Delete("ProgramOpt");
    }
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TJobAction_Linkbot::GetDescription() {
    std::lock_guard guard(Lock);
    // For example, ExeFile "c:/lb.exe", option 2 and report "x.bot" give "<type name> [c:/lb.exe
    // -2 x.bot]".
    return ActionTypeName(Type) + " [" + ExeFile + " -" + std::to_string(ProgramOpt) + " " +
           ConfigFile + "]";
}

std::string TJobAction_Linkbot::GetExeFile() const {
    std::lock_guard guard(Lock);
    return ExeFile;
}

std::string TJobAction_Linkbot::GetConfigFile() const {
    std::lock_guard guard(Lock);
    return ConfigFile;
}
