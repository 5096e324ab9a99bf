#pragma once

#include "platform/win32/registry/registry.h"

#include <string>
#include <vector>

namespace owl {

// An open registry key. It owns its handle unless built around a handle
// that it must not close (the predefined roots).
class TRegKey {
public:
    enum TCreateOK { CreateOK, NoCreate };

    // Opens `keyName` below `parent` (a root or an open key); with CreateOK
    // the missing levels are created. GetStatus tells how it went.
    TRegKey(win32::HKEY parent, const std::string& keyName,
            win32::REGSAM samDesired = win32::KEY_ALL_ACCESS, TCreateOK createOK = CreateOK);

    // Wraps an existing handle under a name, e.g. the root
    // (HKEY_CLASSES_ROOT, false, "HKEY_CLASSES_ROOT").
    TRegKey(win32::HKEY handle, bool shouldClose, const std::string& keyName);

    TRegKey(const TRegKey&) = delete;
    TRegKey& operator=(const TRegKey&) = delete;
    TRegKey(TRegKey&& other) noexcept;
    TRegKey& operator=(TRegKey&& other) noexcept;
    ~TRegKey();

    operator win32::HKEY() const { return Key; }
    win32::HKEY GetHandle() const { return Key; }
    const std::string& GetName() const { return Name; }

    // ERROR_SUCCESS when the key is open.
    win32::LONG GetStatus() const { return Status; }
    bool IsOpen() const { return Status == win32::ERROR_SUCCESS; }

    // Each counted at its first ask and kept: most keys are opened only to
    // read or write a value, and each count is a query of the store.
    win32::DWORD GetSubkeyCount() const;
    win32::DWORD GetValueCount() const;

    win32::LONG EnumKey(int index, char* subKeyName, int subKeyNameSize) const;
    win32::LONG EnumKey(int index, std::string& subKeyName) const;
    win32::LONG EnumValue(int index, std::string& valueName, win32::DWORD* type = nullptr) const;

    // Deletes the sub-key with its whole subtree.
    win32::LONG DeleteKey(const std::string& subKeyName) const;
    win32::LONG NukeKey(const std::string& subKeyName) const { return DeleteKey(subKeyName); }

    win32::LONG SetValue(const std::string& valName, win32::DWORD type, const win32::BYTE* data,
                         win32::DWORD dataSize) const;
    win32::LONG SetValue(const std::string& valName, win32::DWORD value) const;
    win32::LONG SetValue(const std::string& valName, const std::string& text) const;

    win32::LONG QueryValue(const std::string& valName, win32::DWORD* type, win32::BYTE* data,
                           win32::DWORD* dataSize) const;
    win32::LONG QueryValue(const std::string& valName, win32::DWORD* type,
                           std::vector<win32::BYTE>& data) const;
    win32::LONG DeleteValue(const std::string& valName) const;

    // Root objects for the whole program, never closed.
    static TRegKey& GetClassesRoot();
    static TRegKey& GetCurrentUser();

private:
    win32::HKEY Key = 0;
    bool ShouldClose = false;
    std::string Name;
    win32::LONG Status = win32::ERROR_INVALID_HANDLE;
    mutable bool SubkeysCounted = false;
    mutable bool ValuesCounted = false;
    mutable win32::DWORD SubkeyCount = 0;
    mutable win32::DWORD ValueCount = 0;
};

// One named value of a key. The data is read on demand and cached until the
// next Set, Retrieve or Delete.
class TRegValue {
public:
    TRegValue(const TRegKey& key, const std::string& name);
    TRegValue(win32::HKEY key, const std::string& name);

    const std::string& GetName() const { return Name; }

    // Reads the value; ERROR_FILE_NOT_FOUND when it does not exist.
    win32::LONG Retrieve() const;
    bool Exists() const { return Retrieve() == win32::ERROR_SUCCESS; }
    win32::DWORD GetDataType() const;
    win32::DWORD GetDataSize() const;
    const std::vector<win32::BYTE>& GetData() const;

    // The first 4 bytes as a little-endian number, missing bytes as zeros.
    operator win32::DWORD() const;
    // The data as text, up to its first zero byte.
    operator std::string() const;

    win32::LONG Set(win32::DWORD type, const win32::BYTE* data, win32::DWORD dataSize);
    win32::LONG Set(win32::DWORD value);
    win32::LONG Set(const std::string& text);
    TRegValue& operator=(win32::DWORD value);
    TRegValue& operator=(const std::string& text);

    win32::LONG Delete();

private:
    win32::HKEY Key;
    std::string Name;
    mutable bool Retrieved = false;
    mutable win32::LONG Status = win32::ERROR_FILE_NOT_FOUND;
    mutable win32::DWORD Type = win32::REG_NONE;
    mutable std::vector<win32::BYTE> Data;
};

}  // namespace owl
