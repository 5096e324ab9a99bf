/*
 * Holds a clock synchronisation's server name and its draw-from-list flag, stores them under the
 * action's key and reports the last adjustment from two time stamps that the status window fills
 * in. Each member here reads or writes those fields under Lock, as the properties dialog and the
 * status window also do.
 */
#include "actions/net/time_sync.h"

#include "engine/action_key.h"
#include "engine/action_type.h"

#include <cstdio>
#include <cstdlib>

// The array's size is TimeServerCount, so adding a name here also needs that count raised. The
// window picks an entry by index modulo that count.
const std::array<const char*, TimeServerCount> TimeServerList = {
    "time.nist.gov",          "time-a-g.nist.gov",       "time-b-g.nist.gov",
    "time-c-g.nist.gov",      "time-d-g.nist.gov",       "time-e-g.nist.gov",
    "time-a-wwv.nist.gov",    "time-b-wwv.nist.gov",     "time-c-wwv.nist.gov",
    "time-d-wwv.nist.gov",    "time-e-wwv.nist.gov",     "time-a-b.nist.gov",
    "time-b-b.nist.gov",      "time-c-b.nist.gov",       "time-d-b.nist.gov",
    "time-e-b.nist.gov",      "utcnist.colorado.edu",    "utcnist2.colorado.edu",
    "utcnist3.colorado.edu",  "ut1-time.colorado.edu",   "ut1-wwv.nist.gov",
    "time-a.nist.gov",        "time-b.nist.gov",         "time-nw.nist.gov",
    "time-a.timefreq.bldrdoc.gov", "time-b.timefreq.bldrdoc.gov", "time-c.timefreq.bldrdoc.gov",
    "nist1.symmetricom.com",  "nist.time.nosc.us",       "nist.netservicesgroup.com",
    "nist.expertsmi.com",     "nist-time-server.eoni.com", "wolfnisttime.com",
    "nist1-lnk.binary.net",   "nist1-nj.ustiming.org",   "nist1-la.ustiming.org",
};

// Can be replaced so that draws are fixed. The window maps any value, negative ones included,
// through unsigned modulo TimeServerCount.
std::function<int()> TimeServerRandom = [] { return std::rand(); };

TJobAction_TimeSync::TJobAction_TimeSync(short id) : TJobAction(id) {}

// Only the two settings are copied, under the source's lock. The stamps default-construct to the
// current time.
TJobAction_TimeSync::TJobAction_TimeSync(const TJobAction_TimeSync& source) : TJobAction(source) {
    std::lock_guard guard(source.Lock);
    Randomize = source.Randomize;
    Hostname = source.Hostname;
}

void TJobAction_TimeSync::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    std::lock_guard guard(Lock);
    key.WriteString("Hostname", Hostname);
    key.WriteNumber("Randomize", static_cast<signed char>(Randomize));
}

void TJobAction_TimeSync::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    const bcl::TTime now;
    std::lock_guard guard(Lock);
    key.ReadString("Hostname", Hostname);
    // The flag came with the current layout; older records get 0.
    short major = ActionMajorVersion;
    short minor = ActionMinorVersion;
    key.ReadShort("MajorVersion", major);
    key.ReadShort("MinorVersion", minor);
    // Randomize is read only when both stored version numbers match the current ones. Any other
    // pair clears it.
    if (major == ActionMajorVersion && minor == ActionMinorVersion) {
        key.ReadByte("Randomize", Randomize);
    } else {
        Randomize = 0;
    }
    // Both stamps become the load time, so the description shows a zero adjustment until a run
    // sets them.
    OldTime = now;
    NewTime = now;
}

void TJobAction_TimeSync::DeleteFromRegistry(const std::string& parentKeyPath) {
    {
        // The block releases this key before the base class deletes its own entries.
        const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
        key.Delete("Hostname");
        key.Delete("Randomize");
    }
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TJobAction_TimeSync::GetDescription() {
    std::lock_guard guard(Lock);
    // Both values are widened to signed 64 bits before subtracting, so a clock moved back prints a
    // negative adjustment.
    const long long adjustment =
        static_cast<long long>(NewTime.Seconds()) - static_cast<long long>(OldTime.Seconds());
    char text[160];
    // snprintf truncates the text to the 160-byte buffer.
    std::snprintf(text, sizeof text,
                  " [New:%02d:%02d:%02d - Old:%02d:%02d:%02d = %lld Seconds Adjustment]",
                  NewTime.Hour(), NewTime.Minute(), NewTime.Second(), OldTime.Hour(),
                  OldTime.Minute(), OldTime.Second(), adjustment);
    return ActionTypeName(Type) + text;
}

std::string TJobAction_TimeSync::GetHostname() const {
    // Returns a copy taken under the lock, so callers never hold a reference to a field that
    // others rewrite.
    std::lock_guard guard(Lock);
    return Hostname;
}
