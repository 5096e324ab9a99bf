#pragma once

#include "platform/owl/regkey.h"

#include <cstdint>
#include <string>

// The registry key of one action record, opened below the program's root
// key (HKEY_CLASSES_ROOT), with the value formats the action kinds share:
// texts as REG_SZ without a terminating zero, numbers as sign-extended
// REG_DWORD, passwords enciphered as REG_BINARY. A write replaces the value
// in place and is skipped when the stored type and data are already the
// same. A read of a missing value returns false and leaves the target alone.
class TActionKey {
public:
    enum TOpen { Create, OpenOnly };
    TActionKey(const std::string& keyPath, TOpen open);
    // The record's key below an open key (`subKey` one or more levels down).
    TActionKey(const owl::TRegKey& parent, const std::string& subKey, TOpen open);

    bool IsOpen() const { return Key.IsOpen(); }
    std::uint32_t GetValueCount() const { return Key.GetValueCount(); }
    std::uint32_t GetSubkeyCount() const { return Key.GetSubkeyCount(); }
    const owl::TRegKey& GetKey() const { return Key; }

    void WriteString(const std::string& name, const std::string& text) const;
    void WriteNumber(const std::string& name, std::int32_t value) const;
    // The text, its zero and padding to a multiple of 8 bytes, enciphered.
    void WritePassword(const std::string& name, const std::string& text) const;
    void Delete(const std::string& name) const;

    // Texts end at the first zero byte or the end of the data.
    bool ReadString(const std::string& name, std::string& text) const;
    // The first 4 bytes as a little-endian number (shorter data padded with
    // zeros), whatever the stored type.
    bool ReadNumber(const std::string& name, std::int32_t& value) const;
    // Their low 16 bits, and their low byte.
    bool ReadShort(const std::string& name, short& value) const;
    bool ReadByte(const std::string& name, unsigned char& value) const;
    // All stored bytes deciphered, the text up to its first zero byte.
    bool ReadPassword(const std::string& name, std::string& text) const;

private:
    void Write(const std::string& name, win32::DWORD type, const win32::BYTE* data,
               win32::DWORD size) const;

    owl::TRegKey Key;
};
