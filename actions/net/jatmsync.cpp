/*
 * Keeps a host name and a Randomize flag for an action, stores them beside the base action's
 * values under the action's key, and describes the last run as the two times NewTime and OldTime
 * plus the seconds between them. Every read or write of these fields holds Lock, and the copy
 * constructor holds the source's Lock instead. Loading resets both times to the moment of the
 * load.
 */
#include "actions/net/jatmsync.h"

#include "engine/actionkey.h"
#include "engine/actiontype.h"

#include <cstdio>

TJobAction_TimeSync::TJobAction_TimeSync(short id) : TJobAction(id) {}

// Beyond the base part, only Randomize and Hostname are taken from the source; OldTime and NewTime
// are not copied here.
TJobAction_TimeSync::TJobAction_TimeSync(const TJobAction_TimeSync& source) : TJobAction(source) {
    std::lock_guard<std::recursive_mutex> guard(source.Lock);
    Randomize = source.Randomize;
    Hostname = source.Hostname;
}

// The base writes its own values first, then the key is opened with Create so that it exists even
// for a new action.
void TJobAction_TimeSync::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    std::lock_guard<std::recursive_mutex> guard(Lock);
    key.WriteString("Hostname", Hostname);
    // The flag goes out through a signed char cast as a number, and LoadFromRegistry reads it back
    // with ReadByte.
    key.WriteNumber("Randomize", static_cast<signed char>(Randomize));
}

void TJobAction_TimeSync::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    // The time is taken before the lock, so both fields get the same moment.
    const bcl::TTime now;
    std::lock_guard<std::recursive_mutex> guard(Lock);
    key.ReadString("Hostname", Hostname);
    // The flag came with the current layout; older records get 0.
    short major = ActionMajorVersion;
    short minor = ActionMinorVersion;
    key.ReadShort("MajorVersion", major);
    key.ReadShort("MinorVersion", minor);
    if (major == ActionMajorVersion && minor == ActionMinorVersion) {
        key.ReadByte("Randomize", Randomize);
    } else {
        Randomize = 0;
    }
    // With both times equal, a description made right after loading shows a 0 Seconds Adjustment.
    OldTime = now;
    NewTime = now;
}

void TJobAction_TimeSync::DeleteFromRegistry(const std::string& parentKeyPath) {
    {
        // The key exists only inside this block, so it is closed before the base class deletes its
        // part.
        const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
        key.Delete("Hostname");
        key.Delete("Randomize");
    }
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TJobAction_TimeSync::GetDescription() {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    // Widening to long long before subtracting keeps the sign, so a clock set back shows a
    // negative number; for example, Seconds() of 36005 new and 36000 old gives 5.
    const long long adjustment =
        static_cast<long long>(NewTime.Seconds()) - static_cast<long long>(OldTime.Seconds());
    // snprintf cuts the text at 159 characters plus the terminator rather than overrunning the
    // buffer.
    char text[160];
    std::snprintf(text, sizeof text,
                  " [New:%02d:%02d:%02d - Old:%02d:%02d:%02d = %lld Seconds Adjustment]",
                  NewTime.Hour(), NewTime.Minute(), NewTime.Second(), OldTime.Hour(),
                  OldTime.Minute(), OldTime.Second(), adjustment);
    return ActionTypeName(Type) + text;
}

std::string TJobAction_TimeSync::GetHostname() const {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return Hostname;
}
