#pragma once

#include "platform/win32/types.h"

#include <cstdint>
#include <string>

// The system registry, kept in one SQLite file (see RegistryFile). Keys and
// value names compare case-insensitively; sub-keys and values enumerate in
// the order they were created. Every call is safe from any thread, and
// several processes may use one file at once.
namespace win32 {

using HKEY = std::uintptr_t;
using PHKEY = HKEY*;
using REGSAM = DWORD;

// Predefined roots; other handles are small numbers handed out by the
// create and open calls and stay bound to their key until closed.
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr HKEY HKEY_USERS = 0x80000003u;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_OUTOFMEMORY = 14;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_BADDB = 1009;
constexpr LONG ERROR_CANTOPEN = 1011;
constexpr LONG ERROR_CANTREAD = 1012;
constexpr LONG ERROR_CANTWRITE = 1013;
constexpr LONG ERROR_REGISTRY_CORRUPT = 1015;
constexpr LONG ERROR_KEY_DELETED = 1018;

// Opens `subKey` (a "\"-separated path; empty or null means `key` itself,
// opened again) below `key`, creating each missing level. `disposition`
// (may be null) tells whether the key was new.
LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD reserved, const char* keyClass,
                    DWORD options, REGSAM samDesired, const void* security, PHKEY result,
                    DWORD* disposition);
LONG RegCreateKey(HKEY key, const char* subKey, PHKEY result);

// Opens an existing key; ERROR_FILE_NOT_FOUND when a level is missing.
LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD options, REGSAM samDesired, PHKEY result);
LONG RegOpenKey(HKEY key, const char* subKey, PHKEY result);

LONG RegCloseKey(HKEY key);

// `name` null or empty is the key's default value. With `data` null only the
// type and size are returned; a buffer too small gives ERROR_MORE_DATA and
// the size needed. A missing value gives ERROR_FILE_NOT_FOUND; an empty one
// succeeds with size 0.
LONG RegQueryValueEx(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data,
                     DWORD* size);

// Creates or replaces a value; a replaced value keeps its place in the
// enumeration. Data of every type, REG_SZ too, is stored exactly as given:
// no terminating zero is added or removed.
LONG RegSetValueEx(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data,
                   DWORD size);

// Sets the default value of `subKey` (created when missing) to the text
// `data`; only REG_SZ is accepted, `size` is ignored.
LONG RegSetValue(HKEY key, const char* subKey, DWORD type, const char* data, DWORD size);

LONG RegDeleteValue(HKEY key, const char* name);

// Deletes `subKey` with its whole subtree. Handles still open on any of
// those keys stay bound to them: writes through them fail with
// ERROR_KEY_DELETED and change nothing.
LONG RegDeleteKey(HKEY key, const char* subKey);

// Name of sub-key `index` (creation order). `size` counts the terminating
// zero; ERROR_NO_MORE_ITEMS past the end.
LONG RegEnumKey(HKEY key, DWORD index, char* name, DWORD size);
LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved,
                  char* keyClass, DWORD* classSize, void* lastWriteTime);

// Value `index` (creation order). `nameSize` in: the buffer, with room for the
// terminating zero; out: the name's length without it. `type`, `data` and
// `dataSize` as for RegQueryValueEx; any of them may be null.
LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved, DWORD* type,
                  BYTE* data, DWORD* dataSize);

// Counts and longest lengths of the key's sub-keys and values; every
// out-parameter may be null. Class, security and time are returned empty.
LONG RegQueryInfoKey(HKEY key, char* keyClass, DWORD* classSize, DWORD* reserved, DWORD* subKeys,
                     DWORD* maxSubKeyLen, DWORD* maxClassLen, DWORD* values, DWORD* maxValueNameLen,
                     DWORD* maxValueLen, DWORD* securityDescriptor, void* lastWriteTime);

// Makes the calls of this thread between the two one store transaction:
// other threads' calls wait until its end, other processes' writes too. The
// end commits only when `commit` is set and no call inside failed; otherwise
// every change inside is undone. Nests: only the outermost end acts. Each
// begin that succeeded needs its end; a failed begin needs none.
LONG RegBeginTransaction();
LONG RegEndTransaction(bool commit);

// Commits are durable when each call returns; kept for callers that flush.
LONG RegFlushKey(HKEY key);

// The store file: $QUILLAN_REGISTRY, else $XDG_CONFIG_HOME/quillan/registry.db
// (~/.config/quillan/registry.db). Read when the store opens.
std::string RegistryFile();

// Opens the store now (it otherwise opens on first use), creating it with
// mode 0600 when missing. A store that cannot be opened or is damaged gives
// an error code and is never written; `error` (may be null) then receives a
// message that names the file. So does a store that is another user's, or is
// reached through another user's link in a folder others may write, or has
// such a link or another user's file beside it: refused before anything of
// it is read or changed. Once failed, every call fails the same way until
// RegistryClose.
LONG RegistryOpen(std::string* error = nullptr);

// The message of the last failure to open or use the store; empty if none.
std::string RegistryLastError();

// Counts the calls of this thread that could not write to the store (disk
// full, read-only, I/O error, a store that cannot be opened). A caller that
// saves compares it before and after, and tells the user RegistryLastError.
// A failed write changes nothing and may be made again once the cause is gone.
std::uint64_t RegistryWriteFailures();

// Gives back the memory the store keeps for reads to come (its page cache
// and the paths and values it remembers), for a caller whose large read is
// over; later reads fill the cache again.
void RegistryReleaseMemory();

// Closes the store and every open handle, so that the next call opens the
// file again (tests switch files this way). The store otherwise lives until
// the process ends, after every static object that may still flush to it.
void RegistryClose();

}  // namespace win32
