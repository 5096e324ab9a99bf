/*
 * Registry values that are read lazily and written back only when changed. Each TRegVal keeps
 * Saved, the last value read or written, and Current, the value in use; Flush writes only when
 * they differ. Every state change and store call runs under the home's lock, which all values of
 * one home share. TRegValBool reads one bit from a long word's Current on first use and folds it
 * back into the word on Flush.
 */
#include "engine/registry_value.h"

#include <vector>

using namespace win32;

namespace {

// The first 4 bytes of the stored data as a little-endian number; shorter
// data reads as its bytes followed by zeros.
DWORD FirstDword(const std::vector<BYTE>& data) {
    // Example: the bytes 01 02 give 0x0201, that is 513.
    DWORD v = 0;
    for (std::size_t i = 0; i < 4 && i < data.size(); ++i)
        v |= static_cast<DWORD>(data[i]) << (8 * i);
    return v;
}

}  // namespace

TRegValHome::TRegValHome(HKEY parent, const std::string& subKey)
    : Key(parent, subKey, KEY_ALL_ACCESS, owl::TRegKey::CreateOK) {}

template <typename T>
TRegVal<T>::TRegVal(HKEY parent, const std::string& subKey, const char* valueName,
                    T defaultValue)
    : Home(new TRegValHome(parent, subKey)),
      Name(valueName),
      OwnsHome(true),
      Current(Normalize(defaultValue)) {}

template <typename T>
TRegVal<T>::TRegVal(TRegValHome& home, const char* valueName, T defaultValue)
    : Home(&home), Name(valueName), OwnsHome(false), Current(Normalize(defaultValue)) {}

template <typename T>
TRegVal<T>::~TRegVal() {
    // Flushes before deleting an owned home, since Flush uses the home's key and lock.
    Flush();
    if (OwnsHome)
        delete Home;
}

template <typename T>
typename TRegVal<T>::Held TRegVal<T>::Normalize(T v) {
    // A short keeps its 16 bits; a long is cut to its low 32 bits, read as signed, so a stored
    // 0xFFFFFFFF becomes -1.
    if constexpr (std::is_same_v<T, short>)
        return static_cast<short>(static_cast<std::uint16_t>(v));
    else if constexpr (std::is_same_v<T, long>)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    else
        return v;
}

template <typename T>
void TRegVal<T>::LoadLocked() {
    if (Loaded)
        return;
    // Set before the read, so a failed read is not retried and Current keeps the default.
    Loaded = true;
    if (!KnownMissing)
        ReadStored();
}

template <typename T>
void TRegVal<T>::Preload() {
    std::lock_guard lock(Lock());
    if (Loaded || KnownMissing)
        return;
    LONG rc = ERROR_SUCCESS;
    Loaded = ReadStored(&rc);
    // Only a value that is not there; a read that failed is made again.
    KnownMissing = rc == ERROR_FILE_NOT_FOUND;
}

template <typename T>
bool TRegVal<T>::ReadStored(LONG* result) {
    std::vector<BYTE> data;
    DWORD type;
    const LONG rc = Home->Key.QueryValue(Name, &type, data);
    if (result)
        *result = rc;
    if (rc != ERROR_SUCCESS)
        return false;
    if constexpr (std::is_same_v<T, std::string>) {
        std::string text(data.begin(), data.end());
        // Cut at the first NUL, dropping the terminator of a REG_SZ and anything after it.
        if (auto zero = text.find('\0'); zero != std::string::npos)
            text.resize(zero);
        Saved = Current = std::move(text);
    } else {
        Saved = Current = Normalize(static_cast<T>(static_cast<std::int32_t>(FirstDword(data))));
    }
    return true;
}

template <typename T>
T TRegVal<T>::Get() {
    std::lock_guard lock(Lock());
    LoadLocked();
    return Current;
}

template <typename T>
void TRegVal<T>::Set(T value) {
    std::lock_guard lock(Lock());
    LoadLocked();
    Current = Normalize(value);
}

template <typename T>
void TRegVal<T>::Flush() {
    std::lock_guard lock(Lock());
    // A value never read is never written.
    if (!Loaded || Current == Saved)
        return;
    LONG rc;
    if constexpr (std::is_same_v<T, std::string>)
        rc = Home->Key.SetValue(Name, Current);
    else
        // Sign-extended to 32 bits, so a short -1 is stored with every bit set.
        rc = Home->Key.SetValue(Name, static_cast<DWORD>(static_cast<std::int32_t>(Current)));
    // A write that did not reach the store (disk full) is made again by the
    // next flush.
    if (rc == ERROR_SUCCESS)
        Saved = Current;
}

template <typename T>
void TRegVal<T>::DeleteFromRegistry() {
    std::lock_guard lock(Lock());
    // Current returns to Saved and the value becomes unread, so the next Get reads again and,
    // finding nothing stored, gives the last value read or written.
    Current = Saved;
    Loaded = false;
    KnownMissing = false;
    Home->Key.DeleteValue(Name);
}

// The template bodies live here, so only these three types can be used.
template class TRegVal<short>;
template class TRegVal<long>;
template class TRegVal<std::string>;

TRegValBool::TRegValBool(TRegVal<long>& word, short bit, bool defaultValue)
    : Word(&word), Value(defaultValue), Bit(bit) {}

TRegValBool::~TRegValBool() {
    Flush();
}

void TRegValBool::LoadLocked() {
    if (Loaded)
        return;
    Loaded = true;
    Word->LoadLocked();
    // Example: bit 3 of the word 0x0D reads true.
    Value = (Word->Current & (1L << Bit)) != 0;
}

bool TRegValBool::Get() {
    std::lock_guard lock(Word->Lock());
    LoadLocked();
    return Value;
}

void TRegValBool::Set(bool value) {
    std::lock_guard lock(Word->Lock());
    LoadLocked();
    Value = value;
}

void TRegValBool::Flush() {
    std::lock_guard lock(Word->Lock());
    if (!Loaded)
        return;
    // Reloads the word if it was made unread since, so the bit lands on its stored bits.
    Word->LoadLocked();
    const long mask = 1L << Bit;
    // Example: setting bit 3 on 0x05 gives 0x0D; clearing it on 0x0D gives 0x05. Word->Flush then
    // takes the same home lock held here.
    Word->Current = TRegVal<long>::Normalize(Value ? Word->Current | mask : Word->Current & ~mask);
    Word->Flush();
}

void TRegValBool::DeleteFromRegistry() {
    std::lock_guard lock(Word->Lock());
    // The bit becomes unread too, so its next use reads it from the word again.
    Loaded = false;
    Word->DeleteFromRegistry();
}
