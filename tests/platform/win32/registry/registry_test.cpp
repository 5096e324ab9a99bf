/*
 * Tests of the registry calls against the store file that `FreshStoreTest` names in `file`. The
 * fixture's static helpers wrap the Reg* calls: `Create` makes or opens a key, `SetDword` and
 * `SetText` write values, and `Query` and `NumberOf` read them back. `SubKeys` and `ValueNames`
 * list a key's children by index. Some tests close the registry and open the file with their own
 * sqlite3 connection, either to check the schema and rows directly or to change them as another
 * program would. A Reg* call made after `RegistryClose` opens the store again, as the reopening
 * tests rely on.
 */
#include "platform/win32/registry/registry.h"

#include "tests/platform/win32/registry/fresh_store.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace win32;

namespace {

// Helpers check with EXPECT rather than ASSERT so they can return a value; a failed call marks the
// test failed and the code goes on.
class RegistryTest : public FreshStoreTest {
protected:
    // Opens the key if it exists and creates every missing level otherwise; on failure `key` stays
    // 0.
    static HKEY Create(HKEY parent, const char* path) {
        HKEY key = 0;
        EXPECT_EQ(
            RegCreateKeyEx(parent, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        return key;
    }

    // Stores the DWORD's four bytes in host order; on a little-endian host 7 becomes 07 00 00 00,
    // the bytes the schema test reads back.
    static LONG SetDword(HKEY key, const char* name, DWORD v) {
        BYTE b[4];
        std::memcpy(b, &v, 4);
        return RegSetValueEx(key, name, 0, REG_DWORD, b, 4);
    }

    // No terminating zero is passed, so the stored length is exactly the text's; "abc" reads back
    // as 3 bytes.
    static LONG SetText(HKEY key, const char* name, const std::string& text) {
        return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                             static_cast<DWORD>(text.size()));
    }

    // A stored number, or the negated error of its read.
    static long NumberOf(HKEY k, const char* name) {
        // A failed read returns minus its code, so a missing value gives -ERROR_FILE_NOT_FOUND,
        // which the tests compare against directly.
        DWORD type = 0;
        std::string data;
        if (LONG rc = Query(k, name, &type, &data); rc != ERROR_SUCCESS)
            return -rc;
        DWORD v = 0;
        // At most four bytes are copied; for a shorter value the rest of `v` stays zero.
        std::memcpy(&v, data.data(), std::min<std::size_t>(4, data.size()));
        return long(v);
    }

    // (result, type, bytes) of a query.
    static LONG Query(HKEY key, const char* name, DWORD* type, std::string* data) {
        // The first call passes no buffer and only learns the size; the second reads into a buffer
        // of that size.
        DWORD size = 0;
        LONG rc = RegQueryValueEx(key, name, nullptr, type, nullptr, &size);
        if (rc != ERROR_SUCCESS)
            return rc;
        std::string buf(size, '\0');
        rc = RegQueryValueEx(key, name, nullptr, type, reinterpret_cast<BYTE*>(buf.data()), &size);
        // Trims to the size the second call reports, so text is returned without padding.
        buf.resize(size);
        if (data)
            *data = buf;
        return rc;
    }
};

// Counts up from index 0 until a call fails: ERROR_NO_MORE_ITEMS past the end, or ERROR_MORE_DATA
// for a name too long for the 256-byte buffer.
std::vector<std::string> SubKeys(HKEY key) {
    std::vector<std::string> names;
    char name[256];
    for (DWORD i = 0; RegEnumKey(key, i, name, sizeof name) == ERROR_SUCCESS; ++i)
        names.push_back(name);
    return names;
}

std::vector<std::string> ValueNames(HKEY key) {
    std::vector<std::string> names;
    char name[256];
    for (DWORD i = 0;; ++i) {
        // `size` is reset each round because the call overwrites it with the name's length, which
        // is then used to build the string.
        DWORD size = sizeof name;
        if (RegEnumValue(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, size);
    }
    return names;
}

// The key is made under HKEY_CLASSES_ROOT, so the root row checked below is the one for that root.
TEST_F(RegistryTest, StoreFileIsCreatedPrivateWithTheDocumentedSchema) {
    HKEY key = Create(HKEY_CLASSES_ROOT, "Software\\Test");
    ASSERT_EQ(SetDword(key, "Count", 7), ERROR_SUCCESS);
    ASSERT_EQ(SetText(key, "", "default"), ERROR_SUCCESS);
    RegCloseKey(key);

    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The registry is closed first, and the file is then read read-only through a separate
    // connection.
    RegistryClose();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    auto one = [&](const char* sql) {
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sql;
        std::string out;
        if (s && sqlite3_step(s) == SQLITE_ROW) {
            const void* blob = sqlite3_column_blob(s, 0);
            // A null blob, as for empty data, gives an empty string; `count(*)` and `type` are
            // integers, which `sqlite3_column_blob` returns as text, so they compare as "1" and
            // "4".
            out.assign(static_cast<const char*>(blob ? blob : ""), sqlite3_column_bytes(s, 0));
        }
        sqlite3_finalize(s);
        return out;
    };
    EXPECT_EQ(one("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(one("SELECT count(*) FROM keys WHERE parent IS NULL AND name = 'HKEY_CLASSES_ROOT'"),
              "1");
    // Path by parent links, with the names as given.
    EXPECT_EQ(one("SELECT k2.name FROM keys k1 JOIN keys k2 ON k2.parent = k1.id "
                  "JOIN keys r ON k1.parent = r.id WHERE r.name = 'HKEY_CLASSES_ROOT' "
                  "AND k1.name = 'software'"),
              "Test");
    // The lookups by 'software' and 'count' match names stored as 'Software' and 'Count', so the
    // schema's name columns are expected to compare without case, while `data` keeps the original
    // spelling's bytes.
    EXPECT_EQ(one("SELECT type FROM reg_values WHERE name = 'count'"), "4");
    EXPECT_EQ(one("SELECT data FROM reg_values WHERE name = 'Count'"),
              std::string("\x07\0\0\0", 4));
    EXPECT_EQ(one("SELECT data FROM reg_values WHERE name = ''"), "default");
    // The default value's text is kept as a blob, not as SQLite text.
    EXPECT_EQ(one("SELECT typeof(data) FROM reg_values WHERE name = ''"), "blob");
    sqlite3_close(db);
}

TEST_F(RegistryTest, ExistingStoreReadableByOthersIsMadeOwnerOnlyWhenOpened) {
    HKEY key = Create(HKEY_CLASSES_ROOT, "Software\\Test");
    ASSERT_EQ(SetDword(key, "Count", 7), ERROR_SUCCESS);
    RegCloseKey(key);
    RegistryClose();
    // As a copy made by hand or an older program would leave them.
    const std::string files[] = {file, file + "-wal", file + "-shm"};
    for (const std::string& f : files) {
        // A missing -wal or -shm file is created empty by opening it for append, so that all three
        // files exist before they are opened up to 0644.
        if (!std::filesystem::exists(f))
            std::fclose(std::fopen(f.c_str(), "ab"));
        ASSERT_EQ(chmod(f.c_str(), 0644), 0) << f;
    }

    // Opening must tighten all three files to 0600 and still find the value written before.
    ASSERT_EQ(RegistryOpen(), ERROR_SUCCESS);
    for (const std::string& f : files) {
        struct stat st {};
        ASSERT_EQ(stat(f.c_str(), &st), 0) << f;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }
    HKEY again = 0;
    ASSERT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "Software\\Test", &again), ERROR_SUCCESS);
    DWORD type = 0;
    std::string data;
    EXPECT_EQ(Query(again, "Count", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, std::string("\x07\0\0\0", 4));
    RegCloseKey(again);
}

TEST_F(RegistryTest, NamesCompareCaseInsensitivelyAndKeepTheirFirstSpelling) {
    HKEY a = Create(HKEY_CLASSES_ROOT, "Software\\Merrowind\\App");
    HKEY b = 0;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "SOFTWARE\\merrowind\\APP", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &b, &disposition),
              ERROR_SUCCESS);
    // The second spelling reaches the same key, so the create reports it as already there.
    EXPECT_EQ(disposition, DWORD{REG_OPENED_EXISTING_KEY});
    ASSERT_EQ(SetDword(a, "Value", 1), ERROR_SUCCESS);
    // Writing "VALUE" through `b` replaces the value `a` wrote as "Value"; the listing keeps the
    // first spelling.
    ASSERT_EQ(SetDword(b, "VALUE", 2), ERROR_SUCCESS);
    DWORD type;
    std::string data;
    ASSERT_EQ(Query(a, "vAlUe", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, std::string("\x02\0\0\0", 4));
    EXPECT_EQ(ValueNames(a), std::vector<std::string>{"Value"});

    // Opens the existing parent through yet another spelling; its child is still listed as "App".
    HKEY parent = Create(HKEY_CLASSES_ROOT, "software\\MERROWIND");
    EXPECT_EQ(SubKeys(parent), std::vector<std::string>{"App"});
    for (HKEY k : {a, b, parent})
        RegCloseKey(k);
}

TEST_F(RegistryTest, MissingValueIsDistinctFromEmptyAndTextKeepsItsExactLength) {
    HKEY key = Create(HKEY_CURRENT_USER, "Values");
    DWORD type = 0;
    std::string data;
    EXPECT_EQ(Query(key, "Nothing", &type, &data), ERROR_FILE_NOT_FOUND);

    ASSERT_EQ(SetText(key, "Empty", ""), ERROR_SUCCESS);
    ASSERT_EQ(Query(key, "Empty", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(data, "");

    ASSERT_EQ(SetText(key, "Text", "abc"), ERROR_SUCCESS);
    ASSERT_EQ(Query(key, "Text", &type, &data), ERROR_SUCCESS);
    // The length is exactly three bytes, with no terminating zero added on read.
    EXPECT_EQ(data.size(), 3u);

    const std::string binary("\x00\xff\x00\x10", 4);
    ASSERT_EQ(
        RegSetValueEx(key, "Bin", 0, REG_BINARY, reinterpret_cast<const BYTE*>(binary.data()), 4),
        ERROR_SUCCESS);
    ASSERT_EQ(Query(key, "Bin", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(data, binary);

    // A buffer too small gets ERROR_MORE_DATA and the size needed.
    BYTE small[2];
    DWORD size = sizeof small;
    EXPECT_EQ(RegQueryValueEx(key, "Text", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 3u);

    ASSERT_EQ(RegDeleteValue(key, "Text"), ERROR_SUCCESS);
    EXPECT_EQ(Query(key, "Text", &type, &data), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValue(key, "Text"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryTest, EnumerationFollowsCreationOrderAndReplacingKeepsThePlace) {
    HKEY key = Create(HKEY_CLASSES_ROOT, "Order");
    // Creation order is deliberately far from sorted order: "zeta" comes before "Alpha", and "40"
    // before "FFFFFFC0".
    for (const char* name : {"zeta", "Alpha", "mid", "40", "FFFFFFC0"})
        RegCloseKey(Create(key, name));
    EXPECT_EQ(SubKeys(key), (std::vector<std::string>{"zeta", "Alpha", "mid", "40", "FFFFFFC0"}));

    for (const char* name : {"Type", "Status", "A", "LastRunStatus"})
        ASSERT_EQ(SetDword(key, name, 1), ERROR_SUCCESS);
    // Writing under another case replaces "Status" where it stands, changing its type to REG_SZ,
    // rather than adding a fifth value.
    ASSERT_EQ(SetText(key, "status", "changed type too"), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"Type", "Status", "A", "LastRunStatus"}));

    // Deleted and written again goes to the end, as the callers that delete
    // then rewrite a value expect.
    ASSERT_EQ(RegDeleteValue(key, "Type"), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "Type", 2), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"Status", "A", "LastRunStatus", "Type"}));

    DWORD subKeys = 0, values = 0, maxName = 0, maxValueName = 0, maxValue = 0;
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subKeys, &maxName, nullptr, &values,
                              &maxValueName, &maxValue, nullptr, nullptr),
              ERROR_SUCCESS);
    // Lengths count no terminating zero: 8 is "FFFFFFC0", 13 is "LastRunStatus", and 16 is
    // "changed type too", the longest data.
    EXPECT_EQ(subKeys, 5u);
    EXPECT_EQ(maxName, 8u);
    EXPECT_EQ(values, 4u);
    EXPECT_EQ(maxValueName, 13u);
    EXPECT_EQ(maxValue, 16u);

    char name[4];
    // Four bytes cannot hold "zeta" and its terminating zero; index 5 lies past the five sub-keys.
    EXPECT_EQ(RegEnumKey(key, 0, name, sizeof name), ERROR_MORE_DATA);
    EXPECT_EQ(RegEnumKey(key, 5, name, sizeof name), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
}

TEST_F(RegistryTest, OpenFindsOnlyExistingKeysAndCreateMakesEveryLevel) {
    HKEY key = 0;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "A\\B\\C", 0, KEY_ALL_ACCESS, &key),
              ERROR_FILE_NOT_FOUND);
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "A\\B\\C", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, DWORD{REG_CREATED_NEW_KEY});
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "A\\B", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    EXPECT_EQ(SubKeys(key), std::vector<std::string>{"C"});
    RegCloseKey(key);
    // The roots are separate trees.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "A", 0, KEY_ALL_ACCESS, &key), ERROR_FILE_NOT_FOUND);

    // The default value of a sub-key.
    ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "A\\DefaultIcon", REG_SZ, "/bin/quillan,1", 0),
              ERROR_SUCCESS);
    key = Create(HKEY_CLASSES_ROOT, "A\\DefaultIcon");
    std::string data;
    DWORD type;
    ASSERT_EQ(Query(key, nullptr, &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, "/bin/quillan,1");
    RegCloseKey(key);

    // 12345 was never returned by these calls as a handle, so both closing it and writing through
    // it are rejected.
    EXPECT_EQ(RegCloseKey(12345), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetDword(12345, "x", 1), ERROR_INVALID_HANDLE);

    // A handle of a closed store never reaches a key opened after it.
    HKEY old = Create(HKEY_CLASSES_ROOT, "A");
    RegistryClose();
    HKEY fresh = Create(HKEY_CLASSES_ROOT, "Other");
    EXPECT_NE(old, fresh);
    EXPECT_EQ(SetDword(old, "x", 1), ERROR_INVALID_HANDLE);
    RegCloseKey(fresh);
}

TEST_F(RegistryTest, DeletingAKeyRemovesItsSubtreeAndItsHandlesStopWriting) {
    HKEY job = Create(HKEY_CLASSES_ROOT, "App\\Jobs\\1A2B");
    HKEY action = Create(job, "40");
    HKEY child = Create(action, "1");
    ASSERT_EQ(SetDword(child, "Type", 3), ERROR_SUCCESS);
    HKEY sibling = Create(HKEY_CLASSES_ROOT, "App\\Jobs\\77");
    ASSERT_EQ(SetDword(sibling, "Keep", 1), ERROR_SUCCESS);

    HKEY jobs = Create(HKEY_CLASSES_ROOT, "App\\Jobs");
    // The name is matched without case, so "1a2b" deletes "1A2B" together with its sub-keys 40 and
    // 1.
    ASSERT_EQ(RegDeleteKey(jobs, "1a2b"), ERROR_SUCCESS);
    EXPECT_EQ(SubKeys(jobs), std::vector<std::string>{"77"});
    EXPECT_EQ(RegDeleteKey(jobs, "1A2B"), ERROR_FILE_NOT_FOUND);

    // Every handle into the deleted subtree refuses both writes and creating sub-keys.
    for (HKEY gone : {job, action, child}) {
        EXPECT_EQ(SetDword(gone, "Type", 9), ERROR_KEY_DELETED);
        HKEY sub = 0;
        EXPECT_EQ(RegCreateKey(gone, "again", &sub), ERROR_KEY_DELETED);
    }
    // A new key of the same name is a different key: old handles stay dead.
    HKEY again = Create(HKEY_CLASSES_ROOT, "App\\Jobs\\1A2B");
    EXPECT_EQ(SetDword(job, "Type", 9), ERROR_KEY_DELETED);
    EXPECT_EQ(ValueNames(again), std::vector<std::string>{});

    // The rows of the subtree are gone from the file.
    RegistryClose();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM reg_values WHERE name = 'Type'", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
}

// A key's values are read together at the first read and kept for the reads
// that follow: every change made meanwhile, by this program or another, must
// still be what the next read returns.
TEST_F(RegistryTest, ReadsOfAKeysValuesFollowEveryChangeMadeMeanwhile) {
    HKEY key = Create(HKEY_CLASSES_ROOT, "Software\\Kept");
    HKEY same = Create(HKEY_CLASSES_ROOT, "Software\\Kept");
    HKEY other = Create(HKEY_CLASSES_ROOT, "Software\\Other");
    ASSERT_EQ(SetDword(key, "A", 1), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "B", 2), ERROR_SUCCESS);
    ASSERT_EQ(SetText(key, "", "default"), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(other, "A", 100), ERROR_SUCCESS);
    std::string text;
    DWORD type = 0;

    // These first reads load the key's values; the reads after them come from what was loaded.
    EXPECT_EQ(NumberOf(key, "A"), 1);
    EXPECT_EQ(NumberOf(key, "b"), 2) << "names compare without case";
    EXPECT_EQ(NumberOf(key, "C"), -ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(Query(key, nullptr, &type, &text), ERROR_SUCCESS);
    EXPECT_EQ(text, "default");
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(NumberOf(other, "A"), 100) << "another key's value of the same name";

    // Written through another handle on the same key, and deleted.
    ASSERT_EQ(SetDword(same, "B", 20), ERROR_SUCCESS);
    EXPECT_EQ(NumberOf(key, "B"), 20);
    ASSERT_EQ(SetDword(same, "C", 30), ERROR_SUCCESS);
    EXPECT_EQ(NumberOf(key, "C"), 30);
    ASSERT_EQ(RegDeleteValue(same, "A"), ERROR_SUCCESS);
    EXPECT_EQ(NumberOf(key, "A"), -ERROR_FILE_NOT_FOUND);

    // Read inside a transaction that is then undone.
    ASSERT_EQ(RegBeginTransaction(), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "B", 99), ERROR_SUCCESS);
    EXPECT_EQ(NumberOf(key, "B"), 99);
    // Through the other handle, the transaction shows C unchanged at 30.
    EXPECT_EQ(NumberOf(same, "C"), 30);
    ASSERT_EQ(RegEndTransaction(false), ERROR_SUCCESS);
    // Undoing the transaction brings B back to 20, the last value written before it began.
    EXPECT_EQ(NumberOf(key, "B"), 20);

    // Another program's change, once done, is seen by a read that starts
    // after it, although this key's values were read just before.
    EXPECT_EQ(NumberOf(key, "C"), 30);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // Waits up to 5000 ms for a lock held by the registry's own connection, instead of failing at
    // once.
    sqlite3_busy_timeout(db, 5000);
    // x'28000000' is 40 in four little-endian bytes; D is added to the same key as C, with type 4,
    // the REG_DWORD type seen in the schema test, and value 5.
    ASSERT_EQ(sqlite3_exec(db,
                           "UPDATE reg_values SET data = x'28000000' WHERE name = 'C';"
                           "INSERT INTO reg_values(key_id, name, type, data) SELECT key_id, 'D', 4,"
                           " x'05000000' FROM reg_values WHERE name = 'C'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // Past the read burst (a read sees the store as it was at most that long before).
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(NumberOf(key, "C"), 40);
    EXPECT_EQ(NumberOf(key, "D"), 5);

    RegCloseKey(key);
    RegCloseKey(same);
    RegCloseKey(other);
}

// Giving back the store's memory forgets only what can be read again: open
// handles, values and a caller's transaction stay as they were.
TEST_F(RegistryTest, ReleasingMemoryKeepsHandlesValuesAndTransactions) {
    HKEY key = Create(HKEY_CLASSES_ROOT, "Software\\Kept\\Deep");
    ASSERT_EQ(SetDword(key, "A", 1), ERROR_SUCCESS);
    EXPECT_EQ(NumberOf(key, "A"), 1);
    // Dropped memory must not affect what a handle reads: A is still 1 after the release.
    RegistryReleaseMemory();
    EXPECT_EQ(NumberOf(key, "A"), 1);
    // Spelled in another case, the path is looked up again after the release and finds the same
    // key.
    HKEY again = Create(HKEY_CLASSES_ROOT, "software\\kept\\deep");
    EXPECT_EQ(NumberOf(again, "A"), 1) << "the path is found again";

    ASSERT_EQ(RegBeginTransaction(), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "A", 2), ERROR_SUCCESS);
    // A release in the middle of a transaction keeps its uncommitted write visible, and the later
    // rollback still undoes it.
    RegistryReleaseMemory();
    EXPECT_EQ(NumberOf(again, "A"), 2);
    ASSERT_EQ(RegEndTransaction(false), ERROR_SUCCESS);
    EXPECT_EQ(NumberOf(key, "A"), 1) << "the transaction was still undone whole";
    RegCloseKey(again);
    RegCloseKey(key);
}

TEST_F(RegistryTest, ValuesLastAcrossReopening) {
    HKEY key = Create(HKEY_CLASSES_ROOT, "Persist");
    ASSERT_EQ(SetText(key, "Name", "kept"), ERROR_SUCCESS);
    RegCloseKey(key);
    // After the close, the next call opens the store again; finding "PERSIST" and "name" shows
    // both the rows and matching without case survive the reopen.
    RegistryClose();

    ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "PERSIST", 0, KEY_READ, &key), ERROR_SUCCESS);
    std::string data;
    DWORD type;
    ASSERT_EQ(Query(key, "name", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, "kept");
    RegCloseKey(key);
}

TEST_F(RegistryTest, DefaultFileFollowsTheConfigFolder) {
    // With no override, the path is built from XDG_CONFIG_HOME plus "/quillan/registry.db".
    unsetenv("QUILLAN_REGISTRY");
    setenv("XDG_CONFIG_HOME", "/some/config", 1);
    EXPECT_EQ(RegistryFile(), "/some/config/quillan/registry.db");
    // Sets the override back to the fixture's file, which `RegistryFile` then returns unchanged.
    setenv("QUILLAN_REGISTRY", file.c_str(), 1);
    EXPECT_EQ(RegistryFile(), file);
}

}  // namespace
