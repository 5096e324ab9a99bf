/*
 * Exercises the SQLite-backed registry store, which is named by QUILLAN_REGISTRY and fresh for
 * each test, under crashes, concurrent writers, damaged files and outside writers. Small helpers
 * wrap RegSetValueEx and RegQueryValueEx for four-byte and text values. The crash test forks a
 * writer, kills it with SIGKILL and checks that every value is of one generation or the one before
 * it. The damage tests build or corrupt a file and require RegistryOpen to refuse it by path
 * without changing a byte, including when a "-closed" marker left by an orderly close sits beside
 * it. The last tests change rows with raw SQLite in forked children and require the registry to
 * see those changes; RegistryClose is always called before a fork so no connection is shared.
 */
#include "platform/win32/registry/registry.h"
#include "tests/platform/win32/registry/fresh_store.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace win32;

namespace {

using RegistryDurabilityTest = FreshStoreTest;

// The result code is dropped; the tests find failures through later calls on the key.
HKEY Create(const std::string& path) {
    HKEY key = 0;
    RegCreateKey(HKEY_CLASSES_ROOT, path.c_str(), &key);
    return key;
}

LONG SetDword(HKEY key, const std::string& name, DWORD v) {
    BYTE b[4];
    // Stores the DWORD's bytes in host order.
    std::memcpy(b, &v, 4);
    return RegSetValueEx(key, name.c_str(), 0, REG_DWORD, b, 4);
}

// Returns 0 on any failure, so a missing value and a stored 0 look the same unless rc is passed.
DWORD GetDword(HKEY key, const std::string& name, LONG* rc = nullptr) {
    DWORD v = 0, size = 4, type = 0;
    LONG r = RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    if (rc)
        *rc = r;
    return r == ERROR_SUCCESS ? v : 0;
}

// A first query with a null buffer learns the size, and a second one fills a string of exactly
// that size; "<missing>" marks an absent value.
std::string GetText(HKEY key, const std::string& name) {
    DWORD size = 0, type = 0;
    if (RegQueryValueEx(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return "<missing>";
    std::string text(size, '\0');
    RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
    return text;
}

// Stores text.size() bytes with no terminating zero; the tests compare GetText's result directly
// with what was stored here.
LONG SetText(HKEY key, const std::string& name, const std::string& text) {
    return RegSetValueEx(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                         static_cast<DWORD>(text.size()));
}

// A large text whose every byte depends on its generation, so that a torn
// write would show.
std::string Pattern(DWORD generation) {
    // 48 KiB, large enough to take many pages.
    std::string text(48 * 1024, '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + (generation * 7 + i) % 26);
    // The decimal prefix lets PatternGeneration rebuild the whole text and compare it.
    return std::to_string(generation) + ":" + text;
}

// Returns all ones when there is no colon (as with "<missing>") or the text differs from a freshly
// built pattern. That value is larger than any real generation, so it breaks the ordering checks
// of the crash test.
DWORD PatternGeneration(const std::string& text) {
    auto colon = text.find(':');
    if (colon == std::string::npos)
        return ~DWORD{0};
    DWORD g = static_cast<DWORD>(std::stoul(text.substr(0, colon)));
    return Pattern(g) == text ? g : ~DWORD{0};
}

constexpr int ValueCount = 10;

// The writing child: completes generation after generation of V0..V9 and
// the pattern, reporting each finished generation through the pipe.
[[noreturn]] void WriterChild(int reportFd) {
    // Opens the key from scratch, since the child inherited no open connection.
    HKEY key = Create("Crash");
    // Resumes at the stored V0, or at 1 on an empty store, and rewrites that generation first, so
    // generations keep rising over the rounds.
    DWORD g = std::max<DWORD>(GetDword(key, "V0"), 1);
    for (;; ++g) {
        for (int i = 0; i < ValueCount; ++i)
            if (SetDword(key, "V" + std::to_string(i), g) != ERROR_SUCCESS)
                _exit(3);
        if (SetText(key, "Pattern", Pattern(g)) != ERROR_SUCCESS)
            _exit(3);
        // One byte per finished generation; the parent counts these to choose when to kill.
        char done = 1;
        if (write(reportFd, &done, 1) != 1)
            _exit(4);
    }
}

// Opens without the create flag, so a missing file yields "cannot open". sqlite3_finalize and
// sqlite3_close accept null, so each failure path falls through to return the message.
std::string IntegrityCheck(const std::string& file) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return result;
}

TEST_F(RegistryDurabilityTest, WriterKilledAtAnyPointLeavesEveryValueOldOrNew) {
    // V0 of the previous round, which is where the next child starts.
    DWORD lastLow = 0;
    // Kill after a different number of finished generations each time, so the
    // kill lands at different places of a generation.
    for (int reports : {1, 3, 7, 2, 12, 5}) {
        RegistryClose();  // no connection is shared with the child
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // The child never returns from WriterChild.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            WriterChild(fds[1]);
        }
        // With the write end closed here, read returns 0 once the child is gone, which fails the
        // assert below.
        close(fds[1]);
        HKEY probe = 0;
        DWORD start = 0;
        for (int got = 0; got < reports;) {
            char c;
            ssize_t n = read(fds[0], &c, 1);
            ASSERT_EQ(n, 1) << "the writer stopped early";
            ++got;
        }
        // SIGKILL gives the child no chance to finish or close anything.
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        close(fds[0]);
        // Confirms the child died of the signal, not by _exit 3 or 4.
        ASSERT_TRUE(WIFSIGNALED(status));

        // Checked with raw SQLite before the registry opens the file again.
        ASSERT_EQ(IntegrityCheck(file), "ok");
        std::string error;
        ASSERT_EQ(RegistryOpen(&error), ERROR_SUCCESS) << error;
        probe = Create("Crash");
        // Generations are written in order V0..V9, Pattern: so the sequence is
        // some generation g up to a point and g - 1 after it.
        std::vector<DWORD> seen;
        for (int i = 0; i < ValueCount; ++i)
            seen.push_back(GetDword(probe, "V" + std::to_string(i)));
        seen.push_back(PatternGeneration(GetText(probe, "Pattern")));
        // Example: a kill after V0..V3 of generation 5 leaves 5,5,5,5,4,...,4 and pattern 4. Each
        // entry may not exceed the one before it, and none may be more than one below V0.
        for (std::size_t i = 1; i < seen.size(); ++i) {
            EXPECT_LE(seen[i], seen[i - 1]) << "value " << i;
            EXPECT_GE(seen[i] + 1, seen[0]) << "value " << i;
        }
        // Every generation the child reported as done is stored.
        start = std::max<DWORD>(lastLow, 1);
        EXPECT_GE(seen.back(), start + reports - 1);
        lastLow = seen[0];
        RegCloseKey(probe);
    }
}

TEST_F(RegistryDurabilityTest, FourThreadsWritingTheirOwnKeysLoseNothing) {
    // Each thread writes 300 values to its own key and reads each one back at once; mismatches are
    // counted per thread, so no counter is shared.
    constexpr int Threads = 4, Writes = 300;
    std::vector<std::thread> threads;
    std::vector<int> mismatches(Threads, 0);
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([t, &mismatches] {
            HKEY key = Create("Threads\\T" + std::to_string(t));
            for (int i = 0; i < Writes; ++i) {
                std::string name = "Value" + std::to_string(i);
                SetDword(key, name, static_cast<DWORD>(t * 100000 + i));
                SetText(key, "Last", name);
                if (GetDword(key, name) != static_cast<DWORD>(t * 100000 + i) ||
                    GetText(key, "Last") != name)
                    ++mismatches[t];
            }
            RegCloseKey(key);
        });
    }
    for (auto& th : threads)
        th.join();
    // The checks below run on the store opened again from the file, not on what the threads'
    // connection still held.
    RegistryClose();
    for (int t = 0; t < Threads; ++t) {
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
        HKEY key = Create("Threads\\T" + std::to_string(t));
        DWORD values = 0;
        RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                        nullptr, nullptr, nullptr);
        // 300 ValueN entries plus the single "Last".
        EXPECT_EQ(values, DWORD{Writes + 1});
        for (int i = 0; i < Writes; ++i) {
            LONG rc;
            EXPECT_EQ(GetDword(key, "Value" + std::to_string(i), &rc),
                      static_cast<DWORD>(t * 100000 + i));
            EXPECT_EQ(rc, ERROR_SUCCESS);
        }
        RegCloseKey(key);
    }
}

TEST_F(RegistryDurabilityTest, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int Writes = 300;
    auto writeAll = [](const std::string& path) {
        HKEY key = Create(path);
        int failures = 0;
        for (int i = 0; i < Writes; ++i)
            failures += SetDword(key, "N" + std::to_string(i), i) != ERROR_SUCCESS;
        RegCloseKey(key);
        return failures;
    };
    // Closed before the fork so that parent and child each open their own connection to the same
    // file and write at the same time.
    RegistryClose();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        _exit(writeAll("Procs\\Child") == 0 ? 0 : 1);
    EXPECT_EQ(writeAll("Procs\\Parent"), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const char* path : {"Procs\\Child", "Procs\\Parent"}) {
        HKEY key = Create(path);
        // Samples every 37th value: 0, 37, ..., 296, nine in all.
        for (int i = 0; i < Writes; i += 37)
            EXPECT_EQ(GetDword(key, "N" + std::to_string(i)), static_cast<DWORD>(i)) << path;
        RegCloseKey(key);
    }
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes) {
    // Truncates, so the file becomes exactly these bytes.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A store with enough rows to span many pages.
std::string MakeStore(const std::string& path) {
    // 40 keys of 20 values of 100 bytes each, 80,000 bytes of text in all. The closes before and
    // after make the bytes read back the complete file.
    setenv("QUILLAN_REGISTRY", path.c_str(), 1);
    RegistryClose();
    for (int k = 0; k < 40; ++k) {
        HKEY key = Create("Jobs\\" + std::to_string(k));
        for (int v = 0; v < 20; ++v)
            SetText(key, "Value" + std::to_string(v), std::string(100, static_cast<char>('a' + v)));
        RegCloseKey(key);
    }
    RegistryClose();
    return ReadAll(path);
}

std::string FirstColumn(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    std::string result;
    // Read-only; an empty string stands for any failure.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return result;
}

// A store whose key index misses the last key added: every page is sound,
// only the index page is from before that key came.
void MakeStoreWithStaleIndex(const std::string& path) {
    // The store first holds only Jobs\A.
    setenv("QUILLAN_REGISTRY", path.c_str(), 1);
    RegistryClose();
    RegCloseKey(Create("Jobs\\A"));
    RegistryClose();
    // Page size and the root page of the keys table's unique index give that page's offset in the
    // file.
    const std::size_t page = std::stoul(FirstColumn(path, "PRAGMA page_size"));
    const std::size_t root = std::stoul(
        FirstColumn(path, "SELECT rootpage FROM sqlite_master WHERE name='sqlite_autoindex_keys_1'"));
    const std::string before = ReadAll(path);
    // Adding Jobs\B updates the index page.
    RegCloseKey(Create("Jobs\\B"));
    RegistryClose();
    std::string after = ReadAll(path);
    // Pages are numbered from 1: with 4096-byte pages and root 3, bytes 8192..12287 are replaced
    // with their state before B was added.
    after.replace((root - 1) * page, page, before, (root - 1) * page, page);
    WriteAll(path, after);
    // quick_check does not compare index entries with table rows, so the file still passes it.
    ASSERT_EQ(FirstColumn(path, "PRAGMA quick_check"), "ok");
}

struct DamageCase {
    const char* name;
    std::function<void(const std::string& path)> damage;
};

TEST_F(RegistryDurabilityTest, DamagedOrUnreadableStoreIsReportedByNameAndLeftAlone) {
    const std::vector<DamageCase> cases = {
        {"text instead of a store", [](const std::string& p) { WriteAll(p, "just some text\n"); }},
        {"pages overwritten",
         [](const std::string& p) {
             std::string bytes = MakeStore(p);
             // The first 4096 bytes, which hold the header, are spared; 200 bytes are overwritten
             // at every later 4096-byte boundary.
             for (std::size_t i = 4096; i < bytes.size(); i += 4096)
                 std::memset(bytes.data() + i, 0xA5, 200);
             WriteAll(p, bytes);
         }},
        {"cut short",
         [](const std::string& p) {
             std::string bytes = MakeStore(p);
             WriteAll(p, bytes.substr(0, bytes.size() / 3));
         }},
        {"another program's database",
         [](const std::string& p) {
             // A sound SQLite file whose tables are not the registry's.
             sqlite3* db = nullptr;
             sqlite3_open(p.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES('mine');",
                          nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
        // Refused only at the statements: the journal switch must not come first.
        {"tables of another layout",
         [](const std::string& p) {
             sqlite3* db = nullptr;
             sqlite3_open(p.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE keys(x); CREATE TABLE reg_values(y);", nullptr,
                          nullptr, nullptr);
             sqlite3_close(db);
         }},
        {"an index that lacks rows", [](const std::string& p) { MakeStoreWithStaleIndex(p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = testenv::TempPath("damaged.db");
        c.damage(path);
        // The damage functions may have used the registry on this path, so it is closed before the
        // path is named again.
        RegistryClose();
        setenv("QUILLAN_REGISTRY", path.c_str(), 1);
        // The bytes and modification time are kept to prove that refusing the file writes nothing
        // to it.
        const std::string before = ReadAll(path);
        const auto mtime = std::filesystem::last_write_time(path);

        std::string error;
        EXPECT_NE(RegistryOpen(&error), ERROR_SUCCESS);
        EXPECT_NE(error.find(path), std::string::npos) << error;
        // Every later call fails too, and nothing is written.
        HKEY key = 0;
        // Neither a key nor a value can be made while the store is refused, and the last error
        // keeps the message of the failed open.
        EXPECT_NE(RegCreateKey(HKEY_CLASSES_ROOT, "Software", &key), ERROR_SUCCESS);
        EXPECT_NE(SetDword(HKEY_CLASSES_ROOT, "x", 1), ERROR_SUCCESS);
        EXPECT_EQ(RegistryLastError(), error);
        RegistryClose();
        EXPECT_EQ(ReadAll(path), before);
        EXPECT_EQ(std::filesystem::last_write_time(path), mtime);
    }
}

TEST_F(RegistryDurabilityTest, DamagedIndexIsRefusedWithTheRepairCommand) {
    std::string path = testenv::TempPath("stale-index.db");
    MakeStoreWithStaleIndex(path);
    RegistryClose();
    setenv("QUILLAN_REGISTRY", path.c_str(), 1);
    std::string error;
    // The stale index is refused with its own code, and the message names the index and the exact
    // repair command with the path.
    EXPECT_EQ(RegistryOpen(&error), ERROR_REGISTRY_CORRUPT);
    EXPECT_NE(error.find("sqlite_autoindex_keys_1"), std::string::npos) << error;
    EXPECT_NE(error.find("To repair it: sqlite3 " + path + " \"REINDEX\""), std::string::npos)
        << error;
    RegistryClose();

    // The command given does repair it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Runs the suggested REINDEX; afterwards the store opens and Jobs\B, the key the old index
    // lacked, is found.
    ASSERT_EQ(sqlite3_exec(db, "REINDEX", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(RegistryOpen(&error), ERROR_SUCCESS) << error;
    HKEY key = 0;
    EXPECT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "Jobs\\B", &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

// The full check is left out only for a store whose bytes are those its last
// orderly close left; damage made after that close is found all the same.
TEST_F(RegistryDurabilityTest, StoreDamagedAfterAnOrderlyCloseIsStillRefused) {
    // Both cases are damaged only after orderly closes left the marker beside the file.
    const std::vector<DamageCase> cases = {
        // Same size, every page sound: only the full check finds it.
        {"an index that lacks rows", [](const std::string& p) { MakeStoreWithStaleIndex(p); }},
        {"pages overwritten",
         [](const std::string& p) {
             std::string bytes = MakeStore(p);
             // One 200-byte region at offset 8192; the file size stays the same.
             std::memset(bytes.data() + 2 * 4096, 0xA5, 200);
             WriteAll(p, bytes);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = testenv::TempPath("closed-then-damaged.db");
        // The same temporary path may still hold an earlier case's file or marker, so both are
        // removed first.
        std::filesystem::remove(path);
        std::filesystem::remove(path + "-closed");
        c.damage(path);
        RegistryClose();
        // The orderly closes before the damage left their marker.
        ASSERT_TRUE(std::filesystem::exists(path + "-closed"));
        setenv("QUILLAN_REGISTRY", path.c_str(), 1);
        const std::string before = ReadAll(path);
        std::string error;
        EXPECT_EQ(RegistryOpen(&error), ERROR_REGISTRY_CORRUPT);
        EXPECT_NE(error.find(path), std::string::npos) << error;
        RegistryClose();
        // A refused open leaves the file unchanged here too.
        EXPECT_EQ(ReadAll(path), before);
        // A refused store is never marked as closed in order: the next start
        // checks it again.
        EXPECT_EQ(RegistryOpen(&error), ERROR_REGISTRY_CORRUPT);
        RegistryClose();
    }
}

// The marker is only read and compared: one that is not a file, or is
// anything but what the store's close wrote, leaves the store checked and
// opened as usual.
TEST_F(RegistryDurabilityTest, StrangeOrderlyCloseMarkerLeavesTheStoreChecked) {
    // Each entry turns the marker left by MakeStore's closes into something else.
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> markers = {
        {"a folder",
         [](const std::string& m) {
             std::filesystem::remove(m);
             std::filesystem::create_directory(m);
         }},
        {"a large file", [](const std::string& m) { WriteAll(m, std::string(1 << 20, '7')); }},
        {"empty", [](const std::string& m) { WriteAll(m, ""); }},
        {"a link to the store's own marker text",
         [](const std::string& m) {
             // Copies the marker text to a real file and puts a symbolic link in the marker's
             // place, so the text matches but the marker is not a plain file.
             WriteAll(m + ".real", ReadAll(m));
             std::filesystem::remove(m);
             std::filesystem::create_symlink(m + ".real", m);
         }},
    };
    for (const auto& [name, make] : markers) {
        SCOPED_TRACE(name);
        const std::string path = testenv::TempPath("marked.db");
        std::filesystem::remove(path);
        // remove_all because the folder case leaves a directory there.
        std::filesystem::remove_all(path + "-closed");
        std::filesystem::remove(path + "-closed.real");
        MakeStore(path);
        make(path + "-closed");
        setenv("QUILLAN_REGISTRY", path.c_str(), 1);
        std::string error;
        ASSERT_EQ(RegistryOpen(&error), ERROR_SUCCESS) << error;
        HKEY key = 0;
        // Jobs\39 is the last key MakeStore made, so the whole store is readable.
        EXPECT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "Jobs\\39", &key), ERROR_SUCCESS);
        RegCloseKey(key);
        RegistryClose();
    }
}

TEST_F(RegistryDurabilityTest, StoreThatCannotBeOpenedIsReportedByName) {
    // A folder where the file should be: cannot be read as a file, whoever runs.
    std::string path = testenv::TempPath("folder.db");
    // A directory in the store's place.
    std::filesystem::create_directory(path);
    setenv("QUILLAN_REGISTRY", path.c_str(), 1);
    std::string error;
    EXPECT_EQ(RegistryOpen(&error), ERROR_CANTOPEN);
    EXPECT_NE(error.find(path), std::string::npos) << error;
    // The folder stays empty: opening makes no journal or marker inside it.
    EXPECT_TRUE(std::filesystem::is_empty(path));
}

}  // namespace

namespace {

// Keys made one after the other are read ahead together; a value of a key
// read ahead is what the store holds now, whoever changed it since.
TEST_F(RegistryDurabilityTest, KeysReadAheadShowEveryChangeMadeSince) {
    // Eight keys, each holding N = k and T = "text k".
    std::vector<HKEY> keys;
    for (int k = 0; k < 8; ++k) {
        keys.push_back(Create("Ahead\\" + std::to_string(k)));
        ASSERT_EQ(SetDword(keys.back(), "N", DWORD(k)), ERROR_SUCCESS);
        ASSERT_EQ(SetText(keys.back(), "T", "text " + std::to_string(k)), ERROR_SUCCESS);
    }
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"this process sets a value", [&] { SetDword(keys[4], "N", 40); }},
        {"this process adds a value", [&] { SetDword(keys[5], "New", 5); }},
        {"this process deletes a value", [&] { RegDeleteValue(keys[6], "T"); }},
        {"another process sets a value",
         [&] {
             pid_t pid = fork();
             if (pid == 0) {
                 // A separate raw connection; the busy timeout lets it wait up to 5 seconds for
                 // any lock the parent holds.
                 sqlite3* db = nullptr;
                 sqlite3_open(file.c_str(), &db);
                 sqlite3_busy_timeout(db, 5000);
                 const int rc = sqlite3_exec(
                     db, "UPDATE reg_values SET data = x'49000000' WHERE name = 'N' AND key_id = "
                         "(SELECT id FROM keys WHERE name = '7')",
                     nullptr, nullptr, nullptr);
                 _exit(rc == SQLITE_OK && sqlite3_changes(db) == 1 ? 0 : 1);
             }
             int status = 1;
             waitpid(pid, &status, 0);
             ASSERT_EQ(WEXITSTATUS(status), 0);
         }},
    };
    // Keys 0 to 2 are read before each change, so keys 3 to 7 may already have been read ahead
    // when the change lands.
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // Read in key order, as a start does: the later keys are read ahead.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(GetDword(keys[std::size_t(k)], "N"), DWORD(k));
        change();
    }
    EXPECT_EQ(GetDword(keys[4], "N"), 40u);
    EXPECT_EQ(GetDword(keys[5], "New"), 5u);
    EXPECT_EQ(GetText(keys[6], "T"), "<missing>");
    // Adding New to key 5 leaves its T alone.
    EXPECT_EQ(GetText(keys[5], "T"), "text 5");
    // The later check reads the outside write's four bytes as 0x49.
    EXPECT_EQ(GetDword(keys[7], "N"), 0x49u);
    for (HKEY key : keys)
        RegCloseKey(key);
}

// The child's UPDATE matches every value named N; exactly one row must change, the only N in this
// fresh store.
TEST_F(RegistryDurabilityTest, ReaderSeesAnotherProcesssWriteOnceItIsDone) {
    HKEY key = Create("Shared");
    ASSERT_EQ(SetDword(key, "N", 1), ERROR_SUCCESS);
    for (DWORD next = 2; next < 6; ++next) {
        EXPECT_EQ(GetDword(key, "N"), next - 1);  // a read in progress in this process
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Another program writing the file (a connection must not cross a fork).
            sqlite3* db = nullptr;
            sqlite3_open(file.c_str(), &db);
            sqlite3_busy_timeout(db, 5000);
            // For next = 2 the data is x'02000000', the four bytes the later check reads as 2.
            std::string sql = "UPDATE reg_values SET data = x'0" + std::to_string(next) +
                              "000000' WHERE name = 'N'";
            int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
            _exit(rc == SQLITE_OK && sqlite3_changes(db) == 1 ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_EQ(WEXITSTATUS(status), 0);
        // The write is done once waitpid returns, and the next read must see it.
        EXPECT_EQ(GetDword(key, "N"), next);
    }
    RegCloseKey(key);
}

TEST_F(RegistryDurabilityTest, KeyOfAnUndoneTransactionIsNotFoundAfterIt) {
    // The key is visible inside the transaction, and RegEndTransaction(false) undoes it.
    ASSERT_EQ(RegBeginTransaction(), ERROR_SUCCESS);
    HKEY key = Create("Undone\\Key");
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "Undone\\Key", &key), ERROR_SUCCESS);
    RegCloseKey(key);
    RegEndTransaction(false);
    // Its rows may be reused by the next keys made.
    HKEY other = Create("Made\\Later");
    RegCloseKey(other);
    // After the rollback and a new key made, the undone path is not found.
    EXPECT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "Undone\\Key", &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryDurabilityTest, KeyReplacedByAnotherProcessIsFoundAnew) {
    HKEY leaf = Create("Tree\\Branch\\Leaf");
    ASSERT_EQ(SetDword(leaf, "N", 1), ERROR_SUCCESS);
    RegCloseKey(leaf);
    // Found once by its path, as a program finds its keys again and again.
    ASSERT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "Tree\\Branch\\Leaf", &leaf), ERROR_SUCCESS);
    // N = 1 before the outside change.
    EXPECT_EQ(GetDword(leaf, "N"), 1u);
    RegCloseKey(leaf);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Another program replaces the branch: the same names, new rows.
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_busy_timeout(db, 5000);
        // Deletes Branch and Leaf and makes new rows with the same names; max(id) picks the newly
        // inserted Branch and Leaf. The new Leaf's N holds the four bytes the later check reads as
        // 7.
        const char* sql =
            "BEGIN IMMEDIATE;"
            "CREATE TEMP TABLE gone AS SELECT b.id AS branch, l.id AS leaf FROM keys b"
            " JOIN keys l ON l.parent = b.id WHERE b.name = 'Branch';"
            "DELETE FROM reg_values WHERE key_id IN (SELECT leaf FROM gone);"
            "DELETE FROM keys WHERE id IN (SELECT leaf FROM gone) OR id IN (SELECT branch FROM "
            "gone);"
            "INSERT INTO keys(parent, name) SELECT id, 'Other' FROM keys WHERE name = 'Tree';"
            "INSERT INTO keys(parent, name) SELECT id, 'Branch' FROM keys WHERE name = 'Tree';"
            "INSERT INTO keys(parent, name) SELECT max(id), 'Leaf' FROM keys WHERE name = 'Branch';"
            "INSERT INTO reg_values SELECT max(id), 'N', 4, x'07000000' FROM keys"
            " WHERE name = 'Leaf';"
            "COMMIT;";
        int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        _exit(rc == SQLITE_OK ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    HKEY again = 0;
    // Opening by path again must find the new rows, not the deleted ones found earlier.
    ASSERT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "Tree\\Branch\\Leaf", &again), ERROR_SUCCESS);
    EXPECT_EQ(GetDword(again, "N"), 7u);
    RegCloseKey(again);
}

}  // namespace
