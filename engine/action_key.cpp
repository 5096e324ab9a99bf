/*
 * Wraps one registry key of an action record, opened below HKEY_CLASSES_ROOT, with all access and
 * created only on request. All typed writes go through Write, which skips a value whose stored
 * type and bytes already match. The typed reads go through TRegValue and leave their target alone
 * when the value is missing.
 */
#include "engine/action_key.h"

#include "engine/crypt.h"

#include <algorithm>
#include <vector>

TActionKey::TActionKey(const std::string& keyPath, TOpen open)
    : Key(owl::TRegKey::GetClassesRoot(), keyPath, win32::KEY_ALL_ACCESS,
          open == Create ? owl::TRegKey::CreateOK : owl::TRegKey::NoCreate) {}

TActionKey::TActionKey(const owl::TRegKey& parent, const std::string& subKey, TOpen open)
    : Key(parent, subKey, win32::KEY_ALL_ACCESS,
          open == Create ? owl::TRegKey::CreateOK : owl::TRegKey::NoCreate) {}

void TActionKey::Write(const std::string& name, win32::DWORD type, const win32::BYTE* data,
                       win32::DWORD size) const {
    // Reading is far cheaper than writing, and most saves change few values.
    win32::DWORD storedType = win32::REG_NONE;
    std::vector<win32::BYTE> stored;
    // The value count is checked first, so an empty key is never queried. Any mismatch in type,
    // length or bytes leads to a write.
    if (Key.GetValueCount() != 0 &&
        Key.QueryValue(name, &storedType, stored) == win32::ERROR_SUCCESS && storedType == type &&
        stored.size() == size && std::equal(stored.begin(), stored.end(), data)) {
        return;
    }
    Key.SetValue(name, type, data, size);
}

void TActionKey::WriteString(const std::string& name, const std::string& text) const {
    // The size is text.size(), so no terminating zero is stored.
    Write(name, win32::REG_SZ, reinterpret_cast<const win32::BYTE*>(text.data()),
          static_cast<win32::DWORD>(text.size()));
}

void TActionKey::WriteNumber(const std::string& name, std::int32_t value) const {
    const std::uint32_t number = static_cast<std::uint32_t>(value);
    // Stored low byte first: 258 is 02 01 00 00, and -1 is FF FF FF FF.
    const win32::BYTE data[4] = {
        static_cast<win32::BYTE>(number), static_cast<win32::BYTE>(number >> 8),
        static_cast<win32::BYTE>(number >> 16), static_cast<win32::BYTE>(number >> 24)};
    Write(name, win32::REG_DWORD, data, 4);
}

void TActionKey::WritePassword(const std::string& name, const std::string& text) const {
    const std::vector<std::uint8_t> stored = EncryptText(text);
    Write(name, win32::REG_BINARY, stored.data(), static_cast<win32::DWORD>(stored.size()));
}

void TActionKey::Delete(const std::string& name) const {
    Key.DeleteValue(name);
}

bool TActionKey::ReadString(const std::string& name, std::string& text) const {
    owl::TRegValue value(Key, name);
    if (!value.Exists()) {
        return false;
    }
    text = static_cast<std::string>(value);
    return true;
}

bool TActionKey::ReadNumber(const std::string& name, std::int32_t& number) const {
    owl::TRegValue value(Key, name);
    if (!value.Exists()) {
        return false;
    }
    number = static_cast<std::int32_t>(static_cast<win32::DWORD>(value));
    return true;
}

bool TActionKey::ReadShort(const std::string& name, short& value) const {
    std::int32_t number = 0;
    if (!ReadNumber(name, number)) {
        return false;
    }
    // Keeps the low 16 bits: 0x00012345 reads as 0x2345.
    value = static_cast<short>(number & 0xFFFF);
    return true;
}

bool TActionKey::ReadByte(const std::string& name, unsigned char& value) const {
    std::int32_t number = 0;
    if (!ReadNumber(name, number)) {
        return false;
    }
    // Keeps the low byte: 0x1FF reads as 0xFF.
    value = static_cast<unsigned char>(number & 0xFF);
    return true;
}

bool TActionKey::ReadPassword(const std::string& name, std::string& text) const {
    owl::TRegValue value(Key, name);
    if (!value.Exists()) {
        return false;
    }
    // The whole stored data is passed to DecryptText.
    text = DecryptText(value.GetData());
    return true;
}
