/*
 * Implements the base of every action: the shared fields under Lock, the registry record of each
 * action with its children saved beneath it, and the default operations that the kinds override.
 * The recursive operations follow the same order: copy the fields or children under the lock,
 * release it, then call into the children. KeyPath joins a parent path and the Id. SaveChild and
 * DeleteChild find one action in the tree by pointer and save or delete only its subtree.
 */
#include "engine/action.h"

#include "engine/action_key.h"
#include "engine/action_type.h"
#include "engine/report.h"

#include <cstdlib>

namespace {

// The key name of an id, without its parent path.
std::string KeyName(short id) {
    // Builds the path on an empty parent and drops its first character, which leaves the name that
    // DeleteKey takes below the parent key.
    const std::string path = FormatKeyPath(std::string(), id);
    return path.substr(1);
}

}  // namespace

// The other fields take their member defaults: LastRunStatus 1, Type 0, Progress 0,
// CancelRequested 0.
TJobAction::TJobAction(short id) : Id(id), Status("No errors...") {}

TJobAction::TJobAction(const TJobAction& source) : Id(0) {
    std::vector<const TJobAction*> sourceChildren;
    {
        // Copies the source's fields and child pointers under the source lock only. The children
        // are cloned after the lock is released, because CloneJobAction locks each child through
        // GetType. This copy's Lock is a new one.
        std::lock_guard guard(source.Lock);
        LastRunStatus = source.LastRunStatus;
        Type = source.Type;
        Id = source.Id;
        CancelRequested = source.CancelRequested;
        Status = source.Status;
        Progress = source.Progress;
        for (const auto& child : source.Children) {
            sourceChildren.push_back(child.get());
        }
    }
    for (const TJobAction* child : sourceChildren) {
        // A child whose Type has no registered copier, or whose class does not match, returns null
        // and is left out of the copy.
        if (std::unique_ptr<TJobAction> copy = CloneJobAction(*child)) {
            Children.push_back(std::move(copy));
        }
    }
}

TJobAction::~TJobAction() = default;

bool TJobAction::HasProperties() {
    return false;
}

int TJobAction::EditProperties(owl::TWindow*) {
    return 1;
}

// Every kind that runs overrides this: a kind whose run is not built yet
// fails, so no job reports work it did not do.
int TJobAction::Execute(owl::TWindow*) {
    // SetStatus takes Lock itself, so it runs before the guard below is taken.
    SetStatus("action", __LINE__, "This action does not run yet...", 0);
    std::lock_guard guard(Lock);
    LastRunStatus = 2;
    return 2;
}

void TJobAction::AfterJobRun(owl::TWindow*) {}

void TJobAction::Cancel() {}

void TJobAction::SaveToRegistry(const std::string& parentKeyPath) {
    const std::string keyPath = KeyPath(parentKeyPath);
    short type, lastRunStatus;
    std::string status;
    std::vector<TJobAction*> children;
    {
        std::lock_guard guard(Lock);
        type = Type;
        lastRunStatus = LastRunStatus;
        status = Status;
        for (auto& child : Children) {
            children.push_back(child.get());
        }
    }
    {
        // The key object is closed at the end of this block, before any child writes its own
        // sub-key below keyPath. The version is written on every save.
        const TActionKey key(keyPath, TActionKey::Create);
        key.WriteNumber("Type", type);
        key.WriteString("Status", status);
        key.WriteNumber("LastRunStatus", lastRunStatus);
        key.WriteNumber("MajorVersion", ActionMajorVersion);
        key.WriteNumber("MinorVersion", ActionMinorVersion);
    }
    for (TJobAction* child : children) {
        child->SaveToRegistry(keyPath);
    }
}

void TJobAction::LoadFromRegistry(const std::string& parentKeyPath) {
    const std::string keyPath = KeyPath(parentKeyPath);
    const TActionKey key(keyPath, TActionKey::OpenOnly);
    // A missing record leaves the action as built, with its defaults kept.
    if (!key.IsOpen()) {
        return;
    }
    short type = GetType();
    short major = ActionMajorVersion;
    short minor = ActionMinorVersion;
    key.ReadShort("Type", type);
    key.ReadShort("MajorVersion", major);
    key.ReadShort("MinorVersion", minor);
    {
        std::lock_guard guard(Lock);
        Type = type;
        // The version is packed as major·65536 + minor. Version 1.3 is 0x10003 and reads Status
        // and LastRunStatus, while 1.2 (0x10002) skips them. The current 1.16 is 0x10010.
        const std::int32_t version = (static_cast<std::int32_t>(major) << 16) + minor;
        if (version >= 0x10003) {
            key.ReadString("Status", Status);
            key.ReadShort("LastRunStatus", LastRunStatus);
        }
    }

    const win32::DWORD count = key.GetSubkeyCount();
    for (win32::DWORD index = 0; index < count; ++index) {
        std::string name;
        // A failed enumeration ends the walk; the children read so far stay.
        if (key.GetKey().EnumKey(static_cast<int>(index), name) != win32::ERROR_SUCCESS) {
            break;
        }
        // Sub-key names are read as hexadecimal ids, so "1A" gives 26. The result is cut to 16
        // bits.
        const short childId = static_cast<short>(std::strtoul(name.c_str(), nullptr, 16) & 0xFFFF);
        short childType = 0;
        {
            const TActionKey childKey(FormatKeyPath(keyPath, childId), TActionKey::OpenOnly);
            if (!childKey.IsOpen() || !childKey.ReadShort("Type", childType)) {
                continue;  // a damaged record: no kind to make
            }
        }
        // The stored Type picks the kind. An unregistered or reserved code yields null, and that
        // sub-key is skipped.
        std::unique_ptr<TJobAction> child = CreateJobAction(childType, keyPath, childId);
        if (!child) {
            continue;
        }
        // The child reads its own values and children before it is appended after any children
        // already present.
        child->LoadFromRegistry(keyPath);
        AddChild(std::move(child));
    }
}

void TJobAction::DeleteFromRegistry(const std::string& parentKeyPath) {
    const std::string keyPath = KeyPath(parentKeyPath);
    {
        // Removes this action's own values, then each child's record, then this whole key from the
        // parent.
        const TActionKey key(keyPath, TActionKey::OpenOnly);
        if (key.IsOpen()) {
            key.Delete("Type");
            key.Delete("Status");
            key.Delete("LastRunStatus");
        }
    }
    for (TJobAction* child : ChildrenNow()) {
        child->DeleteFromRegistry(keyPath);
    }
    // The whole key goes, with whatever values and sub-keys are left, so
    // nothing stale comes back at the next start.
    const TActionKey parent(parentKeyPath, TActionKey::OpenOnly);
    if (parent.IsOpen()) {
        parent.GetKey().DeleteKey(KeyName(GetId()));
    }
}

std::vector<TJobAction*> TJobAction::ChildrenNow() const {
    // The pointers stay owned by Children and are valid only while no child is removed.
    std::vector<TJobAction*> children;
    std::lock_guard guard(Lock);
    for (auto& child : Children) {
        children.push_back(child.get());
    }
    return children;
}

void TJobAction::ForChild(const std::string& parentKeyPath, TJobAction* action,
                          void (TJobAction::*found)(const std::string&),
                          void (TJobAction::*deeper)(const std::string&, TJobAction*)) {
    // Searches the direct children first. On a match it calls `found` with this action's key path
    // as the parent and stops. Otherwise it calls `deeper` on every child, so the whole tree is
    // searched.
    const std::string keyPath = KeyPath(parentKeyPath);
    const std::vector<TJobAction*> children = ChildrenNow();
    for (TJobAction* child : children) {
        if (child == action) {
            (child->*found)(keyPath);
            return;
        }
    }
    for (TJobAction* child : children) {
        (child->*deeper)(keyPath, action);
    }
}

void TJobAction::SaveChild(const std::string& parentKeyPath, TJobAction* action) {
    ForChild(parentKeyPath, action, &TJobAction::SaveToRegistry, &TJobAction::SaveChild);
}

void TJobAction::DeleteChild(const std::string& parentKeyPath, TJobAction* action) {
    ForChild(parentKeyPath, action, &TJobAction::DeleteFromRegistry, &TJobAction::DeleteChild);
}

std::string TJobAction::GetDescription() {
    return ActionTypeName(GetType());
}

void TJobAction::SetStatus(const std::string& module, int line, const std::string& text,
                           unsigned char show) {
    // The report is made before the lock is taken, keeping Lock out of the reporting call.
    const std::string plain = ReportError(module, line, text, show);
    std::lock_guard guard(Lock);
    Status = plain;
}

void TJobAction::SetStatusCode(const std::string& module, int line, std::int32_t code,
                               unsigned char show) {
    const std::string plain = ReportErrorCode(module, line, code, show);
    std::lock_guard guard(Lock);
    Status = plain;
}

std::string TJobAction::GetStatusText() const {
    std::lock_guard guard(Lock);
    return Status;
}

short TJobAction::GetType() const {
    std::lock_guard guard(Lock);
    return Type;
}

short TJobAction::GetId() const {
    std::lock_guard guard(Lock);
    return Id;
}

short TJobAction::GetLastRunStatus() const {
    std::lock_guard guard(Lock);
    return LastRunStatus;
}

void TJobAction::SetLastRunStatus(short status) {
    std::lock_guard guard(Lock);
    LastRunStatus = status;
}

short TJobAction::GetProgressValue() const {
    std::lock_guard guard(Lock);
    return Progress;
}

void TJobAction::SetProgressValue(short percent) {
    std::lock_guard guard(Lock);
    Progress = percent;
}

bool TJobAction::IsCancelRequested() const {
    std::lock_guard guard(Lock);
    return CancelRequested != 0;
}

void TJobAction::SetCancelRequested(bool requested) {
    std::lock_guard guard(Lock);
    CancelRequested = requested ? 1 : 0;
}

std::string TJobAction::KeyPath(const std::string& parentKeyPath) const {
    // GetId locks again while a caller may already hold Lock, which the recursive lock allows.
    return FormatKeyPath(parentKeyPath, GetId());
}

void TJobAction::AddChild(std::unique_ptr<TJobAction> child) {
    std::lock_guard guard(Lock);
    Children.push_back(std::move(child));
}
