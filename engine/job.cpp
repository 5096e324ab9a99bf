/*
 * Holds a scheduled job: its values live under the job's registry key as TRegVal fields (weekday
 * and option bits are views on FltDOW and Flags), and its actions are subkeys. There is also a
 * connect slot and a disconnect slot, each built only when asked for. LoadFromRegistry preloads
 * the values, reads the password and last run, settles the connect slot and builds each action
 * from its stored Type. It then upgrades older layouts and saves. Saving and deleting run
 * SaveRecord and DeleteRecord through SaveOrReport. The job's Lock guards its fields, and the
 * slots are built without holding it.
 */
#include "engine/job.h"

#include "engine/action_key.h"
#include "engine/action_type.h"
#include "engine/job_host.h"
#include "engine/report.h"
#include "engine/settings.h"
#include "platform/win32/messages.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

using win32::HKEY_CLASSES_ROOT;

// Subkey ids of the fixed slots, which the action enumeration in LoadFromRegistry skips.
constexpr short ConnectActionId = -64;
constexpr short DisconnectActionId = -128;
// The connect method "use the program-wide default connection".
constexpr short DefaultConnectMethod = 5;

// Loads a fixed slot. It stays its own kind whatever its stored Type says, so
// that a damaged Type neither shows it as "None" nor loses it on Copy Job.
// True when the stored Type had to be mended.
bool KeepSlotKind(TJobAction* slot, short kind, const std::string& path) {
    // CreateJobAction can give no action; nothing is then mended.
    if (!slot)
        return false;
    slot->LoadFromRegistry(path);
    const short stored = slot->GetType();
    if (stored == kind)
        return false;
    // The kind is forced only in memory, under the slot's own Lock. The record changes only when
    // the slot is saved.
    WriteLogLine("Job " + path + ": the " + (kind == 1 ? "connect" : "disconnect") +
                 " action's stored type " + std::to_string(stored) + " is read as " +
                 std::to_string(kind));
    std::lock_guard guard(slot->Lock);
    slot->Type = kind;
    return true;
}
constexpr short ReservedActionId = -256;

// Versions 1.10 and earlier lack StopOnFailure; 1.9 and earlier kept the
// weekday filter and three options as separate values.
constexpr long LayoutWithStopOnFailure = 65546;
// Versions compare as Major*65536+Minor: 1.10 is 65536+10 = 65546 and 1.9 is 65545.
constexpr long LayoutWithFlagWords = 65545;

// Listed in the order of the bits 0 to 6 that fold fills from them.
const char* const OldWeekdayValues[] = {"FltSun",  "FltMon", "FltTues", "FltWed",
                                        "FltThur", "FltFri", "FltSat"};
const char* const OldFlagValues[] = {"EnablePW", "HotList", "Randomizer"};

// Set by SetJobHost. While it is null, EditProperties returns IDCANCEL.
TJobHost* Host = nullptr;

}  // namespace

// Job and connection globals that the destructor clears when they point into the job being
// destroyed.
TJob* CurrentJob = nullptr;
TJobAction* ActiveConnection = nullptr;
TJobAction* ActiveDisconnect = nullptr;
std::atomic<unsigned char> ConnectedByJob{0};
bcl::TTime IdleSince{0};
std::atomic<unsigned char> JobRunning{0};

void SetJobHost(TJobHost* host) {
    Host = host;
}
TJobHost* GetJobHost() {
    return Host;
}

std::string JobKeyPath(const std::string& appKey, short id) {
    return FormatKeyPath(appKey + "\\Jobs", id);
}

// A default-constructed time supplies the defaults of the time fields.
TJob::TJob(short id) : TJob(id, JobKeyPath(AppKeyName, id), bcl::TTime()) {}

// Each value is bound to the job key with its name and default. The seven weekday bits view FltDOW
// bits 0 to 6, and the four option bits view Flags bits 0 to 3.
TJob::TJob(short id, const std::string& path, bcl::TTime now)
    : JobKey(HKEY_CLASSES_ROOT, path),
      MajorVersion(JobKey, "MajorVersion", JobMajorVersion),
      MinorVersion(JobKey, "MinorVersion", JobMinorVersion),
      Id(id),
      Status(JobKey, "Status", "No errors..."),
      Description(JobKey, "Description", "New Job"),
      Period(JobKey, "Period", 1),
      Hour(JobKey, "Hour", static_cast<short>(now.Hour())),
      Minute(JobKey, "Minute", static_cast<short>(now.Minute())),
      Month(JobKey, "Month", static_cast<short>(now.Date().Month())),
      Date(JobKey, "Date", static_cast<short>(now.Date().DayOfMonth())),
      Year(JobKey, "Year", static_cast<short>(now.Date().Year())),
      DOW(JobKey, "DOW", static_cast<short>(now.Date().WeekDay())),
      LastRunStatus(JobKey, "LastRunStatus", 1),
      FltStartHour(JobKey, "FltStartHour", 0),
      FltStartMinute(JobKey, "FltStartMinute", 0),
      FltStopHour(JobKey, "FltStopHour", 23),
      FltStopMinute(JobKey, "FltStopMinute", 59),
      FltDOW(JobKey, "FltDOW", 0),
      FltSun(FltDOW, 0, false),
      FltMon(FltDOW, 1, false),
      FltTues(FltDOW, 2, false),
      FltWed(FltDOW, 3, false),
      FltThur(FltDOW, 4, false),
      FltFri(FltDOW, 5, false),
      FltSat(FltDOW, 6, false),
      Flags(JobKey, "Flags", 0),
      EnablePW(Flags, 0, false),
      HotList(Flags, 1, false),
      Randomizer(Flags, 2, false),
      StopOnFailure(Flags, 3, false) {}

// The source's slots are fetched before any lock is taken, since building a slot takes the
// source's Lock itself.
TJob::TJob(short id, TJob& source) : TJob(id) {
    TJobAction* const sourceConnect = source.GetConnectAction();
    TJobAction* const sourceDisconnect = source.GetDisconnectAction();
    std::lock_guard guard(Lock);
    std::lock_guard sourceGuard(source.Lock);
    Status.Set(source.Status.Get());
    Description.Set(source.Description.Get());
    // The two arrays pair up by position, so a field added to one must go at the same place in the
    // other.
    TRegVal<short>* const mine[] = {&Period,       &Hour,           &Minute,      &Month,
                                    &Date,         &Year,           &DOW,         &LastRunStatus,
                                    &FltStartHour, &FltStartMinute, &FltStopHour, &FltStopMinute};
    TRegVal<short>* const theirs[] = {
        &source.Period,       &source.Hour,           &source.Minute,      &source.Month,
        &source.Date,         &source.Year,           &source.DOW,         &source.LastRunStatus,
        &source.FltStartHour, &source.FltStartMinute, &source.FltStopHour, &source.FltStopMinute};
    for (size_t i = 0; i < std::size(mine); ++i)
        mine[i]->Set(theirs[i]->Get());
    FltDOW.Set(source.FltDOW.Get());
    Flags.Set(source.Flags.Get());
    TRegValBool* const bits[] = {&FltSun, &FltMon,   &FltTues, &FltWed,     &FltThur,      &FltFri,
                                 &FltSat, &EnablePW, &HotList, &Randomizer, &StopOnFailure};
    TRegValBool* const sourceBits[] = {&source.FltSun,     &source.FltMon,       &source.FltTues,
                                       &source.FltWed,     &source.FltThur,      &source.FltFri,
                                       &source.FltSat,     &source.EnablePW,     &source.HotList,
                                       &source.Randomizer, &source.StopOnFailure};
    for (size_t i = 0; i < std::size(bits); ++i)
        bits[i]->Set(sourceBits[i]->Get());
    Password = source.Password;
    // A slot that cannot be cloned is built afresh when asked for.
    if (sourceConnect)
        ConnectAction = CloneJobAction(*sourceConnect);
    if (sourceDisconnect)
        DisconnectAction = CloneJobAction(*sourceDisconnect);
    // An action that cannot be cloned is left out of the copy.
    for (const auto& action : source.Actions)
        if (auto copy = CloneJobAction(*action))
            Actions.push_back(std::move(copy));
}

// Either slot being the active one clears the whole connection state, ConnectedByJob included.
TJob::~TJob() {
    // A held connection must not point into a job that is gone.
    if ((ActiveDisconnect && ActiveDisconnect == DisconnectAction.get()) ||
        (ActiveConnection && ActiveConnection == ConnectAction.get())) {
        ActiveConnection = nullptr;
        ActiveDisconnect = nullptr;
        ConnectedByJob = 0;
    }
    if (CurrentJob == this)
        CurrentJob = nullptr;
    Actions.clear();
    Password.clear();
}

std::string TJob::KeyPath() const {
    return JobKeyPath(AppKeyName, Id);
}

int TJob::EditProperties(owl::TWindow* parent) {
    TJobHost* host = GetJobHost();
    return host ? host->EditJobProperties(parent, *this) : win32::IDCANCEL;
}

// Order matters: the values are preloaded first, then the password and last run are read.
// SlotsStored is set before the connect slot is settled, and the version is read only after the
// actions have loaded.
void TJob::LoadFromRegistry() {
    const std::string path = KeyPath();
    // The key is created when missing, so a new job loads its defaults.
    TActionKey key(path, TActionKey::Create);
    {
        // Read now, one after the other, while the store has this key's
        // values at hand; the tree and the schedule read them next.
        std::lock_guard guard(Lock);
        Status.Preload();
        Description.Preload();
        for (TRegVal<short>* v :
             {&Period, &Hour, &Minute, &Month, &Date, &Year, &DOW, &LastRunStatus, &FltStartHour,
              &FltStartMinute, &FltStopHour, &FltStopMinute})
            v->Preload();
        FltDOW.Preload();
        Flags.Preload();
        // Asked for once the actions are read, when the store holds theirs.
        MajorVersion.Preload();
        MinorVersion.Preload();
    }

    std::string password;
    // A failed read leaves the password unchanged.
    if (key.ReadPassword("Password", password)) {
        std::lock_guard guard(Lock);
        Password = password;
    }
    std::int32_t lastRun = 0;
    if (key.ReadNumber("LastRun", lastRun)) {
        std::lock_guard guard(Lock);
        // TimesChanged raises the shared times counter, so readers of TimesVersion see that a run
        // time moved.
        LastRun = bcl::TTime::FromDword(static_cast<std::uint32_t>(lastRun));
        TimesChanged();
    }

    {
        std::lock_guard guard(Lock);
        // From here on MakeSlot checks a built slot's stored kind; before this it trusts the new
        // action.
        SlotsStored = true;
    }
    // Looked at now, while the store has the job's record at hand: the tree
    // asks next.
    OwnConnectAction();

    // Enumeration stops at the first index that cannot be read.
    const std::uint32_t count = key.GetSubkeyCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name;
        if (key.GetKey().EnumKey(static_cast<int>(i), name) != win32::ERROR_SUCCESS)
            break;
        // The name is read as hex and cast to short, keeping the low 16 bits: "1A" is 26, and
        // "FFFFFFC0" is -64.
        const short id = static_cast<short>(std::strtoul(name.c_str(), nullptr, 16));
        if (id == ConnectActionId || id == DisconnectActionId || id == ReservedActionId)
            continue;
        short type = 0;
        {
            // Opened below the open job key: one level to find, not the path.
            owl::TRegKey actionKey(key.GetKey(), FormatKeyPath("", id).substr(1),
                                   win32::KEY_ALL_ACCESS, owl::TRegKey::NoCreate);
            // A subkey that will not open, or has no Type, is passed over.
            if (!actionKey.IsOpen())
                continue;
            owl::TRegValue typeValue(actionKey, "Type");
            if (!typeValue.Exists())
                continue;
            type = static_cast<short>(static_cast<win32::DWORD>(typeValue));
        }
        // A Type with no action kind gives null and is passed over.
        std::unique_ptr<TJobAction> action = CreateJobAction(type, path, id);
        if (!action)
            continue;
        action->LoadFromRegistry(path);
        std::lock_guard guard(Lock);
        Actions.push_back(std::move(action));
    }

    long version;
    {
        std::lock_guard guard(Lock);
        version = MajorVersion.Get() * 65536L + MinorVersion.Get();
    }
    // Records of the current layout are not rewritten.
    if (version > LayoutWithStopOnFailure)
        return;
    {
        std::lock_guard guard(Lock);
        // Records from before StopOnFailure existed get it set.
        StopOnFailure.Set(true);
        if (version <= LayoutWithFlagWords) {
            TRegValBool* const weekdays[] = {&FltSun,  &FltMon, &FltTues, &FltWed,
                                             &FltThur, &FltFri, &FltSat};
            TRegValBool* const flags[] = {&EnablePW, &HotList, &Randomizer};
            // Each old value is moved into its bit and deleted, so a save leaves only the combined
            // word.
            auto fold = [&key](const char* name, TRegValBool& bit) {
                std::int32_t value = 0;
                // A value the old record lacks leaves its bit clear.
                bit.Set(key.ReadNumber(name, value) && value != 0);
                key.Delete(name);
            };
            for (int b = 0; b < 7; ++b)
                fold(OldWeekdayValues[b], *weekdays[b]);
            for (int b = 0; b < 3; ++b)
                fold(OldFlagValues[b], *flags[b]);
        }
    }
    // Saved with the current version, so the upgrade runs only once.
    SaveToRegistry();
}

std::string TJob::RecordName() {
    return "job \"" + GetDescription() + "\"";
}

void TJob::SaveToRegistry() {
    SaveOrReport("job", __LINE__, "save " + RecordName(), [this] { SaveRecord(); });
}

// Values are flushed and copied under the Lock. The key and the actions are written after it is
// released.
void TJob::SaveRecord() {
    const std::string path = KeyPath();
    std::string password;
    std::uint32_t lastRun;
    {
        std::lock_guard guard(Lock);
        // Set before the flush so the saved record reads as the current layout on the next load.
        MajorVersion.Set(JobMajorVersion);
        MinorVersion.Set(JobMinorVersion);
        MajorVersion.Flush();
        MinorVersion.Flush();
        Status.Flush();
        Description.Flush();
        for (TRegVal<short>* v :
             {&Period, &Hour, &Minute, &Month, &Date, &Year, &DOW, &LastRunStatus, &FltStartHour,
              &FltStartMinute, &FltStopHour, &FltStopMinute})
            v->Flush();
        FltDOW.Flush();
        for (TRegValBool* b : {&FltSun, &FltMon, &FltTues, &FltWed, &FltThur, &FltFri, &FltSat})
            b->Flush();
        Flags.Flush();
        for (TRegValBool* b : {&EnablePW, &HotList, &Randomizer, &StopOnFailure})
            b->Flush();
        password = Password;
        lastRun = LastRun.AsDword();
    }

    TActionKey key(path, TActionKey::Create);
    key.WritePassword("Password", password);
    key.WriteNumber("LastRun", static_cast<std::int32_t>(lastRun));
    key.WriteNumber("MajorVersion", JobMajorVersion);
    key.WriteNumber("MinorVersion", JobMinorVersion);

    // Unbuilt slots are read and written back as they were, so a save
    // leaves the same record whether or not they were asked for.
    for (TJobAction* slot : {GetConnectAction(), GetDisconnectAction()})
        if (slot)
            slot->SaveToRegistry(path);
    for (const auto& action : Actions)
        action->SaveToRegistry(path);
}

void TJob::DeleteFromRegistry() {
    SaveOrReport("job", __LINE__, "delete " + RecordName(), [this] { DeleteRecord(); });
}

// Each value is deleted first, then the password and last run, then the built slots and the
// actions, and last the job's whole subtree.
void TJob::DeleteRecord() {
    const std::string path = KeyPath();
    {
        std::lock_guard guard(Lock);
        Status.DeleteFromRegistry();
        Description.DeleteFromRegistry();
        for (TRegVal<short>* v :
             {&Period, &Hour, &Minute, &Month, &Date, &Year, &DOW, &LastRunStatus, &FltStartHour,
              &FltStartMinute, &FltStopHour, &FltStopMinute})
            v->DeleteFromRegistry();
        for (TRegValBool* b : {&FltSun, &FltMon, &FltTues, &FltWed, &FltThur, &FltFri, &FltSat,
                               &EnablePW, &HotList, &Randomizer, &StopOnFailure})
            b->DeleteFromRegistry();
        FltDOW.DeleteFromRegistry();
        Flags.DeleteFromRegistry();
        // The version values go with the key; they must not come back either.
        MajorVersion.DeleteFromRegistry();
        MinorVersion.DeleteFromRegistry();
    }
    {
        TActionKey key(path, TActionKey::OpenOnly);
        key.Delete("Password");
        key.Delete("LastRun");
    }
    // An unbuilt slot holds nothing to forget; its key goes with the job's.
    for (TJobAction* slot : {BuiltConnectAction(), BuiltDisconnectAction()})
        if (slot)
            slot->DeleteFromRegistry(path);
    for (const auto& action : Actions)
        action->DeleteFromRegistry(path);

    // The whole subtree goes, so nothing of the job is found at the next
    // start (an action kind's stray values included).
    owl::TRegKey jobs(HKEY_CLASSES_ROOT, std::string(AppKeyName) + "\\Jobs");
    char name[16];
    // The id is written as 32-bit hex: 26 gives "1A" and -1 gives "FFFFFFFF".
    std::snprintf(name, sizeof name, "%X", static_cast<unsigned>(static_cast<std::int32_t>(Id)));
    jobs.DeleteKey(name);
}

// A top-level action with the same id gets `found`. Otherwise every top-level action is handed
// `deeper` with the action, and the search does not stop at the first one.
void TJob::ForAction(TJobAction* action, void (TJobAction::*found)(const std::string&),
                     void (TJobAction::*deeper)(const std::string&, TJobAction*)) {
    const std::string path = KeyPath();
    for (const auto& top : Actions) {
        if (top->GetId() == action->GetId()) {
            (top.get()->*found)(path);
            return;
        }
    }
    for (const auto& top : Actions)
        (top.get()->*deeper)(path, action);
}

void TJob::SaveAction(TJobAction* action) {
    SaveOrReport("job", __LINE__, "save an action of " + RecordName(),
                 [&] { ForAction(action, &TJobAction::SaveToRegistry, &TJobAction::SaveChild); });
}

void TJob::DeleteAction(TJobAction* action) {
    SaveOrReport("job", __LINE__, "delete an action of " + RecordName(), [&] {
        ForAction(action, &TJobAction::DeleteFromRegistry, &TJobAction::DeleteChild);
    });
}

std::string TJob::GetDescription() {
    std::lock_guard guard(Lock);
    return Description.Get();
}

std::string TJob::GetStatus() {
    std::lock_guard guard(Lock);
    return Status.Get();
}

std::string TJob::GetPassword() {
    std::lock_guard guard(Lock);
    return Password;
}

void TJob::SetPassword(const std::string& password) {
    std::lock_guard guard(Lock);
    Password = password;
}

// The report is made before the Lock is taken; only the plain text it returns is stored.
void TJob::SetStatus(const std::string& module, int line, const std::string& text,
                     unsigned char show) {
    std::string plain = ReportError(module, line, text, show);
    std::lock_guard guard(Lock);
    Status.Set(plain);
}

void TJob::SetStatusCode(const std::string& module, int line, std::int32_t code,
                         unsigned char show) {
    std::string plain = ReportErrorCode(module, line, code, show);
    std::lock_guard guard(Lock);
    Status.Set(plain);
}

bcl::TTime TJob::GetNextRun() const {
    std::lock_guard guard(Lock);
    return NextRun;
}

namespace {
// One counter is shared by all jobs and raised whenever a next or last run changes.
std::atomic<std::uint64_t> timesVersion{0};
}  // namespace

std::uint64_t TJob::TimesVersion() {
    return timesVersion.load(std::memory_order_acquire);
}

void TJob::TimesChanged() {
    timesVersion.fetch_add(1, std::memory_order_acq_rel);
}

void TJob::SetNextRun(bcl::TTime next) {
    std::lock_guard guard(Lock);
    NextRun = next;
    TimesChanged();
}

bcl::TTime TJob::GetLastRun() const {
    std::lock_guard guard(Lock);
    return LastRun;
}

void TJob::SetLastRun(bcl::TTime last) {
    std::lock_guard guard(Lock);
    LastRun = last;
    TimesChanged();
}

TJobAction* TJob::GetCurrentAction() const {
    std::lock_guard guard(Lock);
    return CurrentAction;
}

// SlotsStored is read under the Lock, but the action is built without it. Only after a load is the
// built slot's stored kind checked.
std::unique_ptr<TJobAction> TJob::MakeSlot(short kind, short id) {
    bool stored;
    {
        std::lock_guard guard(Lock);
        stored = SlotsStored;
    }
    std::unique_ptr<TJobAction> slot = CreateJobAction(kind, KeyPath(), id);
    if (stored)
        KeepSlotKind(slot.get(), kind, KeyPath());
    return slot;
}

// Checked, built unlocked and checked again. When another thread installed a slot first, the new
// one is dropped. Because `made` is declared before the guard, it is destroyed after the Lock is
// released.
TJobAction* TJob::Slot(std::unique_ptr<TJobAction>& slot, short kind, short id) {
    {
        std::lock_guard guard(Lock);
        if (slot)
            return slot.get();
    }
    // Read without the job's lock: it is never held across an action's call.
    std::unique_ptr<TJobAction> made = MakeSlot(kind, id);
    std::lock_guard guard(Lock);
    if (!slot)
        slot = std::move(made);
    return slot.get();
}

TJobAction* TJob::GetConnectAction() {
    return Slot(ConnectAction, 1, ConnectActionId);
}

TJobAction* TJob::GetDisconnectAction() {
    return Slot(DisconnectAction, 2, DisconnectActionId);
}

void TJob::SetConnectAction(std::unique_ptr<TJobAction> action) {
    // Declared before the guard, so the replaced action is destroyed after the Lock is released.
    std::unique_ptr<TJobAction> old;
    std::lock_guard guard(Lock);
    old = std::move(ConnectAction);
    ConnectAction = std::move(action);
}

// Returns the built connect slot, or null when the stored record connects by the default method.
// Before a load it falls back to GetConnectAction. A record that reads as the default is marked
// without building anything. Otherwise an action is built and its kind is mended. An unmended
// action whose method is the default is also dropped in favour of the mark, and any other is
// installed unless another thread got there first.
TJobAction* TJob::OwnConnectAction() {
    {
        std::lock_guard guard(Lock);
        if (ConnectAction || DefaultConnectStored)
            return ConnectAction.get();
    }
    const bool stored = [this] {
        std::lock_guard guard(Lock);
        return SlotsStored;
    }();
    if (!stored)
        return GetConnectAction();
    // A record that connects as the default does is only looked at: its
    // stored kind and method tell, with no action built to read them.
    if (ConnectRecordIsDefault()) {
        std::lock_guard guard(Lock);
        if (!ConnectAction)
            DefaultConnectStored = true;
        return ConnectAction.get();
    }
    bool mended = false;
    std::unique_ptr<TJobAction> made = CreateJobAction(1, KeyPath(), ConnectActionId);
    if (made)
        mended = KeepSlotKind(made.get(), 1, KeyPath());
    auto* settings = dynamic_cast<TNetConnectSettings*>(made.get());
    std::lock_guard guard(Lock);
    if (ConnectAction)
        return ConnectAction.get();
    // Only an unmended record with the default method is dropped. `made` is then destroyed after
    // the guard releases the Lock.
    if (settings && settings->GetMethod() == DefaultConnectMethod && !mended) {
        DefaultConnectStored = true;
        return nullptr;
    }
    ConnectAction = std::move(made);
    return ConnectAction.get();
}

// True only when the slot's subkey opens and stores both Type 1 and the default connect method.
bool TJob::ConnectRecordIsDefault() {
    // Opened below the open job key: one level to find, not the path.
    const TActionKey slot(JobKey.Key, FormatKeyPath("", ConnectActionId).substr(1),
                          TActionKey::OpenOnly);
    short type = 0;
    short method = 0;
    // Both stored: a missing one would be the kind's own default, which only
    // a built action knows.
    return slot.IsOpen() && slot.ReadShort("Type", type) && type == 1 &&
           slot.ReadShort("Method", method) && method == DefaultConnectMethod;
}

// Unlike the Get functions, these never build a slot; null means none has been built.
TJobAction* TJob::BuiltConnectAction() const {
    std::lock_guard guard(Lock);
    return ConnectAction.get();
}

TJobAction* TJob::BuiltDisconnectAction() const {
    std::lock_guard guard(Lock);
    return DisconnectAction.get();
}
