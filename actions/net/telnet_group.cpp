/*
 * Keeps a Telnet Group's settings: host, port, the prompts, the answers and four 0/1 flags. It
 * moves them between its fields and the registry under the action's key. Every read and write of
 * the fields holds Lock. Each override runs the base action's part first, or last when deleting.
 */
#include "actions/net/telnet_group.h"

#include "engine/action_key.h"
#include "engine/action_type.h"

namespace {

// These are the 14 value names SaveToRegistry writes, and DeleteFromRegistry removes exactly
// these. A value added to saving must also be listed here, or it stays behind after deletion.
constexpr const char* ValueNames[] = {
    "Password",        "Hostname",      "Command Prompt", "Username Prompt", "Username",
    "Password Prompt", "Third Prompt",  "Third",          "Exit String",     "Port",
    "Username Flag",   "Password Flag", "Third Flag",     "Exit Flag"};

// A missing value leaves `flag` as it was, so the field's default survives loading a key that
// lacks it. Any stored nonzero byte reads as 1.
void ReadFlag(const TActionKey& key, const char* name, unsigned char& flag) {
    unsigned char stored = 0;
    if (key.ReadByte(name, stored)) {
        flag = stored != 0 ? 1 : 0;
    }
}

}  // namespace

TJobAction_TelnetSuper::TJobAction_TelnetSuper(short id) : TJobAction(id) {}

TJobAction_TelnetSuper::TJobAction_TelnetSuper(const TJobAction_TelnetSuper& source)
    : TJobAction(source) {
    // The source's lock is held while all its fields are read, so the copy is one consistent set.
    std::lock_guard guard(source.Lock);
    Hostname = source.Hostname;
    CommandPrompt = source.CommandPrompt;
    UsernamePrompt = source.UsernamePrompt;
    Username = source.Username;
    UsernameFlag = source.UsernameFlag;
    PasswordPrompt = source.PasswordPrompt;
    Password = source.Password;
    PasswordFlag = source.PasswordFlag;
    ThirdPrompt = source.ThirdPrompt;
    Third = source.Third;
    ThirdFlag = source.ThirdFlag;
    ExitString = source.ExitString;
    ExitFlag = source.ExitFlag;
    Port = source.Port;
}

void TJobAction_TelnetSuper::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    std::lock_guard guard(Lock);
    // The password goes through WritePassword and ReadPassword, a separate pair from the plain
    // strings.
    key.WritePassword("Password", Password);
    key.WriteString("Hostname", Hostname);
    key.WriteString("Command Prompt", CommandPrompt);
    key.WriteString("Username Prompt", UsernamePrompt);
    key.WriteString("Username", Username);
    key.WriteString("Password Prompt", PasswordPrompt);
    key.WriteString("Third Prompt", ThirdPrompt);
    key.WriteString("Third", Third);
    key.WriteString("Exit String", ExitString);
    // Port is written as a number and read back with ReadShort.
    key.WriteNumber("Port", Port);
    // Flags are stored only as 0 or 1, whatever nonzero value the field held.
    key.WriteNumber("Username Flag", UsernameFlag != 0 ? 1 : 0);
    key.WriteNumber("Password Flag", PasswordFlag != 0 ? 1 : 0);
    key.WriteNumber("Third Flag", ThirdFlag != 0 ? 1 : 0);
    key.WriteNumber("Exit Flag", ExitFlag != 0 ? 1 : 0);
}

void TJobAction_TelnetSuper::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    std::lock_guard guard(Lock);
    key.ReadPassword("Password", Password);
    key.ReadString("Hostname", Hostname);
    key.ReadString("Command Prompt", CommandPrompt);
    key.ReadString("Username Prompt", UsernamePrompt);
    key.ReadString("Username", Username);
    key.ReadString("Password Prompt", PasswordPrompt);
    key.ReadString("Third Prompt", ThirdPrompt);
    key.ReadString("Third", Third);
    key.ReadString("Exit String", ExitString);
    key.ReadShort("Port", Port);
    ReadFlag(key, "Username Flag", UsernameFlag);
    ReadFlag(key, "Password Flag", PasswordFlag);
    ReadFlag(key, "Third Flag", ThirdFlag);
    ReadFlag(key, "Exit Flag", ExitFlag);
}

void TJobAction_TelnetSuper::DeleteFromRegistry(const std::string& parentKeyPath) {
    {
        const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
        for (const char* name : ValueNames) {
            key.Delete(name);
        }
    }
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TJobAction_TelnetSuper::GetDescription() {
    std::lock_guard guard(Lock);
    // Described as the type name followed by the host name in brackets.
    return ActionTypeName(Type) + " [" + Hostname + "]";
}

std::string TJobAction_TelnetSuper::GetHostname() const {
    // Each getter copies its field under the lock, so a caller never sees a string while the
    // dialog is writing it.
    std::lock_guard guard(Lock);
    return Hostname;
}

std::string TJobAction_TelnetSuper::GetCommandPrompt() const {
    std::lock_guard guard(Lock);
    return CommandPrompt;
}

std::string TJobAction_TelnetSuper::GetUsernamePrompt() const {
    std::lock_guard guard(Lock);
    return UsernamePrompt;
}

std::string TJobAction_TelnetSuper::GetUsername() const {
    std::lock_guard guard(Lock);
    return Username;
}

std::string TJobAction_TelnetSuper::GetPasswordPrompt() const {
    std::lock_guard guard(Lock);
    return PasswordPrompt;
}

std::string TJobAction_TelnetSuper::GetPassword() const {
    std::lock_guard guard(Lock);
    return Password;
}

std::string TJobAction_TelnetSuper::GetThirdPrompt() const {
    std::lock_guard guard(Lock);
    return ThirdPrompt;
}

std::string TJobAction_TelnetSuper::GetThird() const {
    std::lock_guard guard(Lock);
    return Third;
}

std::string TJobAction_TelnetSuper::GetExitString() const {
    std::lock_guard guard(Lock);
    return ExitString;
}
