#pragma once

#include "engine/value_lock.h"
#include "platform/owl/regkey.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

// Registry-backed values: bound to one key and value name, read on first use,
// written back by Flush (and the destructor) only when changed. Each value
// locks its home (below), so worker threads may read what the UI thread
// writes; Get returns a copy.

// An open key and the lock of the values bound to it. A value that opens its
// own key has a home of its own; an owner's many values share the owner's,
// so that a store of many jobs holds one key handle and one lock per job
// rather than one per value. The lock is held only around one value's own
// state and its store call, with nothing else taken under it, and a store
// transaction on another thread never takes it: sharing it cannot deadlock.
class TRegValHome {
public:
    TRegValHome(win32::HKEY parent, const std::string& subKey);
    TRegValHome(const TRegValHome&) = delete;
    TRegValHome& operator=(const TRegValHome&) = delete;

    owl::TRegKey Key;
    TValueLock Lock;
};

// T is short (stored as a sign-extended REG_DWORD, read back as its low 16
// bits), long (a 32-bit number, also a word of flag bits; kept to 32 bits
// even where long is wider) or std::string (REG_SZ, through TRegValString).
template <typename T>
class TRegVal {
    static_assert(std::is_same_v<T, short> || std::is_same_v<T, long> ||
                  std::is_same_v<T, std::string>);

public:
    // Opens `subKey` below `parent` (a root or an open key), creating it when
    // missing. Nothing is read yet. `valueName` is kept, not copied: a text
    // that lives as long as the value (a literal).
    TRegVal(win32::HKEY parent, const std::string& subKey, const char* valueName,
            T defaultValue);
    // Bound to `home`, which must outlive this value: an owner's many values
    // share its one open key and lock.
    TRegVal(TRegValHome& home, const char* valueName, T defaultValue);
    TRegVal(const TRegVal&) = delete;
    TRegVal& operator=(const TRegVal&) = delete;
    ~TRegVal();

    T Get();
    void Set(T value);
    // Reads a stored value now, as its first use would; a missing one stays
    // unread, so that nothing is written back for it, but is known missing:
    // its first use then needs no second look.
    void Preload();
    // Writes the value when it was loaded and differs from what was last read
    // or written.
    void Flush();
    // Forgets the value (unread, unchanged, so nothing is written later) and
    // deletes it from the registry.
    void DeleteFromRegistry();

    const char* GetName() const { return Name; }
    const owl::TRegKey& GetKey() const { return Home->Key; }

private:
    // A bit view shares the word's lock for its own state too.
    friend class TRegValBool;

    // A 32-bit word is kept in 32 bits even where long is wider.
    using Held = std::conditional_t<std::is_same_v<T, long>, std::int32_t, T>;

    void LoadLocked();
    // The stored value into Saved and Current; false when there is none
    // (`result`, may be null, receives the read's code).
    bool ReadStored(win32::LONG* result = nullptr);
    static Held Normalize(T v);
    TValueLock& Lock() const { return Home->Lock; }

    // Owned (OwnsHome) only when opened by this value.
    TRegValHome* Home;
    const char* Name;
    bool OwnsHome;
    bool Loaded = false;
    // Preload found no stored value.
    bool KnownMissing = false;
    Held Saved{};
    Held Current;
};

extern template class TRegVal<short>;
extern template class TRegVal<long>;
extern template class TRegVal<std::string>;

class TRegValString : public TRegVal<std::string> {
public:
    using TRegVal<std::string>::TRegVal;
};

// One bit of a TRegVal<long> word. Its first use reads the bit from the word
// (the bit's own default is replaced by that read); Flush applies the bit to
// the word and flushes the word. The word must outlive the bit.
class TRegValBool {
public:
    TRegValBool(TRegVal<long>& word, short bit, bool defaultValue);
    TRegValBool(const TRegValBool&) = delete;
    TRegValBool& operator=(const TRegValBool&) = delete;
    ~TRegValBool();

    bool Get();
    void Set(bool value);
    void Flush();
    // Forgets the bit and resets and deletes its word.
    void DeleteFromRegistry();

    short GetBit() const { return Bit; }

private:
    void LoadLocked();

    TRegVal<long>* Word;
    bool Loaded = false;
    bool Value;
    short Bit;
};
