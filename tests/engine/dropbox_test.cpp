/*
 * Tests DropBoxQueue, a download queue kept as values of one registry key. The key holds a head
 * (Count, FirstNdx, MaxRetries), settings, and for each entry values named by its number in eight
 * hex digits and a field name. Append numbers a new entry after Count, looks for duplicates only
 * among live entries and sets DropBoxFirstUseNotice when the key was empty. Remove keeps only the
 * entry's status values and marks its Retries. Each test points QUILLAN_REGISTRY at a temporary
 * file, with RegistryClose called before the variable is set and again after the test.
 */
#include "engine/dropbox.h"

#include "platform/owl/regkey.h"
#include "platform/win32/registry/registry.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace win32;
namespace Q = DropBoxQueue;

namespace {

class DropBoxQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegistryClose();
        setenv("QUILLAN_REGISTRY", testenv::TempPath("registry.db").c_str(), 1);
        DropBoxFirstUseNotice = false;
    }
    void TearDown() override { RegistryClose(); }

    owl::TRegKey Key() { return owl::TRegKey(HKEY_CLASSES_ROOT, Q::KeyPath()); }

    // Every value of the key in enumeration order, as "name=type:bytes".
    std::vector<std::string> Layout() {
        owl::TRegKey key = Key();
        std::vector<std::string> out;
        for (DWORD i = 0;; ++i) {
            char name[256];
            DWORD nameSize = sizeof name, type = 0;
            BYTE data[1024];
            DWORD size = sizeof data;
            // Stops at the first index that fails. Each value must fit in 1024 bytes.
            if (RegEnumValue(key, i, name, &nameSize, nullptr, &type, data, &size) != ERROR_SUCCESS)
                break;
            std::string line = std::string(name) + "=" + std::to_string(type) + ":";
            // A DWORD is shown as its four bytes in stored order, so 1 reads "01000000". Strings
            // show their stored bytes, and REG_SZ is 1 and REG_DWORD is 4.
            if (type == REG_DWORD && size == 4) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", data[0], data[1], data[2],
                              data[3]);
                line += hex;
            } else {
                line += std::string(reinterpret_cast<char*>(data), size);
            }
            out.push_back(line);
        }
        return out;
    }
    void PutNumber(const std::string& name, DWORD value) {
        ASSERT_EQ(Key().SetValue(name, value), ERROR_SUCCESS);
    }
    // Expects the entry to be added and returns the number it was given.
    std::uint32_t Add(const std::string& host, const std::string& file, bool browser = true) {
        std::uint32_t n = 0;
        EXPECT_EQ(Q::Append({"ftp", host, file, "", browser}, &n), Q::AppendResult::Added);
        return n;
    }
};

TEST_F(DropBoxQueueTest, FirstAppendInitialisesTheKeyInItsLayout) {
    // The first entry on an empty key is number 1 and raises the first-use notice.
    EXPECT_EQ(Add("host", "/pub/file.ZIP"), 1u);
    EXPECT_TRUE(DropBoxFirstUseNotice);
    // Count was written twice: deleted and written again, so it moved last.
    std::vector<std::string> want = {
        "LastDir=1:C:\\",
        "FirstNdx=4:00000000",
        "MaxRetries=4:03000000",
        "Count=4:01000000",
        "00000001-Protocol=1:ftp",
        "00000001-HostName=1:host",
        "00000001-FileName=1:/pub/file.ZIP",
        "00000001-Local=1:",
        "00000001-Retries=4:00000000",
        "00000001-StatusStr=1:New Entry...",
        "00000001-Status=4:01000000",
    };
    EXPECT_EQ(Layout(), want);

    // A second append finds values: no new explanation.
    DropBoxFirstUseNotice = false;
    EXPECT_EQ(Add("host", "/pub/other.zip"), 2u);
    EXPECT_FALSE(DropBoxFirstUseNotice);
}

TEST_F(DropBoxQueueTest, WritersOtherThanTheBrowserLeaveOldStatusValues) {
    // The key already has values, so no defaults are written. A writer other than the browser
    // leaves the old StatusStr, and Status is never written, so it reads 0.
    PutNumber("Count", 0);
    PutNumber("FirstNdx", 0);
    ASSERT_EQ(Key().SetValue("00000001-StatusStr", std::string("Exceeded Maximum Retries...")),
              ERROR_SUCCESS);
    ASSERT_EQ(Q::Append({"ftp", "www.example.com", "pub/q.zip", "/tmp/q.zip", false}),
              Q::AppendResult::Added);
    DropBoxEntry e = *Q::ReadEntry(1);
    EXPECT_EQ(e.Local, "/tmp/q.zip");
    EXPECT_EQ(e.FileName, "pub/q.zip");
    EXPECT_EQ(e.StatusStr, "Exceeded Maximum Retries...");
    EXPECT_EQ(e.Status, 0u);
}

TEST_F(DropBoxQueueTest, CaughtUpQueueIsRenumberedFromOne) {
    // Count equal to FirstNdx means every entry has been consumed. The next append restarts at 1
    // with FirstNdx 0, and since the key had values, no notice is raised.
    PutNumber("Count", 7);
    PutNumber("FirstNdx", 7);
    PutNumber("MaxRetries", 3);
    EXPECT_EQ(Add("host", "/a.zip"), 1u);
    Q::Head head = Q::ReadHead();
    EXPECT_EQ(head.Count, 1u);
    EXPECT_EQ(head.FirstNdx, 0u);
    EXPECT_FALSE(DropBoxFirstUseNotice);
}

TEST_F(DropBoxQueueTest, DuplicatesAreSoughtInTheLiveWindowOnly) {
    for (int i = 1; i <= 5; ++i)
        Add("host", "/f" + std::to_string(i) + ".zip");
    // With FirstNdx 2 and entry 3 removed, only entries 4 and 5 are live.
    PutNumber("FirstNdx", 2);
    ASSERT_TRUE(Q::Remove(3));

    struct Case {
        const char* host;
        const char* file;
        Q::AppendResult result;
    } cases[] = {
        {"host", "/f4.zip", Q::AppendResult::Duplicate},
        {"host", "/f5.zip", Q::AppendResult::Duplicate},
        {"host", "/f2.zip", Q::AppendResult::Added},  // before the window
        {"host", "/f3.zip", Q::AppendResult::Added},  // removed
        {"host", "/F4.zip", Q::AppendResult::Added},  // case counts
        {"other", "/f4.zip", Q::AppendResult::Added},
    };
    for (const Case& c : cases) {
        std::uint32_t before = Q::ReadHead().Count;
        // These appends use "http" while the stored entries use "ftp", yet f4 and f5 still count
        // as duplicates, so the protocol is not compared.
        EXPECT_EQ(Q::Append({"http", c.host, c.file, "", true}), c.result) << c.host << c.file;
        if (c.result == Q::AppendResult::Duplicate) {
            EXPECT_EQ(Q::ReadHead().Count, before) << c.file;
        }
    }
}

TEST_F(DropBoxQueueTest, ValueNamesAreEightHexDigits) {
    // 26 is 0x1A, padded to eight digits.
    EXPECT_EQ(Q::ValueName(26, "HostName"), "0000001A-HostName");
    EXPECT_EQ(Q::ValueName(10, "Protocol"), "0000000A-Protocol");
    EXPECT_EQ(Q::ValueName(0xFFFFFFFE, "Retries"), "FFFFFFFE-Retries");
}

TEST_F(DropBoxQueueTest, RemovedEntryKeepsOnlyRetriesAndStatus) {
    Add("host", "/a.zip");
    Add("host", "/b.zip");
    Add("host", "/c.zip");
    ASSERT_TRUE(Q::SetDestination(2, "/home/u/Downloads/b.zip"));
    // After removal, Retries becomes FFFFFFFF, the Removed marker. Count stays 3, and LastDir
    // keeps the destination's folder up to and including its last slash.
    ASSERT_TRUE(Q::Remove(2));
    std::vector<std::string> layout = Layout();
    std::vector<std::string> second;
    for (const std::string& line : layout)
        if (line.rfind("00000002-", 0) == 0)
            second.push_back(line);
    std::vector<std::string> want = {"00000002-StatusStr=1:New Entry...",
                                     "00000002-Status=4:01000000",
                                     "00000002-Retries=4:FFFFFFFF"};
    EXPECT_EQ(second, want);
    Q::Head head = Q::ReadHead();
    EXPECT_EQ(head.Count, 3u);
    EXPECT_EQ(head.FirstNdx, 0u);
    std::vector<DropBoxEntry> live = Q::LiveEntries();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0].Number, 1u);
    EXPECT_EQ(live[1].Number, 3u);
    EXPECT_EQ(Q::ReadSettings().LastDir, "/home/u/Downloads/");
}

TEST_F(DropBoxQueueTest, FailedTriesCountUpToTheLimit) {
    Add("host", "/a.zip");
    // Each failed try raises Retries and sets Status to 2. When the limit of 3 is reached,
    // StatusStr changes.
    EXPECT_EQ(Q::RecordFailedTry(1, 3), 1u);
    EXPECT_EQ(Q::ReadEntry(1)->StatusStr, "New Entry...");
    EXPECT_EQ(Q::ReadEntry(1)->Status, 2u);
    EXPECT_EQ(Q::RecordFailedTry(1, 3), 2u);
    EXPECT_EQ(Q::RecordFailedTry(1, 3), 3u);
    DropBoxEntry e = *Q::ReadEntry(1);
    EXPECT_EQ(e.StatusStr, "Exceeded Maximum Retries...");
    EXPECT_EQ(e.Retries, 3u);
    // The try shown is Retries + 1, here 4, and the empty local path leaves nothing after the
    // arrow.
    EXPECT_EQ(Q::FormatEntry(e), "ftp:host/a.zip -->  [Try #4]");
}

TEST_F(DropBoxQueueTest, ConcurrentAppendsNeverShareANumber) {
    // Six threads append 40 distinct files each, so 240 in all. Each thread also removes its
    // entries at i = 0, 7, ..., 35. Numbers must all differ and Count must reach 240.
    constexpr int Threads = 6, Each = 40;
    std::vector<std::vector<std::uint32_t>> numbers(Threads);
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t)
        writers.emplace_back([t, &numbers] {
            for (int i = 0; i < Each; ++i) {
                std::uint32_t n = 0;
                std::string file = "/t" + std::to_string(t) + "-" + std::to_string(i) + ".zip";
                if (Q::Append({"http", "host", file, "", true}, &n) == Q::AppendResult::Added)
                    numbers[t].push_back(n);
                if (i % 7 == 0 && n > 0)
                    Q::Remove(n);
            }
        });
    for (auto& w : writers)
        w.join();
    std::set<std::uint32_t> seen;
    for (auto& list : numbers)
        for (std::uint32_t n : list)
            EXPECT_TRUE(seen.insert(n).second) << n;
    EXPECT_EQ(seen.size(), std::size_t(Threads * Each));
    EXPECT_EQ(Q::ReadHead().Count, std::uint32_t(Threads * Each));
    // Every entry is whole: the values written by one append stay together.
    for (std::uint32_t n = 1; n <= Threads * Each; ++n) {
        DropBoxEntry e = *Q::ReadEntry(n);
        // Removed entries keep only their status values, so they are skipped.
        if (e.Retries == Q::Removed)
            continue;
        EXPECT_EQ(e.HostName, "host");
        EXPECT_FALSE(e.FileName.empty());
    }
}

TEST_F(DropBoxQueueTest, AnAppendThatCannotBeStoredHandsOverNothing) {
    RegistryClose();
    // A folder is no store: every write fails.
    setenv("QUILLAN_REGISTRY", testenv::TempDir().c_str(), 1);
    std::uint32_t n = 77;
    EXPECT_EQ(Q::Append({"ftp", "host", "/a.zip", "", true}, &n), Q::AppendResult::Failed);
    EXPECT_EQ(n, 77u);
    EXPECT_FALSE(DropBoxFirstUseNotice);
    EXPECT_FALSE(Q::Remove(1));
    EXPECT_FALSE(Q::RecordFailedTry(1, 3).has_value());
}

TEST_F(DropBoxQueueTest, TransactionEndedWithoutCommitUndoesEverything) {
    Add("host", "/a.zip");
    std::vector<std::string> before = Layout();
    // Inside the transaction, the count is changed, a value deleted and a subkey Sub created.
    // Ending without commit must undo all three.
    ASSERT_EQ(RegBeginTransaction(), ERROR_SUCCESS);
    {
        owl::TRegKey key = Key();
        key.SetValue("Count", DWORD(9));
        key.DeleteValue("00000001-HostName");
        owl::TRegKey sub(HKEY_CLASSES_ROOT, Q::KeyPath() + "\\Sub");
    }
    // Another thread's read waits for the end and then sees the old state.
    std::uint32_t seenCount = 0;
    std::thread reader([&] { seenCount = Q::ReadHead().Count; });
    EXPECT_EQ(RegEndTransaction(false), ERROR_SUCCESS);
    reader.join();
    EXPECT_EQ(seenCount, 1u);
    EXPECT_EQ(Layout(), before);
    HKEY sub = 0;
    EXPECT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, (Q::KeyPath() + "\\Sub").c_str(), &sub),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(DropBoxQueueTest, SettingsAreWrittenInTheirOrderAndReadAsDefaultsWhenMissing) {
    // On an empty key, MaxRetries reads as 3, the limit the first append writes.
    Q::Settings fresh = Q::ReadSettings();
    EXPECT_EQ(fresh.MaxRetries, 3u) << "the limit the first append writes";
    EXPECT_EQ(fresh.LastDir, "");
    EXPECT_FALSE(fresh.AutoRel);
    EXPECT_EQ(fresh.BetaFilename, "");
    PutNumber("Count", 4);
    EXPECT_EQ(Q::ReadHead().MaxRetries, 3u) << "a key with values but no limit";
    // MaxRetries 70000 is 0x00011170, which is stored little-endian as "70110100". The fields are
    // written in their declared order after the existing Count.
    ASSERT_TRUE(Q::WriteSettings({70000, "/srv/in/", true, "/srv/rel/", false, "\\"}));
    std::vector<std::string> want = {
        "Count=4:04000000",       "LastDir=1:/srv/in/",  "MaxRetries=4:70110100",
        "AutoRel=4:01000000",     "RelFilename=1:/srv/rel/", "AutoBeta=4:00000000",
        "BetaFilename=1:\\",
    };
    EXPECT_EQ(Layout(), want);
    Q::Settings s = Q::ReadSettings();
    EXPECT_EQ(s.MaxRetries, 70000u);
    EXPECT_TRUE(s.AutoRel);
    EXPECT_EQ(s.RelFilename, "/srv/rel/");
}

}  // namespace
