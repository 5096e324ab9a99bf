#include "actions/local/close_program.h"

#include "engine/action_key.h"
#include "engine/action_type.h"

// Holds the two Close Program settings, window title and class name, and moves them between the
// action and its registry key; every access takes the action's lock. Saving and loading call the
// base first, deleting calls it last.
TJobAction_CloseQuillan::TJobAction_CloseQuillan(short id) : TJobAction(id) {}

TJobAction_CloseProgram::TJobAction_CloseProgram(short id) : TJobAction(id) {}

TJobAction_CloseProgram::TJobAction_CloseProgram(const TJobAction_CloseProgram& source)
    : TJobAction(source) {
    // Only the source is locked; the new copy is not yet reachable by anyone else.
    std::lock_guard guard(source.Lock);
    Window = source.Window;
    Class = source.Class;
}

void TJobAction_CloseProgram::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    std::lock_guard guard(Lock);
    key.WriteString("Window", Window);
    key.WriteString("Class", Class);
}

void TJobAction_CloseProgram::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    std::lock_guard guard(Lock);
    // A missing value reads as empty.
    Window.clear();
    Class.clear();
    key.ReadString("Window", Window);
    key.ReadString("Class", Class);
}

void TJobAction_CloseProgram::DeleteFromRegistry(const std::string& parentKeyPath) {
    {
        const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
        key.Delete("Window");
        key.Delete("Class");
    }
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TJobAction_CloseProgram::GetDescription() {
    std::lock_guard guard(Lock);
    // Title "Report" and no class give the type name followed by " [Report]-[]".
    return ActionTypeName(Type) + " [" + Window + "]-[" + Class + "]";
}

std::string TJobAction_CloseProgram::GetWindow() const {
    std::lock_guard guard(Lock);
    return Window;
}

std::string TJobAction_CloseProgram::GetClass() const {
    std::lock_guard guard(Lock);
    return Class;
}
