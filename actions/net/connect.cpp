/*
 * Keeps a connect action's settings: copying them, saving them to its registry key, loading them
 * from it and deleting them, plus the locked getters and setters that TNetConnectSettings asks
 * for. Every read or write of the fields holds the action's Lock. Saving and loading call the base
 * class first. Deleting removes the eight values named in ValueNames before the base class deletes
 * its part.
 */
#include "actions/net/connect.h"

#include "engine/action_key.h"

namespace {

// These are the eight values SaveToRegistry writes, and DeleteFromRegistry removes each of them.
constexpr const char* ValueNames[] = {"Password",    "Entry",       "Username",    "Method",
                                      "DefUsername", "DefPassword", "UseExisting", "OnlyExisting"};

}  // namespace

TJobAction_NetConnect::TJobAction_NetConnect(short id) : TJobAction(id) {}

TJobAction_NetConnect::TJobAction_NetConnect(const TJobAction_NetConnect& source)
    : TJobAction(source), TNetConnectSettings() {
    std::lock_guard guard(source.Lock);
    Method = source.Method;
    Entry = source.Entry;
    Username = source.Username;
    Password = source.Password;
    DefUsername = source.DefUsername;
    DefPassword = source.DefPassword;
    UseExisting = source.UseExisting;
    OnlyExisting = source.OnlyExisting;
}

void TJobAction_NetConnect::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    std::lock_guard guard(Lock);
    // The password goes through WritePassword, so it must be read back with ReadPassword and not
    // as a plain string.
    key.WritePassword("Password", Password);
    key.WriteString("Entry", Entry);
    key.WriteString("Username", Username);
    key.WriteNumber("Method", Method);
    // Each flag byte is written as a small number, 0 or 1 when set through the setters or the
    // dialog.
    key.WriteNumber("DefUsername", static_cast<signed char>(DefUsername));
    key.WriteNumber("DefPassword", static_cast<signed char>(DefPassword));
    key.WriteNumber("UseExisting", static_cast<signed char>(UseExisting));
    key.WriteNumber("OnlyExisting", static_cast<signed char>(OnlyExisting));
}

void TJobAction_NetConnect::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    std::lock_guard guard(Lock);
    key.ReadPassword("Password", Password);
    key.ReadString("Entry", Entry);
    key.ReadString("Username", Username);
    key.ReadShort("Method", Method);
    key.ReadByte("DefUsername", DefUsername);
    key.ReadByte("DefPassword", DefPassword);
    key.ReadByte("UseExisting", UseExisting);
    // Records written before the flag existed hold fewer values.
    if (key.GetValueCount() >= 8) {
        key.ReadByte("OnlyExisting", OnlyExisting);
    }
}

void TJobAction_NetConnect::DeleteFromRegistry(const std::string& parentKeyPath) {
    {
        // The key is closed when this block ends, before the base class deletes its part.
        const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
        for (const char* name : ValueNames) {
            key.Delete(name);
        }
    }
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

short TJobAction_NetConnect::GetMethod() {
    std::lock_guard guard(Lock);
    return Method;
}

void TJobAction_NetConnect::SetMethod(short method) {
    std::lock_guard guard(Lock);
    Method = method;
}

unsigned short TJobAction_NetConnect::GetConnectionMask() {
    std::lock_guard guard(Lock);
    // For example, MethodCompuServe (3) gives 2, and MethodDefault (5) gives 0, as does any stored
    // number outside 1 to 4.
    switch (Method) {
        case MethodDirect:
        case MethodDialUp:
            return 1;
        case MethodCompuServe:
            return 2;
        case MethodNone:
            return 4;
        default:
            return 0;
    }
}

std::string TJobAction_NetConnect::GetConnectionName() {
    std::lock_guard guard(Lock);
    return Entry;
}

bool TJobAction_NetConnect::GetUseExisting() {
    std::lock_guard guard(Lock);
    // Any non-zero byte counts as true, including one read from the registry.
    return UseExisting != 0;
}

void TJobAction_NetConnect::SetUseExisting(bool useExisting) {
    std::lock_guard guard(Lock);
    // Stored as exactly 0 or 1.
    UseExisting = useExisting ? 1 : 0;
}

void TJobAction_NetConnect::SetOnlyExisting(bool onlyExisting) {
    std::lock_guard guard(Lock);
    OnlyExisting = onlyExisting ? 1 : 0;
}

std::string TJobAction_NetConnect::GetUsername() const {
    std::lock_guard guard(Lock);
    return Username;
}

std::string TJobAction_NetConnect::GetPassword() const {
    std::lock_guard guard(Lock);
    return Password;
}
