/*
 * Keeps the settings of the POP3 mail check and stores them as eight named values under the
 * action's key. On save and load the base class's part comes first; on delete it comes last. Each
 * accessor and each copy takes the recursive Lock, so values read while a check may be writing
 * them come out whole. The description names the account as user@host with the last message count.
 */
#include "actions/net/japop3cm.h"

#include "engine/actionkey.h"
#include "engine/actiontype.h"

namespace {

// These are the same eight names SaveToRegistry writes, so DeleteFromRegistry removes each of
// them.
constexpr const char* ValueNames[] = {"Password", "Hostname", "Username", "WaveFile",
                                      "Port",     "Messages", "Notify",   "RunJobId"};

}  // namespace

TJobAction_POP3CheckMail::TJobAction_POP3CheckMail(short id) : TJobAction(id) {}

// The result base is built fresh. The fields are copied under the source's lock, except RunJobId,
// which the copy starts at 0.
TJobAction_POP3CheckMail::TJobAction_POP3CheckMail(const TJobAction_POP3CheckMail& source)
    : TJobAction(source), TMailCheckResult() {
    std::lock_guard<std::recursive_mutex> guard(source.Lock);
    Hostname = source.Hostname;
    Username = source.Username;
    Password = source.Password;
    Port = source.Port;
    Messages = source.Messages;
    PreviousMessages = source.PreviousMessages;
    WaveFile = source.WaveFile;
    Notify = source.Notify;
    RunJobId = 0;
}

void TJobAction_POP3CheckMail::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    std::lock_guard<std::recursive_mutex> guard(Lock);
    key.WritePassword("Password", Password);
    key.WriteString("Hostname", Hostname);
    key.WriteString("Username", Username);
    key.WriteString("WaveFile", WaveFile);
    key.WriteNumber("Port", Port);
    key.WriteNumber("Messages", Messages);
    // Notify is written as a signed byte widened to a number.
    key.WriteNumber("Notify", static_cast<signed char>(Notify));
    key.WriteNumber("RunJobId", RunJobId);
}

void TJobAction_POP3CheckMail::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    // Loading only opens the key; saving creates it.
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    std::lock_guard<std::recursive_mutex> guard(Lock);
    key.ReadPassword("Password", Password);
    key.ReadString("Hostname", Hostname);
    key.ReadString("Username", Username);
    key.ReadString("WaveFile", WaveFile);
    key.ReadShort("Port", Port);
    key.ReadShort("Messages", Messages);
    key.ReadByte("Notify", Notify);
    key.ReadShort("RunJobId", RunJobId);
    // This value is not stored, so every load resets it; for example, 5 becomes 0.
    PreviousMessages = 0;
}

void TJobAction_POP3CheckMail::DeleteFromRegistry(const std::string& parentKeyPath) {
    {
        // The inner block closes this key before the base class deletes its own part.
        const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
        for (const char* name : ValueNames) {
            key.Delete(name);
        }
    }
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TJobAction_POP3CheckMail::GetDescription() {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    // For example, the type name followed by " [u@h] = 3 Messages".
    return ActionTypeName(Type) + " [" + Username + "@" + Hostname +
           "] = " + std::to_string(Messages) + " Messages";
}

std::string TJobAction_POP3CheckMail::GetHostname() const {
    // Each getter copies its field under Lock and returns the copy.
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return Hostname;
}

std::string TJobAction_POP3CheckMail::GetUsername() const {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return Username;
}

std::string TJobAction_POP3CheckMail::GetPassword() const {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return Password;
}

std::string TJobAction_POP3CheckMail::GetWaveFile() {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return WaveFile;
}

short TJobAction_POP3CheckMail::GetMessages() {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return Messages;
}

short TJobAction_POP3CheckMail::GetPreviousMessages() {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return PreviousMessages;
}

bool TJobAction_POP3CheckMail::GetNotify() {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return Notify != 0;
}

short TJobAction_POP3CheckMail::GetRunJobId() {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return RunJobId;
}
