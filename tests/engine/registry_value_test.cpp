/*
 * Checks the registry-backed value wrappers: TRegVal for short and long numbers, TRegValString,
 * and TRegValBool for one bit of a long word, all bound to a key in a store file named by an
 * environment variable. A wrapper reads its stored value at first use and keeps changes in memory.
 * It writes them back at Flush or destruction, and writes nothing when the value ends as it was
 * read. The tests therefore inspect the raw stored type and bytes after wrappers go out of scope.
 * Other tests cover deletion, keys shared through a TRegValHome, readers on other threads, a store
 * that cannot be opened, the reentrant TValueLock and Preload.
 */
#include "engine/registry_value.h"

#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace win32;

namespace {

constexpr const char* Path = "Software\\Test\\Values";

class RegValTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Closing first makes the key opened below use the store at the path set here, not one
        // left open by an earlier test.
        RegistryClose();
        setenv("QUILLAN_REGISTRY", testenv::TempPath("registry.db").c_str(), 1);
        key = std::make_unique<owl::TRegKey>(HKEY_CLASSES_ROOT, Path);
    }
    void TearDown() override {
        // The key is released before the store is closed, so no open key outlives it.
        key.reset();
        RegistryClose();
    }

    // Writes raw bytes of any type past the wrappers, acting as another writer or supplying odd
    // stored data.
    void StoreBytes(const std::string& name, DWORD type, const std::vector<BYTE>& bytes) {
        ASSERT_EQ(key->SetValue(name, type, bytes.data(), static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
    }
    // Type and bytes as stored; type REG_NONE when missing.
    std::pair<DWORD, std::vector<BYTE>> Stored(const std::string& name) {
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
        if (key->QueryValue(name, &type, data) != ERROR_SUCCESS)
            return {REG_NONE, {}};
        return {type, data};
    }

    std::unique_ptr<owl::TRegKey> key;
};

// The little-endian bytes of a 32-bit value, the layout a REG_DWORD is stored in: Le(300) is
// {0x2C, 0x01, 0, 0}.
std::vector<BYTE> Le(DWORD v) {
    return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
}

TEST_F(RegValTest, ShortIsStoredSignExtendedAndReadAsItsLow16Bits) {
    {
        TRegVal<short> v(HKEY_CLASSES_ROOT, Path, "Minus", 0);
        // -1 is written as a 32-bit word with all bits set and reads back as -1 through its low 16
        // bits.
        v.Set(-1);
    }
    EXPECT_EQ(Stored("Minus"), std::make_pair(REG_DWORD, Le(0xFFFFFFFF)));
    EXPECT_EQ(TRegVal<short>(HKEY_CLASSES_ROOT, Path, "Minus", 5).Get(), -1);

    struct Case {
        DWORD stored;
        short read;
    };
    // Only the low 16 bits count when reading: 0x00018000 gives 0x8000, read as -32768, and
    // 0xFFFF7FFF gives 0x7FFF, read as 32767.
    for (auto c : {Case{0x00012345, 0x2345}, Case{0x00018000, -32768}, Case{0xFFFF7FFF, 32767},
                   Case{300, 300}}) {
        StoreBytes("Wide", REG_DWORD, Le(c.stored));
        EXPECT_EQ(TRegVal<short>(HKEY_CLASSES_ROOT, Path, "Wide", 0).Get(), c.read) << c.stored;
    }
}

TEST_F(RegValTest, LongKeepsAll32BitsWhateverTheWidthOfLong) {
    StoreBytes("Flags", REG_DWORD, Le(0x80000001));
    {
        TRegVal<long> v(HKEY_CLASSES_ROOT, Path, "Flags", 0);
        // Bit 31 makes the word negative as a 32-bit integer, and a 64-bit long must show that
        // negative number rather than 2147483649.
        EXPECT_EQ(v.Get(), static_cast<long>(static_cast<std::int32_t>(0x80000001)));
        v.Set(v.Get() | 2);
    }
    // Setting bit 1 over 0x80000001 must store 0x80000003, so the high bit survives the trip
    // through long.
    EXPECT_EQ(Stored("Flags").second, Le(0x80000003));
}

TEST_F(RegValTest, ShortOrForeignDataReadsItsFirstFourBytesZeroFilled) {
    struct Case {
        DWORD type;
        std::vector<BYTE> bytes;
        long read;
    };
    // The stored type is ignored and data shorter than four bytes is zero-filled: {0x34, 0x12}
    // reads 0x1234, and "abcde" yields its first four bytes as 0x64636261. An empty value reads 0,
    // not the default 77, because a value is stored.
    const Case cases[] = {
        {REG_BINARY, {0x34, 0x12}, 0x1234},
        {REG_BINARY, {0xFF}, 0xFF},
        {REG_BINARY, {}, 0},
        {REG_SZ, {'a', 'b', 'c', 'd', 'e'}, 0x64636261},
        {REG_DWORD, {1, 2, 3, 4, 5, 6}, 0x04030201},
    };
    for (const auto& c : cases) {
        StoreBytes("Odd", c.type, c.bytes);
        EXPECT_EQ(TRegVal<long>(HKEY_CLASSES_ROOT, Path, "Odd", 77).Get(), c.read);
    }
}

TEST_F(RegValTest, MissingValueIsWrittenWithItsDefaultOnlyWhenTheDefaultIsNotZero) {
    {
        // All five values are missing. At destruction only ConnTimeOut and Named, which were read
        // and have non-zero or non-empty defaults, are written; Unused was never read and writes
        // nothing despite its default of 9.
        TRegVal<long> timeout(HKEY_CLASSES_ROOT, Path, "ConnTimeOut", 300);
        TRegVal<long> zero(HKEY_CLASSES_ROOT, Path, "Zero", 0);
        TRegValString empty(HKEY_CLASSES_ROOT, Path, "Empty", "");
        TRegValString named(HKEY_CLASSES_ROOT, Path, "Named", "x.log");
        TRegVal<short> unused(HKEY_CLASSES_ROOT, Path, "Unused", 9);
        EXPECT_EQ(timeout.Get(), 300);
        EXPECT_EQ(zero.Get(), 0);
        EXPECT_EQ(empty.Get(), "");
        EXPECT_EQ(named.Get(), "x.log");
    }
    EXPECT_EQ(Stored("ConnTimeOut"), std::make_pair(REG_DWORD, Le(300)));
    EXPECT_EQ(Stored("Named").second, (std::vector<BYTE>{'x', '.', 'l', 'o', 'g'}));
    for (const char* name : {"Zero", "Empty", "Unused"})
        EXPECT_EQ(Stored(name).first, REG_NONE) << name;
}

TEST_F(RegValTest, ValueSetBackToWhatWasReadWritesNothing) {
    StoreBytes("Hour", REG_DWORD, Le(8));
    StoreBytes("Text", REG_SZ, {'o', 'l', 'd'});
    {
        TRegVal<short> hour(HKEY_CLASSES_ROOT, Path, "Hour", 0);
        TRegValString text(HKEY_CLASSES_ROOT, Path, "Text", "");
        // Changing a value and changing it back leaves each wrapper equal to what it read, so
        // destruction writes nothing and the values stored below by another writer stay.
        hour.Set(9);
        hour.Set(8);
        text.Set("new");
        text.Set("old");
        // Another writer changes the stored values meanwhile: they must stay.
        StoreBytes("Hour", REG_DWORD, Le(10));
        StoreBytes("Text", REG_SZ, {'o', 't', 'h', 'e', 'r'});
    }
    EXPECT_EQ(Stored("Hour").second, Le(10));
    EXPECT_EQ(Stored("Text").second, (std::vector<BYTE>{'o', 't', 'h', 'e', 'r'}));
}

TEST_F(RegValTest, StringIsStoredWithoutTerminatorAndReadUpToTheFirstZero) {
    {
        TRegValString s(HKEY_CLASSES_ROOT, Path, "Description", "");
        s.Set("abc");
        // Flush writes at once rather than waiting for destruction.
        s.Flush();
        EXPECT_EQ(Stored("Description"), std::make_pair(REG_SZ, std::vector<BYTE>{'a', 'b', 'c'}));
        // Case matters when comparing for write-back.
        s.Set("ABC");
    }
    EXPECT_EQ(Stored("Description").second, (std::vector<BYTE>{'A', 'B', 'C'}));
    StoreBytes("Zeroed", REG_SZ, {'h', 'i', 0, 'x'});
    // Reading stops at the first zero byte, so "hi" is returned and "x" is cut off; the two-byte
    // UTF-8 value comes back byte for byte.
    EXPECT_EQ(TRegValString(HKEY_CLASSES_ROOT, Path, "Zeroed", "d").Get(), "hi");
    StoreBytes("Unicode", REG_SZ, {0xC3, 0xA4});
    EXPECT_EQ(TRegValString(HKEY_CLASSES_ROOT, Path, "Unicode", "").Get(), "\xC3\xA4");
}

TEST_F(RegValTest, BitsOfOneWordKeepTheOtherBitsAsRead) {
    StoreBytes("Word", REG_DWORD, Le(0x5A5));  // bits 0, 2, 5, 7, 8, 10
    {
        TRegVal<long> word(HKEY_CLASSES_ROOT, Path, "Word", 0);
        // A bit wrapper is bound to a word wrapper by bit index; when reading, it takes the bit
        // from the word, not from its own default.
        TRegValBool bit1(word, 1, false);
        TRegValBool bit5(word, 5, false);
        TRegValBool bit7(word, 7, false);  // never used
        EXPECT_FALSE(bit1.Get());
        EXPECT_TRUE(bit5.Get());
        bit1.Set(true);
        bit5.Set(false);
    }
    // 0x5A5 with bit 1 set and bit 5 cleared is 0x587; every other bit, including bit 7 whose
    // wrapper was never used, keeps its read state.
    EXPECT_EQ(Stored("Word").second, Le((0x5A5 | 0x2) & ~0x20));
}

TEST_F(RegValTest, BitReadsItsWordsValueNotItsOwnDefault) {
    {
        TRegVal<long> word(HKEY_CLASSES_ROOT, Path, "Missing", 0);
        // The bit reads from the word's default 0, not from its own default of true.
        TRegValBool bit(word, 3, true);
        EXPECT_FALSE(bit.Get());
        // The default 1 << 4 = 16 has bit 4 set, so that bit reads true.
        TRegVal<long> other(HKEY_CLASSES_ROOT, Path, "Other", 1 << 4);
        TRegValBool set(other, 4, false);
        EXPECT_TRUE(set.Get());
    }
    // The unchanged bit of a word that has no stored value writes nothing;
    // the other word had a non-zero default and is written.
    EXPECT_EQ(Stored("Missing").first, REG_NONE);
    EXPECT_EQ(Stored("Other").second, Le(1 << 4));
}

TEST_F(RegValTest, BitThirtyOneOfAWord) {
    {
        TRegVal<long> word(HKEY_CLASSES_ROOT, Path, "High", 0);
        TRegValBool bit(word, 31, false);
        // Bit 31 is the word's top bit, so the store must hold 0x80000000 and read it back as set.
        bit.Set(true);
    }
    EXPECT_EQ(Stored("High").second, Le(0x80000000));
    TRegVal<long> word(HKEY_CLASSES_ROOT, Path, "High", 0);
    EXPECT_TRUE(TRegValBool(word, 31, false).Get());
}

TEST_F(RegValTest, DeletedValueIsRemovedAndNeverWrittenBack) {
    StoreBytes("Period", REG_DWORD, Le(4));
    StoreBytes("Flags", REG_DWORD, Le(7));
    StoreBytes("Name", REG_SZ, {'j'});
    {
        TRegVal<short> period(HKEY_CLASSES_ROOT, Path, "Period", 1);
        TRegVal<long> flags(HKEY_CLASSES_ROOT, Path, "Flags", 0);
        TRegValBool bit(flags, 0, false);
        TRegValString name(HKEY_CLASSES_ROOT, Path, "Name", "");
        period.Set(5);
        bit.Set(false);
        name.Set("changed");
        // Deleting removes the stored value and drops pending changes, so the Sets above are not
        // written at destruction. Deleting through a bit removes its whole word, Flags.
        period.DeleteFromRegistry();
        bit.DeleteFromRegistry();
        name.DeleteFromRegistry();
    }
    for (const char* n : {"Period", "Flags", "Name"})
        EXPECT_EQ(Stored(n).first, REG_NONE) << n;
}

TEST_F(RegValTest, BoundBelowAnOpenKey) {
    owl::TRegKey jobs(HKEY_CLASSES_ROOT, "Software\\Test\\Jobs");
    {
        // A value can sit below an open key under a subkey name; reading it back through a
        // lower-case path shows that key names match without regard to case.
        TRegVal<short> v(jobs, "1A2B", "Hour", 0);
        v.Set(12);
    }
    owl::TRegKey job(HKEY_CLASSES_ROOT, "software\\test\\jobs\\1a2b");
    EXPECT_EQ(static_cast<DWORD>(owl::TRegValue(job, "Hour")), 12u);
}

// Three threads read while this one writes and flushes.
void ExpectWholeValuesAcrossThreads(TRegValString& text, TRegVal<long>& word, TRegValBool& bit) {
    // Readers accept only whole values: the text is one of the two strings, or empty before the
    // first write, and the word is 0 or 4, with bit 2 clear or set.
    const std::string a(200, 'a'), b(3, 'b');
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                std::string seen = text.Get();
                if (seen != a && seen != b && !seen.empty())
                    ++bad;
                long w = word.Get();
                if (w != 0 && w != 4)
                    ++bad;
                (void)bit.Get();
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        text.Set(i % 2 ? a : b);
        bit.Set(i % 2);
        // Flushing every hundredth round makes readers race writes to the store, not only changes
        // in memory.
        if (i % 100 == 0) {
            text.Flush();
            bit.Flush();
        }
    }
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(bad, 0);
}

TEST_F(RegValTest, ReadersOnOtherThreadsSeeWholeValues) {
    TRegValString text(HKEY_CLASSES_ROOT, Path, "Shared", "");
    TRegVal<long> word(HKEY_CLASSES_ROOT, Path, "SharedWord", 0);
    TRegValBool bit(word, 2, false);
    ExpectWholeValuesAcrossThreads(text, word, bit);
}

// Values bound to one home (as a job's are) share its key and lock.
TEST_F(RegValTest, ValuesOfOneHomeShareItsKeyAndLock) {
    // A home holds one key and one lock, which the values bound to it share.
    TRegValHome home(HKEY_CLASSES_ROOT, Path);
    {
        TRegValString text(home, "Shared", "");
        TRegVal<long> word(home, "SharedWord", 0);
        TRegValBool bit(word, 2, false);
        EXPECT_EQ(&text.GetKey(), &home.Key);
        EXPECT_EQ(&word.GetKey(), &home.Key);
        ExpectWholeValuesAcrossThreads(text, word, bit);
        // Another thread waits for the home while this one holds it.
        std::atomic<bool> read{false};
        std::thread reader;
        {
            // text.Set still goes through while this thread holds the home lock, so the lock can
            // be taken again by its holder. The reader started here must wait until the lock is
            // released.
            std::lock_guard held(home.Lock);
            text.Set("held");
            reader = std::thread([&] {
                EXPECT_EQ(text.Get(), "held");
                read = true;
            });
            std::this_thread::yield();
            // The reader cannot get past text.Get while the home lock is held, so read must still
            // be false.
            EXPECT_FALSE(read);
        }
        reader.join();
        EXPECT_TRUE(read);
        // -1 through a long word is stored as four 0xFF bytes.
        word.Set(-1);
    }
    EXPECT_EQ(Stored("Shared").second, std::vector<BYTE>({'h', 'e', 'l', 'd'}));
    EXPECT_EQ(Stored("SharedWord").second, std::vector<BYTE>(4, 0xFF));
}

}  // namespace

namespace {

TEST(RegValWithoutStoreTest, ValuesLiveInMemoryWhenTheStoreCannotBeOpened) {
    RegistryClose();
    std::string folder = testenv::TempPath("not-a-file");
    // A directory sits where the store file should be, so the store cannot be opened.
    std::filesystem::create_directory(folder);
    setenv("QUILLAN_REGISTRY", folder.c_str(), 1);
    {
        TRegVal<long> timeout(HKEY_CLASSES_ROOT, Path, "ConnTimeOut", 300);
        TRegValString name(HKEY_CLASSES_ROOT, Path, "LogFilename", "");
        TRegValBool bit(timeout, 0, false);
        EXPECT_EQ(timeout.Get(), 300);
        timeout.Set(60);
        name.Set("x.log");
        bit.Set(true);
        bit.Flush();  // applies the bit to its word, whose write fails unseen
        // The bit's Flush applies bit 0 to the word in memory: 60 with bit 0 set is 61.
        EXPECT_EQ(timeout.Get(), 61);
        EXPECT_EQ(name.Get(), "x.log");
    }
    // No store file was created in the directory.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    RegistryClose();
}

// Each value's own lock: taken again by the thread that holds it, and
// excluding every other thread meanwhile.
TEST(ValueLockTest, ReentersForItsHolderAndExcludesOthers) {
    // Four threads take the lock twice per round. Inside counts the current holders, so any count
    // other than 1 after the outer guard means two threads held the lock at once. A lock that did
    // not re-enter would hang at the inner guard.
    TValueLock lock;
    constexpr int Threads = 4, Rounds = 20000;
    long counter = 0;
    int inside = 0, overlaps = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < Rounds; ++i) {
                std::lock_guard outer(lock);
                if (++inside != 1)
                    ++overlaps;
                {
                    std::lock_guard inner(lock);
                    ++counter;
                }
                --inside;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, long(Threads) * Rounds);
    EXPECT_EQ(overlaps, 0);
    // Free again: another thread takes it at once.
    std::thread([&] { std::lock_guard again(lock); }).join();
}

}  // namespace

namespace {

// A value read ahead (Preload) and found missing behaves as one never read:
// nothing is written for it unless it is used, and once used its default is
// written at the next flush, as for any missing value; one found stored keeps
// what was stored.
TEST_F(RegValTest, ValueReadAheadBehavesAsOneReadAtItsFirstUse) {
    struct Case {
        const char* Name;
        bool Stored;
        bool Used;
        std::pair<DWORD, std::vector<BYTE>> After;
    };
    // Each case deletes Timeout, may store 7, then reads ahead twice, so a second Preload must
    // change nothing.
    const std::vector<Case> cases = {
        {"missing, never used", false, false, {REG_NONE, {}}},
        {"missing, used", false, true, {REG_DWORD, Le(300)}},
        {"stored, used", true, true, {REG_DWORD, Le(7)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Clears what the previous case left behind.
        key->DeleteValue("Timeout");
        if (c.Stored)
            StoreBytes("Timeout", REG_DWORD, Le(7));
        {
            TRegVal<short> v(HKEY_CLASSES_ROOT, Path, "Timeout", 300);
            v.Preload();
            v.Preload();
            if (c.Used) {
                // A stored 7 wins over the default; a missing value reads as 300.
                EXPECT_EQ(v.Get(), c.Stored ? 7 : 300);
            }
        }
        EXPECT_EQ(Stored("Timeout"), c.After);
    }
    // Deleted after being read ahead: read again at its next use.
    StoreBytes("Timeout", REG_DWORD, Le(7));
    TRegVal<short> v(HKEY_CLASSES_ROOT, Path, "Timeout", 300);
    v.Preload();
    // Deleting after a read-ahead forgets what was read, so the next Get sees the 9 stored
    // afterwards, not the 7 read ahead.
    v.DeleteFromRegistry();
    StoreBytes("Timeout", REG_DWORD, Le(9));
    EXPECT_EQ(v.Get(), 9);
}

}  // namespace
