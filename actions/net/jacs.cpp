/*
 * Keeps the settings of the CServe mail check and stores them as named values under the action's
 * key. Every field access here takes the recursive Lock, the same lock the check dialog takes when
 * it writes the counts. Getters called while a check runs therefore see whole values. Saving and
 * loading call the base class first and then handle this action's eight values; deleting removes
 * them first and the base part last.
 */
#include "actions/net/jacs.h"

#include "engine/actionkey.h"
#include "engine/actiontype.h"

namespace {

// These are the same eight names SaveToRegistry writes, so DeleteFromRegistry removes each of
// them.
constexpr const char* ValueNames[] = {"Password", "Hostname", "Username", "WaveFile",
                                      "Port",     "Messages", "Notify",   "RunJobId"};

}  // namespace

TJobAction_CServeCheckMail::TJobAction_CServeCheckMail(short id) : TJobAction(id) {}

// TMailCheckResult is built fresh rather than copied. The fields are read under the source's lock,
// so a running check cannot change them midway.
TJobAction_CServeCheckMail::TJobAction_CServeCheckMail(const TJobAction_CServeCheckMail& source)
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
    RunJobId = source.RunJobId;
}

void TJobAction_CServeCheckMail::SaveToRegistry(const std::string& parentKeyPath) {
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

void TJobAction_CServeCheckMail::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    // Loading only opens the key, while saving creates it.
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
    // This resets after each load; for example, 5 before a reload becomes 0.
    PreviousMessages = 0;
}

void TJobAction_CServeCheckMail::DeleteFromRegistry(const std::string& parentKeyPath) {
    {
        // The inner block closes this key before the base class deletes its own part.
        const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
        for (const char* name : ValueNames) {
            key.Delete(name);
        }
    }
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TJobAction_CServeCheckMail::GetDescription() {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    // For example, the type name followed by " [gw] = 3 Messages".
    return ActionTypeName(Type) + " [" + Hostname + "] = " + std::to_string(Messages) + " Messages";
}

std::string TJobAction_CServeCheckMail::GetHostname() const {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return Hostname;
}

std::string TJobAction_CServeCheckMail::GetUsername() const {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return Username;
}

std::string TJobAction_CServeCheckMail::GetPassword() const {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return Password;
}

std::string TJobAction_CServeCheckMail::GetWaveFile() {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return WaveFile;
}

short TJobAction_CServeCheckMail::GetMessages() {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return Messages;
}

short TJobAction_CServeCheckMail::GetPreviousMessages() {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return PreviousMessages;
}

bool TJobAction_CServeCheckMail::GetNotify() {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return Notify != 0;
}

short TJobAction_CServeCheckMail::GetRunJobId() {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return RunJobId;
}
