/*
 * Holds the shared login of an FTP group: host, user, password, port, account and proxy host, all
 * guarded by the action's Lock. Copying, saving, loading and every getter take that lock, so a
 * dialog writing the fields cannot tear a read. Saving and loading let the base class handle its
 * part first, then keep the six values under the same key, with the password going through the
 * password read and write calls.
 */
#include "actions/ftp/group.h"

#include "engine/action_key.h"
#include "engine/action_type.h"

TJobAction_FTPSuper::TJobAction_FTPSuper(short id) : TJobAction(id) {}

// Locks the source rather than this object, since the object under construction is not yet visible
// to anyone else.
TJobAction_FTPSuper::TJobAction_FTPSuper(const TJobAction_FTPSuper& source) : TJobAction(source) {
    std::lock_guard guard(source.Lock);
    Hostname = source.Hostname;
    Username = source.Username;
    Password = source.Password;
    Port = source.Port;
    Account = source.Account;
    ProxyHost = source.ProxyHost;
}

void TJobAction_FTPSuper::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    std::lock_guard guard(Lock);
    key.WritePassword("Password", Password);
    key.WriteString("Hostname", Hostname);
    key.WriteString("Username", Username);
    key.WriteString("Account", Account);
    key.WriteString("ProxyHost", ProxyHost);
    key.WriteNumber("Port", Port);
}

void TJobAction_FTPSuper::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    std::lock_guard guard(Lock);
    key.ReadPassword("Password", Password);
    key.ReadString("Hostname", Hostname);
    key.ReadString("Username", Username);
    key.ReadString("Account", Account);
    key.ReadString("ProxyHost", ProxyHost);
    key.ReadShort("Port", Port);
}

// The inner block closes the key before the base class's deletion runs.
void TJobAction_FTPSuper::DeleteFromRegistry(const std::string& parentKeyPath) {
    {
        const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
        for (const char* name :
             {"Password", "Hostname", "Username", "Account", "ProxyHost", "Port"}) {
            key.Delete(name);
        }
    }
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TJobAction_FTPSuper::GetDescription() {
    std::lock_guard guard(Lock);
    return ActionTypeName(Type) + " [" + Username + "@" + Hostname + "]";
}

std::string TJobAction_FTPSuper::GetHostname() const {
    std::lock_guard guard(Lock);
    return Hostname;
}

std::string TJobAction_FTPSuper::GetUsername() const {
    std::lock_guard guard(Lock);
    return Username;
}

std::string TJobAction_FTPSuper::GetPassword() const {
    std::lock_guard guard(Lock);
    return Password;
}

std::string TJobAction_FTPSuper::GetAccount() const {
    std::lock_guard guard(Lock);
    return Account;
}

std::string TJobAction_FTPSuper::GetProxyHost() const {
    std::lock_guard guard(Lock);
    return ProxyHost;
}

short TJobAction_FTPSuper::GetPort() const {
    std::lock_guard guard(Lock);
    return Port;
}
