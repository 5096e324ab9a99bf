/*
 * Holds the settings shared by both mail-check kinds and moves them to and from the action's key.
 * Every getter and every persistence method takes Lock, and the copy constructor takes the
 * source's Lock. The base action's values are saved and loaded before these and deleted after
 * them. ReadMailCount turns a server's count text into a bounded short.
 */
#include "actions/net/mail_check.h"

#include "engine/action_key.h"

#include <algorithm>

namespace {

// These are exactly the eight names that SaveToRegistry writes, so DeleteFromRegistry removes
// everything this class stores.
constexpr const char* ValueNames[] = {"Password", "Hostname", "Username", "WaveFile",
                                      "Port",     "Messages", "Notify",   "RunJobId"};

}  // namespace

TMailCheckAction::TMailCheckAction(short id, const std::string& hostname, short port)
    : TJobAction(id), Hostname(hostname), Port(port) {}

// TMailCheckResult is built fresh rather than copied; every field is then taken under the source's
// lock, so the copy never sees a half-written update.
TMailCheckAction::TMailCheckAction(const TMailCheckAction& source)
    : TJobAction(source), TMailCheckResult() {
    std::lock_guard guard(source.Lock);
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

void TMailCheckAction::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    std::lock_guard guard(Lock);
    // The password goes through WritePassword and ReadPassword, not the plain string calls used
    // for the other texts.
    key.WritePassword("Password", Password);
    key.WriteString("Hostname", Hostname);
    key.WriteString("Username", Username);
    key.WriteString("WaveFile", WaveFile);
    key.WriteNumber("Port", Port);
    key.WriteNumber("Messages", Messages);
    key.WriteNumber("Notify", static_cast<signed char>(Notify));
    key.WriteNumber("RunJobId", RunJobId);
}

void TMailCheckAction::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    std::lock_guard guard(Lock);
    key.ReadPassword("Password", Password);
    key.ReadString("Hostname", Hostname);
    key.ReadString("Username", Username);
    key.ReadString("WaveFile", WaveFile);
    key.ReadShort("Port", Port);
    key.ReadShort("Messages", Messages);
    key.ReadByte("Notify", Notify);
    key.ReadShort("RunJobId", RunJobId);
    // PreviousMessages is never stored, so every load starts it at 0.
    PreviousMessages = 0;
}

void TMailCheckAction::DeleteFromRegistry(const std::string& parentKeyPath) {
    {
        const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
        for (const char* name : ValueNames) {
            key.Delete(name);
        }
    }
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TMailCheckAction::GetHostname() const {
    std::lock_guard guard(Lock);
    return Hostname;
}

std::string TMailCheckAction::GetUsername() const {
    std::lock_guard guard(Lock);
    return Username;
}

std::string TMailCheckAction::GetPassword() const {
    std::lock_guard guard(Lock);
    return Password;
}

std::string TMailCheckAction::GetWaveFile() {
    std::lock_guard guard(Lock);
    return WaveFile;
}

std::string TMailCheckAction::GetMailbox() {
    std::lock_guard guard(Lock);
    // Type 22 names the mailbox by the host alone; every other type joins them, so user "u" on
    // host "h" gives "u@h".
    return Type == 22 ? Hostname : Username + "@" + Hostname;
}

short TMailCheckAction::GetMessages() {
    std::lock_guard guard(Lock);
    return Messages;
}

short TMailCheckAction::GetPreviousMessages() {
    std::lock_guard guard(Lock);
    return PreviousMessages;
}

bool TMailCheckAction::GetNotify() {
    std::lock_guard guard(Lock);
    return Notify != 0;
}

short TMailCheckAction::GetRunJobId() {
    std::lock_guard guard(Lock);
    return RunJobId;
}

// Trace for " +12x": blanks skipped, "+" read, 12 built and the stop comes at "x". "-3" gives 0,
// and text with no digits also gives 0.
short ReadMailCount(std::string_view text, std::size_t at) {
    constexpr long Most = 32767;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = std::min(value * 10 + (text[at] - '0'), Most);
    return negative ? 0 : static_cast<short>(value);
}
