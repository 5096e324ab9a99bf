/*
 * Thin wrappers over the registry calls. TRegKey opens or creates a key in its constructor,
 * records the outcome in Status, and closes the handle on destruction unless told not to; moves
 * hand the handle over. TRegValue pairs a raw key handle with a value name and reads the whole
 * value into a cache on first demand. The typed conversions read from that cache, and Set or
 * Delete clear it so the next getter reads again.
 */
#include "platform/owl/regkey.h"

#include <utility>

namespace owl {

using namespace win32;

TRegKey::TRegKey(HKEY parent, const std::string& keyName, REGSAM samDesired, TCreateOK createOK)
    : ShouldClose(true), Name(keyName) {
    // With CreateOK a missing key is created and an existing one opened; with NoCreate only an
    // existing key opens. Either result lands in Status, which IsOpen and the count methods test.
    Status = createOK == CreateOK
                 ? RegCreateKeyEx(parent, keyName.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  samDesired, nullptr, &Key, nullptr)
                 : RegOpenKeyEx(parent, keyName.c_str(), 0, samDesired, &Key);
    // A failed open leaves Key at 0, so the destructor and move assignment skip RegCloseKey for
    // it.
    if (Status != ERROR_SUCCESS)
        Key = 0;
}

// No system call is made: Status is set to success without checking the handle, and shouldClose
// decides whether the destructor closes it.
TRegKey::TRegKey(HKEY handle, bool shouldClose, const std::string& keyName)
    : Key(handle), ShouldClose(shouldClose), Name(keyName), Status(ERROR_SUCCESS) {}

DWORD TRegKey::GetSubkeyCount() const {
    // The count is taken at most once, because the flag is set even when the key is not open or
    // the query fails. A key that failed to open therefore keeps reporting 0, and later changes to
    // the key are not seen.
    if (!SubkeysCounted && Status == ERROR_SUCCESS)
        RegQueryInfoKey(Key, nullptr, nullptr, nullptr, &SubkeyCount, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr);
    SubkeysCounted = true;
    return SubkeyCount;
}

DWORD TRegKey::GetValueCount() const {
    // Same caching as GetSubkeyCount, here for the number of values.
    if (!ValuesCounted && Status == ERROR_SUCCESS)
        RegQueryInfoKey(Key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &ValueCount,
                        nullptr, nullptr, nullptr, nullptr);
    ValuesCounted = true;
    return ValueCount;
}

// The moved-from key is left with Key 0, ShouldClose false and ERROR_INVALID_HANDLE, so its
// destructor closes nothing and IsOpen reports false. The cached counts go along with the handle.
TRegKey::TRegKey(TRegKey&& other) noexcept
    : Key(std::exchange(other.Key, 0)),
      ShouldClose(std::exchange(other.ShouldClose, false)),
      Name(std::move(other.Name)),
      Status(std::exchange(other.Status, ERROR_INVALID_HANDLE)),
      SubkeysCounted(other.SubkeysCounted),
      ValuesCounted(other.ValuesCounted),
      SubkeyCount(other.SubkeyCount),
      ValueCount(other.ValueCount) {}

TRegKey& TRegKey::operator=(TRegKey&& other) noexcept {
    if (this != &other) {
        // The handle held now is closed before the other one is taken over, so it cannot leak.
        if (ShouldClose && Key)
            RegCloseKey(Key);
        Key = std::exchange(other.Key, 0);
        ShouldClose = std::exchange(other.ShouldClose, false);
        Name = std::move(other.Name);
        Status = std::exchange(other.Status, ERROR_INVALID_HANDLE);
        SubkeysCounted = other.SubkeysCounted;
        ValuesCounted = other.ValuesCounted;
        SubkeyCount = other.SubkeyCount;
        ValueCount = other.ValueCount;
    }
    return *this;
}

TRegKey::~TRegKey() {
    if (ShouldClose && Key)
        RegCloseKey(Key);
}

LONG TRegKey::EnumKey(int index, char* subKeyName, int subKeyNameSize) const {
    // Negative indexes and empty buffers are refused here, before the casts to DWORD could turn
    // them into huge values.
    if (index < 0 || subKeyNameSize <= 0)
        return ERROR_INVALID_PARAMETER;
    return RegEnumKey(Key, static_cast<DWORD>(index), subKeyName,
                      static_cast<DWORD>(subKeyNameSize));
}

LONG TRegKey::EnumKey(int index, std::string& subKeyName) const {
    char name[512];
    LONG rc = EnumKey(index, name, sizeof name);
    // subKeyName changes only on success; on any error it keeps its previous contents.
    if (rc == ERROR_SUCCESS)
        subKeyName = name;
    return rc;
}

LONG TRegKey::EnumValue(int index, std::string& valueName, DWORD* type) const {
    if (index < 0)
        return ERROR_INVALID_PARAMETER;
    char name[512];
    // size goes in as the buffer capacity and comes back as the name's length without its
    // terminator, which assign then uses.
    DWORD size = sizeof name;
    LONG rc =
        RegEnumValue(Key, static_cast<DWORD>(index), name, &size, nullptr, type, nullptr, nullptr);
    if (rc == ERROR_SUCCESS)
        valueName.assign(name, size);
    return rc;
}

LONG TRegKey::DeleteKey(const std::string& subKeyName) const {
    // An empty name would remove this key itself.
    if (subKeyName.empty())
        return ERROR_INVALID_PARAMETER;
    return RegDeleteKey(Key, subKeyName.c_str());
}

LONG TRegKey::SetValue(const std::string& valName, DWORD type, const BYTE* data,
                       DWORD dataSize) const {
    return RegSetValueEx(Key, valName.c_str(), 0, type, data, dataSize);
}

LONG TRegKey::SetValue(const std::string& valName, DWORD value) const {
    // The bytes are laid out in the little-endian order REG_DWORD uses, so 0x12345678 is written
    // as 78 56 34 12.
    BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                     static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
    return SetValue(valName, REG_DWORD, bytes, 4);
}

LONG TRegKey::SetValue(const std::string& valName, const std::string& text) const {
    return SetValue(valName, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                    static_cast<DWORD>(text.size()));
}

LONG TRegKey::QueryValue(const std::string& valName, DWORD* type, BYTE* data,
                         DWORD* dataSize) const {
    return RegQueryValueEx(Key, valName.c_str(), nullptr, type, data, dataSize);
}

LONG TRegKey::QueryValue(const std::string& valName, DWORD* type, std::vector<BYTE>& data) const {
    // One read in the common case; a value that grew meanwhile is read again.
    data.resize(64);
    for (;;) {
        DWORD size = static_cast<DWORD>(data.size());
        LONG rc = RegQueryValueEx(Key, valName.c_str(), nullptr, type, data.data(), &size);
        // On ERROR_MORE_DATA the call has put the needed size into size. For example, a 200-byte
        // value first fails against the 64-byte buffer; the buffer grows to 200 and the loop reads
        // again.
        if (rc == ERROR_MORE_DATA) {
            data.resize(size);
            continue;
        }
        // On success the buffer is cut to the bytes actually read; on any other error it is
        // emptied.
        data.resize(rc == ERROR_SUCCESS ? size : 0);
        return rc;
    }
}

LONG TRegKey::DeleteValue(const std::string& valName) const {
    return RegDeleteValue(Key, valName.c_str());
}

TRegKey& TRegKey::GetClassesRoot() {
    // The object is allocated once and never deleted, so it outlives static destruction.
    // shouldClose is false, so the predefined root handle is never closed.
    static TRegKey* root = new TRegKey(HKEY_CLASSES_ROOT, false, "HKEY_CLASSES_ROOT");
    return *root;
}

TRegKey& TRegKey::GetCurrentUser() {
    static TRegKey* root = new TRegKey(HKEY_CURRENT_USER, false, "HKEY_CURRENT_USER");
    return *root;
}

// Only the raw handle is kept, so the TRegKey must stay open for as long as this value is used.
TRegValue::TRegValue(const TRegKey& key, const std::string& name)
    : Key(key.GetHandle()), Name(name) {}

TRegValue::TRegValue(HKEY key, const std::string& name) : Key(key), Name(name) {}

// The whole value is read on every call, growing the buffer as QueryValue does. The cache is
// refreshed even when the read fails, leaving Type REG_NONE and Data empty; Exists goes through
// here every time.
LONG TRegValue::Retrieve() const {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    data.resize(64);
    for (;;) {
        DWORD size = static_cast<DWORD>(data.size());
        Status = RegQueryValueEx(Key, Name.c_str(), nullptr, &type, data.data(), &size);
        if (Status == ERROR_MORE_DATA) {
            data.resize(size);
            continue;
        }
        data.resize(Status == ERROR_SUCCESS ? size : 0);
        break;
    }
    Type = Status == ERROR_SUCCESS ? type : REG_NONE;
    Data = std::move(data);
    Retrieved = true;
    return Status;
}

DWORD TRegValue::GetDataType() const {
    // The getters read only once; after that they serve the cache until Set or Delete clears
    // Retrieved.
    if (!Retrieved)
        Retrieve();
    return Type;
}

DWORD TRegValue::GetDataSize() const {
    if (!Retrieved)
        Retrieve();
    return static_cast<DWORD>(Data.size());
}

const std::vector<BYTE>& TRegValue::GetData() const {
    if (!Retrieved)
        Retrieve();
    return Data;
}

TRegValue::operator DWORD() const {
    const auto& d = GetData();
    DWORD v = 0;
    // Up to the first 4 bytes are assembled little-endian: data 01 02 gives 0x0201, and empty data
    // gives 0.
    for (std::size_t i = 0; i < 4 && i < d.size(); ++i)
        v |= static_cast<DWORD>(d[i]) << (8 * i);
    return v;
}

TRegValue::operator std::string() const {
    const auto& d = GetData();
    std::string text(d.begin(), d.end());
    // The text is cut at the first zero byte, so data holding a, b and a zero gives "ab"; data
    // without a zero keeps every byte.
    if (auto zero = text.find('\0'); zero != std::string::npos)
        text.resize(zero);
    return text;
}

LONG TRegValue::Set(DWORD type, const BYTE* data, DWORD dataSize) {
    // The cache is cleared before writing, so the next getter reads again whether or not the write
    // succeeded.
    Retrieved = false;
    return RegSetValueEx(Key, Name.c_str(), 0, type, data, dataSize);
}

LONG TRegValue::Set(DWORD value) {
    BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                     static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
    return Set(REG_DWORD, bytes, 4);
}

LONG TRegValue::Set(const std::string& text) {
    return Set(REG_SZ, reinterpret_cast<const BYTE*>(text.data()), static_cast<DWORD>(text.size()));
}

TRegValue& TRegValue::operator=(DWORD value) {
    // The result of Set is dropped here; call Set directly to learn whether the write worked.
    Set(value);
    return *this;
}

TRegValue& TRegValue::operator=(const std::string& text) {
    Set(text);
    return *this;
}

LONG TRegValue::Delete() {
    Retrieved = false;
    return RegDeleteValue(Key, Name.c_str());
}

}  // namespace owl
