/*
 * Implements Run External Program's settings as registry-backed values. While a key path is bound,
 * the settings live in a lazily built TBoundValues whose members read the key and write back on
 * flush. While unbound, as a fresh copy is, they live in the plain Unbound record. Current gives a
 * plain snapshot from whichever side is active, and each setter writes to that same side. Save and
 * load rebind when the given path differs from the bound one, ignoring case.
 */
#include "actions/local/run_program.h"

#include "engine/action_key.h"
#include "engine/action_type.h"
#include "engine/report.h"

#include <strings.h>

// Members are destroyed in reverse order: Mode, the Wait bit (into its word),
// Flags, StartupDir, Program, CmdLine, each flushing when changed.
struct TJobAction_RunProgram::TBoundValues {
    // Wait is bit 0 of Flags, not a value of its own, so it is built on Flags; declaring Flags
    // before Wait makes Flags exist first.
    TBoundValues(win32::HKEY root, const std::string& keyPath)
        : CmdLine(root, keyPath, "CmdLine", ""),
          Program(root, keyPath, "Program", ""),
          StartupDir(root, keyPath, "StartupDir", ""),
          Flags(root, keyPath, "Flags", 0),
          Wait(Flags, 0, false),
          Mode(root, keyPath, "Mode", ModeDefault) {}

    // Wait is flushed before Flags, so the bit is put into its word before the word is written.
    void Flush() {
        CmdLine.Flush();
        Program.Flush();
        StartupDir.Flush();
        Wait.Flush();
        Flags.Flush();
        Mode.Flush();
    }

    TRegValString CmdLine;
    TRegValString Program;
    TRegValString StartupDir;
    TRegVal<long> Flags;
    TRegValBool Wait;
    TRegVal<short> Mode;
};

TJobAction_RunProgram::TJobAction_RunProgram(win32::HKEY root, const std::string& parentKeyPath,
                                             short id)
    : TJobAction(id), Root(root), BoundKeyPath(FormatKeyPath(parentKeyPath, id)) {}

TJobAction_RunProgram::TJobAction_RunProgram(const TJobAction_RunProgram& source)
    : TJobAction(source), Root(source.Root) {
    // Current takes the source's Lock, so the snapshot is read in one consistent state.
    Unbound = source.Current();
}

TJobAction_RunProgram::~TJobAction_RunProgram() = default;

TJobAction_RunProgram::TBoundValues* TJobAction_RunProgram::Bound() const {
    std::lock_guard guard(Lock);
    // Only a bound action gets values; an unbound copy gets null, and its callers fall back to
    // Unbound.
    if (!Values && !BoundKeyPath.empty()) {
        Values = std::make_unique<TBoundValues>(Root, BoundKeyPath);
    }
    return Values.get();
}

TJobAction_RunProgram::TPlainValues TJobAction_RunProgram::Current() const {
    std::lock_guard guard(Lock);
    // Example: a new action with nothing saved yet reports empty strings, Flags 0 and Mode 1
    // (ModeDefault), without building TBoundValues.
    if (!Values && !BoundKeyPath.empty() &&
        !owl::TRegKey(Root, BoundKeyPath, win32::KEY_ALL_ACCESS, owl::TRegKey::NoCreate).IsOpen()) {
        return TPlainValues();  // nothing stored yet: reading must not create the key
    }
    TBoundValues* bound = Bound();
    if (bound == nullptr) {
        return Unbound;
    }
    TPlainValues values;
    values.CmdLine = bound->CmdLine.Get();
    values.Program = bound->Program.Get();
    values.StartupDir = bound->StartupDir.Get();
    values.Flags = bound->Flags.Get();
    // The Wait member decides bit 0, so a Wait.Set not yet flushed into Flags still shows.
    // Example: Flags 6 with Wait set gives 7; Flags 7 with Wait cleared gives 6.
    if (bound->Wait.Get()) {
        values.Flags |= 1;
    } else {
        values.Flags &= ~1L;
    }
    values.Mode = bound->Mode.Get();
    return values;
}

void TJobAction_RunProgram::BindTo(const std::string& keyPath) {
    std::lock_guard guard(Lock);
    // The snapshot is taken before the old binding is dropped, so unflushed changes are carried to
    // the new key too.
    const TPlainValues values = Current();
    if (Values) {
        Values->Flush();  // whatever changed belongs to the key it was read from
        Values.reset();
    }
    {
        // All five values are written at once, so the new key holds a full record, including
        // values never changed.
        const TActionKey key(keyPath, TActionKey::Create);
        key.WriteString("CmdLine", values.CmdLine);
        key.WriteString("Program", values.Program);
        key.WriteString("StartupDir", values.StartupDir);
        key.WriteNumber("Flags", static_cast<std::int32_t>(values.Flags));
        key.WriteNumber("Mode", values.Mode);
    }
    BoundKeyPath = keyPath;
    // Unbound is reset because the bound values are now the ones read.
    Unbound = TPlainValues();
}

void TJobAction_RunProgram::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    const std::string keyPath = KeyPath(parentKeyPath);
    std::lock_guard guard(Lock);
    // Example: saving under the bound path in other letter case only flushes; a copy (empty path)
    // or an action saved under a different path binds there and writes everything.
    if (BoundKeyPath.empty() || strcasecmp(BoundKeyPath.c_str(), keyPath.c_str()) != 0) {
        BindTo(keyPath);
        return;
    }
    // Bound cannot return null here, since BoundKeyPath is not empty.
    Bound()->Flush();
}

void TJobAction_RunProgram::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const std::string keyPath = KeyPath(parentKeyPath);
    std::lock_guard guard(Lock);
    if (BoundKeyPath.empty() || strcasecmp(BoundKeyPath.c_str(), keyPath.c_str()) != 0) {
        // Dropping the old bound values flushes their pending changes to the old key; the new
        // values are then read lazily from keyPath.
        Values.reset();
        BoundKeyPath = keyPath;
        Unbound = TPlainValues();
    }
    // Older records kept the wait flag in a value of its own.
    const TActionKey key(keyPath, TActionKey::OpenOnly);
    // A stored Wait value is moved into bit 0 of Flags and then deleted, so this happens once per
    // key. Example: Wait 1 sets the bit, Wait 0 clears it.
    short wait = 0;
    if (key.IsOpen() && key.ReadShort("Wait", wait)) {
        Bound()->Wait.Set(wait != 0);
        key.Delete("Wait");
    }
}

void TJobAction_RunProgram::DeleteFromRegistry(const std::string& parentKeyPath) {
    {
        std::lock_guard guard(Lock);
        // Each bound value is removed from the key; an unbound copy has nothing stored and skips
        // this. The lock is released before the base part is deleted.
        if (TBoundValues* bound = Bound()) {
            bound->CmdLine.DeleteFromRegistry();
            bound->Program.DeleteFromRegistry();
            bound->StartupDir.DeleteFromRegistry();
            bound->Wait.DeleteFromRegistry();
            bound->Flags.DeleteFromRegistry();
            bound->Mode.DeleteFromRegistry();
        }
    }
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TJobAction_RunProgram::GetDescription() {
    const TPlainValues values = Current();
    // Example: notepad.exe, a.txt and C:\Temp give the type name followed by " [notepad.exe
    // a.txt(C:\Temp)]", with no space before the parenthesis.
    return ActionTypeName(GetType()) + " [" + values.Program + " " + values.CmdLine + "(" +
           values.StartupDir + ")]";
}

std::string TJobAction_RunProgram::GetCmdLine() {
    return Current().CmdLine;
}

std::string TJobAction_RunProgram::GetProgram() {
    return Current().Program;
}

std::string TJobAction_RunProgram::GetStartupDir() {
    return Current().StartupDir;
}

// Bit 0 of the snapshot, which Current has already aligned with the Wait member.
bool TJobAction_RunProgram::GetWait() {
    return (Current().Flags & 1) != 0;
}

short TJobAction_RunProgram::GetMode() {
    return Current().Mode;
}

// Setters choose their side the same way Current reads: the bound values when a key path exists,
// the Unbound record otherwise.
void TJobAction_RunProgram::SetCmdLine(const std::string& cmdLine) {
    std::lock_guard guard(Lock);
    if (TBoundValues* bound = Bound()) {
        bound->CmdLine.Set(cmdLine);
    } else {
        Unbound.CmdLine = cmdLine;
    }
}

void TJobAction_RunProgram::SetProgram(const std::string& program) {
    std::lock_guard guard(Lock);
    if (TBoundValues* bound = Bound()) {
        bound->Program.Set(program);
    } else {
        Unbound.Program = program;
    }
}

void TJobAction_RunProgram::SetStartupDir(const std::string& startupDir) {
    std::lock_guard guard(Lock);
    if (TBoundValues* bound = Bound()) {
        bound->StartupDir.Set(startupDir);
    } else {
        Unbound.StartupDir = startupDir;
    }
}

void TJobAction_RunProgram::SetWait(bool wait) {
    std::lock_guard guard(Lock);
    if (TBoundValues* bound = Bound()) {
        bound->Wait.Set(wait);
    } else if (wait) {
        Unbound.Flags |= 1;
    } else {
        Unbound.Flags &= ~1L;
    }
}

void TJobAction_RunProgram::SetMode(short mode) {
    std::lock_guard guard(Lock);
    if (TBoundValues* bound = Bound()) {
        bound->Mode.Set(mode);
    } else {
        Unbound.Mode = mode;
    }
}

std::string TJobAction_RunProgram::GetBoundKeyPath() {
    std::lock_guard guard(Lock);
    return BoundKeyPath;
}
