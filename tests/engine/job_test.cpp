/*
 * Tests how TJob stores itself in the registry: defaults, key names, round trips of every setting,
 * password encoding, action sub-keys, the fixed connect and disconnect slots, upgrades of older
 * layouts, deletion, destructor writes, copies and the edit host. Each test builds jobs by id,
 * saves or loads them, then inspects the stored keys and values with the jobfakes helpers. The
 * fixture registers the fake action kinds and pins both the clock and the time zone, so defaults
 * taken from the current time are fixed.
 */
#include "engine/job.h"

#include "engine/crypt.h"
#include "tests/engine/job_fakes.h"

#include <gtest/gtest.h>

namespace {

using namespace jobfakes;

class JobRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterFakeKinds();
        bcl::SetTimeZone("UTC");
        // The pinned clock and UTC make the defaults of a new job fixed: hour 10, date 11, month
        // 12, year 2026 and DOW 5 for that Friday.
        bcl::SetClock([] { return std::time_t{1796983200}; });  // Fri 11 Dec 2026 10:00 UTC
    }
    // An empty function restores the real clock for later tests.
    void TearDown() override { bcl::SetClock({}); }
};

TEST_F(JobRecordTest, NewJobDefaults) {
    TJob job(7);
    EXPECT_EQ(job.GetDescription(), "New Job");
    EXPECT_EQ(job.GetStatus(), "No errors...");
    EXPECT_EQ(job.Period.Get(), 1);
    EXPECT_EQ(job.Hour.Get(), 10);
    EXPECT_EQ(job.Minute.Get(), 0);
    EXPECT_EQ(job.Date.Get(), 11);
    EXPECT_EQ(job.Month.Get(), 12);
    EXPECT_EQ(job.Year.Get(), 2026);
    EXPECT_EQ(job.DOW.Get(), 5);
    EXPECT_EQ(job.FltStopHour.Get(), 23);
    EXPECT_EQ(job.FltStopMinute.Get(), 59);
    EXPECT_FALSE(job.FltMon.Get());
    EXPECT_FALSE(job.StopOnFailure.Get());
    ASSERT_TRUE(job.GetConnectAction() && job.GetDisconnectAction());
    // The connect slot has id -64 and the disconnect slot -128; as 32-bit hex key names they are
    // FFFFFFC0 and FFFFFF80, the keys checked in the next test.
    EXPECT_EQ(job.GetConnectAction()->GetId(), -64);
    EXPECT_EQ(job.GetConnectAction()->GetType(), 1);
    EXPECT_EQ(job.GetDisconnectAction()->GetId(), -128);
    EXPECT_EQ(ConnectOf(job).Method, 5);
}

TEST_F(JobRecordTest, KeyNamesAndIdsRoundTrip) {
    EXPECT_EQ(JobKeyPath("App", 0x1A2B), "App\\Jobs\\1A2B");
    // Ids are shorts printed as sign-extended 32-bit hex: 40000 cast to short is -25536, which is
    // 0xFFFF9C40.
    EXPECT_EQ(JobKeyPath("App", static_cast<short>(40000)), "App\\Jobs\\FFFF9C40");
    {
        TJob job(static_cast<short>(40000));
        job.Description.Set("High id");
        job.SaveToRegistry();
    }
    const std::string path = std::string(AppKeyName) + "\\Jobs\\FFFF9C40";
    EXPECT_TRUE(KeyExists(path + "\\FFFFFFC0"));
    EXPECT_TRUE(KeyExists(path + "\\FFFFFF80"));
    TJob again(static_cast<short>(40000));
    again.LoadFromRegistry();
    // Casting the loaded short back to unsigned short recovers 40000, so the negative key name
    // round-trips.
    EXPECT_EQ(static_cast<unsigned short>(again.GetId()), 40000);
    EXPECT_EQ(again.GetDescription(), "High id");
}

TEST_F(JobRecordTest, SaveAndLoadKeepEverySetting) {
    {
        TJob job(0x51);
        job.Description.Set("Nightly");
        job.Status.Set("Action Failed!");
        job.Period.Set(3);
        job.Minute.Set(15);
        job.FltStartHour.Set(9);
        job.FltStopHour.Set(17);
        job.FltMon.Set(true);
        job.FltFri.Set(true);
        job.HotList.Set(true);
        job.StopOnFailure.Set(true);
        job.SetPassword("secret");
        job.SetLastRun(bcl::TTime(4200000000u));  // above 2^31
        ConnectOf(job).Method = 2;
        ConnectOf(job).Entry = "ISP";
        AddNamed(job, 24, 0x40, "first");
        // The second action gets type 7 where the others get 24 and 25; the check after the loop
        // confirms the type survives the reload.
        AddNamed(job, 7, 0x80, "second", 2);
        AddNamed(job, 25, 0xFEC0, "third");
        job.SaveToRegistry();
    }
    const std::string path = JobPath(0x51);
    // FltMon and FltFri set give FltDOW 0x22, and HotList with StopOnFailure gives Flags 0x0A; the
    // per-day and per-flag values are not stored separately.
    EXPECT_EQ(DwordValue(path, "FltDOW"), 0x22u);
    EXPECT_EQ(DwordValue(path, "Flags"), 0x0Au);
    EXPECT_EQ(DwordValue(path, "LastRun"), 4200000000u);
    EXPECT_EQ(DwordValue(path, "MajorVersion"), 1u);
    EXPECT_EQ(DwordValue(path, "MinorVersion"), 16u);

    TJob job(0x51);
    job.LoadFromRegistry();
    EXPECT_EQ(job.GetDescription(), "Nightly");
    EXPECT_EQ(job.GetStatus(), "Action Failed!");
    EXPECT_EQ(job.Period.Get(), 3);
    EXPECT_EQ(job.Minute.Get(), 15);
    EXPECT_EQ(job.FltStopHour.Get(), 17);
    EXPECT_TRUE(job.FltMon.Get());
    EXPECT_FALSE(job.FltTues.Get());
    EXPECT_TRUE(job.HotList.Get());
    // EnablePW stays false even though a password was set and loads back.
    EXPECT_FALSE(job.EnablePW.Get());
    EXPECT_EQ(job.GetPassword(), "secret");
    EXPECT_EQ(job.GetLastRun().Seconds(), 4200000000u);
    EXPECT_EQ(ConnectOf(job).Method, 2);
    EXPECT_EQ(ConnectOf(job).Entry, "ISP");
    // Loading keeps the order the actions were added, even though 0xFEC0 as a short is -320.
    ASSERT_EQ(job.Actions.size(), 3u);
    const char* names[] = {"first", "second", "third"};
    const short ids[] = {0x40, 0x80, static_cast<short>(0xFEC0)};
    for (size_t i = 0; i < 3; ++i) {
        auto* action = dynamic_cast<TFakeAction*>(job.Actions[i].get());
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->Name, names[i]);
        EXPECT_EQ(action->GetId(), ids[i]);
    }
    EXPECT_EQ(job.Actions[1]->GetType(), 7);
}

TEST_F(JobRecordTest, PasswordsOfAnyLength) {
    struct {
        std::string Password;
        size_t Stored;
    } cases[] = {{"", 8}, {"1234567", 8}, {"12345678", 16}, {std::string(600, 'p'), 608}};
    for (const auto& c : cases) {
        {
            TJob job(0x60);
            job.SetPassword(c.Password);
            job.SaveToRegistry();
        }
        win32::DWORD type = 0;
        std::vector<win32::BYTE> stored = RawValue(JobPath(0x60), "Password", &type);
        EXPECT_EQ(type, win32::REG_BINARY);
        EXPECT_EQ(stored.size(), c.Stored) << c.Password.size();
        TJob job(0x60);
        job.LoadFromRegistry();
        EXPECT_EQ(job.GetPassword(), c.Password);
    }
    // A stored value cut short of its last block still loads.
    std::vector<std::uint8_t> whole = EncryptText("abc");
    owl::TRegKey key(win32::HKEY_CLASSES_ROOT, JobPath(0x61));
    // Only 5 bytes of the encrypted "abc" are written, fewer than one 8-byte block.
    key.SetValue("Password", win32::REG_BINARY, whole.data(), 5);
    TJob job(0x61);
    job.LoadFromRegistry();
    // The load must not fail; any result of at most 8 characters passes.
    EXPECT_LE(job.GetPassword().size(), 8u);
}

TEST_F(JobRecordTest, ReservedAndUnknownSubkeysAreSkipped) {
    const std::string path = JobPath(0x70);
    struct {
        const char* Key;
        int Type;  // -1: no Type value
    } subkeys[] = {{"40", 24},  {"FFFFFF00", 24}, {"80", 0},  {"C0", 8},    {"100", 29},
                   {"140", 33}, {"180", -1},      {"1C0", 7}, {"junk", 24}, {"FFFFFFC0", 1}};
    for (const auto& s : subkeys) {
        owl::TRegKey key(win32::HKEY_CLASSES_ROOT, path + "\\" + s.Key);
        if (s.Type >= 0)
            key.SetValue("Type", static_cast<win32::DWORD>(s.Type));
    }
    TJob job(0x70);
    job.LoadFromRegistry();
    ASSERT_EQ(job.Actions.size(), 2u);
    EXPECT_EQ(job.Actions[0]->GetId(), 0x40);
    EXPECT_EQ(job.Actions[1]->GetId(), 0x1C0);
    EXPECT_EQ(job.Actions[1]->GetType(), 7);
}

TEST_F(JobRecordTest, FixedSlotsLoadAsTheirOwnKindWhateverTheirStoredType) {
    const std::string log = testenv::TempPath("slots.log");
    AppSettings().LogFilename.Set(log);
    const std::string path = JobPath(0x71);
    {
        TJob job(0x71);
        ConnectOf(job).Method = 2;
        ConnectOf(job).Entry = "Office";
        job.SaveToRegistry();
    }
    // The stored types of both slots are overwritten with wrong values; the load must still build
    // the connect slot as type 1 and the disconnect slot as type 2, and log each correction.
    WriteDword(path + "\\FFFFFFC0", "Type", 0);
    WriteDword(path + "\\FFFFFF80", "Type", 24);

    TJob job(0x71);
    job.LoadFromRegistry();
    EXPECT_EQ(job.GetConnectAction()->GetType(), 1);
    EXPECT_EQ(job.GetDisconnectAction()->GetType(), 2);
    EXPECT_EQ(ConnectOf(job).Entry, "Office");
    // Copy Job keeps the job's own connection rather than the default one.
    TJob copy(0x72, job);
    ASSERT_TRUE(copy.GetConnectAction());
    EXPECT_EQ(copy.GetConnectAction()->GetType(), 1);
    EXPECT_EQ(ConnectOf(copy).Entry, "Office");
    const std::string text = ReadText(log);
    EXPECT_NE(text.find("connect action's stored type 0 is read as 1"), std::string::npos) << text;
    EXPECT_NE(text.find("disconnect action's stored type 24 is read as 2"), std::string::npos)
        << text;
    AppSettings().LogFilename.Set("");
}

TEST_F(JobRecordTest, OlderLayoutsAreUpgradedOnce) {
    struct {
        const char* Name;
        short Major, Minor;
        bool Upgraded;
        std::uint32_t FltDow, Flags;
    } cases[] = {
        {"1.16 stays as it is", 1, 16, false, 0, 0},
        {"1.11 stays as it is", 1, 11, false, 0, 0},
        {"1.10 gains StopOnFailure", 1, 10, true, 0, 0x08},
        {"1.9 folds its old values", 1, 9, true, 0x22, 0x0A},
        {"1.2 folds its old values", 1, 2, true, 0x22, 0x0A},
    };
    // Pre-increment makes the first case use id 0x101, so each case gets a fresh key.
    short id = 0x100;
    for (const auto& c : cases) {
        const std::string path = JobPath(++id);
        WriteDword(path, "MajorVersion", static_cast<std::uint32_t>(c.Major));
        WriteDword(path, "MinorVersion", static_cast<std::uint32_t>(c.Minor));
        WriteDword(path, "FltMon", 1);
        WriteDword(path, "FltWed", 0);
        // 7 counts as set: the folded FltDOW for the 1.9 and 1.2 cases is the same 0x22 that
        // saving Mon and Fri gives.
        WriteDword(path, "FltFri", 7);  // FltSun and the others are missing
        WriteDword(path, "HotList", 1);
        WriteDword(path, "EnablePW", 0);
        {
            TJob job(id);
            job.LoadFromRegistry();
            EXPECT_EQ(job.StopOnFailure.Get(), c.Upgraded) << c.Name;
        }
        // 1.16 and 1.11 are left untouched. 1.10 gains Flags 0x08 (StopOnFailure only) and
        // MinorVersion 16 but keeps its old values. 1.9 and 1.2 also fold them into FltDOW 0x22
        // and Flags 0x0A and lose the old values.
        EXPECT_EQ(ValueExists(path, "Flags"), c.Upgraded) << c.Name;
        if (c.Upgraded) {
            EXPECT_EQ(DwordValue(path, "Flags"), c.Flags) << c.Name;
            EXPECT_EQ(DwordValue(path, "MinorVersion"), 16u) << c.Name;
        }
        EXPECT_EQ(ValueExists(path, "FltDOW"), c.FltDow != 0) << c.Name;
        if (c.FltDow) {
            EXPECT_EQ(DwordValue(path, "FltDOW"), c.FltDow) << c.Name;
        }
        bool folded = c.FltDow != 0;
        for (const char* old : {"FltMon", "FltWed", "FltFri", "HotList", "EnablePW"})
            EXPECT_EQ(ValueExists(path, old), !folded) << c.Name << " " << old;
        // The upgrade rewrites only layout values; no Status appears, so the load does not save
        // the whole job.
        EXPECT_FALSE(ValueExists(path, "Status")) << "loading writes no settings: " << c.Name;
    }
}

TEST_F(JobRecordTest, DeletedJobLeavesNothingBehind) {
    {
        TJob job(0x90);
        job.Description.Set("Doomed");
        AddNamed(job, 24, 0x40, "a");
        job.SaveToRegistry();
        {
            // A kind's stray sub-key below the job key goes too.
            owl::TRegKey stray(win32::HKEY_CLASSES_ROOT, JobPath(0x90) + "\\Stray");
        }
        job.Period.Set(4);
        job.SetStatus("job", 1, "changed before delete", 0);
        // Period and Status change after the save, and the delete must still leave no key for the
        // destructor to bring back.
        job.DeleteFromRegistry();
    }
    EXPECT_FALSE(KeyExists(JobPath(0x90)));
    // The new TJob creates an empty key, so the load finds no actions and keeps the "New Job"
    // default.
    TJob reloaded(0x90);  // constructing creates an empty key again
    reloaded.LoadFromRegistry();
    EXPECT_TRUE(reloaded.Actions.empty());
    EXPECT_EQ(reloaded.GetDescription(), "New Job");
}

TEST_F(JobRecordTest, DestructorWritesChangedSettingsOnly) {
    {
        TJob job(0xA0);
        // The key is empty, so the job starts from defaults and only the changes made after the
        // load are candidates for writing.
        job.LoadFromRegistry();
        job.Description.Set("Renamed");
        job.SetPassword("not written by the destructor");
        job.SetLastRun(bcl::TTime(12345));
    }
    const std::string path = JobPath(0xA0);
    // Only Description is written back. Password and LastRun were changed through setters but are
    // absent, and the unchanged Period is not written.
    EXPECT_TRUE(ValueExists(path, "Description"));
    EXPECT_FALSE(ValueExists(path, "Password"));
    EXPECT_FALSE(ValueExists(path, "LastRun"));
    EXPECT_FALSE(ValueExists(path, "Period"));
}

TEST_F(JobRecordTest, SaveActionFindsNestedChildrenThroughTheirGroup) {
    TJob job(0xB0);
    TFakeAction* groupA = AddNamed(job, 15, 0x40, "group A");
    TFakeAction* groupB = AddNamed(job, 15, 0x80, "group B");
    auto childA = std::make_unique<TFakeAction>(5);
    auto childB = std::make_unique<TFakeAction>(5);
    childA->Name = "child of A";
    childB->Name = "child of B";
    TFakeAction* a = childA.get();
    groupA->AddChild(std::move(childA));
    groupB->AddChild(std::move(childB));
    // Saving a nested child finds its group through the job and writes only the child key at 40\5;
    // the group's own Name and the other group stay unwritten.
    job.SaveAction(a);
    const std::string path = JobPath(0xB0);
    EXPECT_TRUE(ValueExists(path + "\\40\\5", "Name"));
    EXPECT_FALSE(KeyExists(path + "\\80\\5"));
    EXPECT_FALSE(ValueExists(path + "\\40", "Name")) << "only the child is written";

    job.SaveAction(groupB);
    EXPECT_TRUE(ValueExists(path + "\\80\\5", "Name"));
    // Deleting the child removes only its key; the other group's child under 80 stays.
    job.DeleteAction(a);
    EXPECT_FALSE(KeyExists(path + "\\40\\5"));
    EXPECT_TRUE(KeyExists(path + "\\80\\5"));
}

TEST_F(JobRecordTest, CopyOfAJobOwnsCopiesOfEverything) {
    TJob source(0xC0);
    source.Description.Set("Original");
    source.Period.Set(4);
    source.FltSat.Set(true);
    source.SetPassword("pw");
    ConnectOf(source).Entry = "ISP";
    AddNamed(source, 24, 0x40, "only");
    TJob copy(0xC1, source);
    EXPECT_EQ(copy.GetDescription(), "Original");
    EXPECT_EQ(copy.Period.Get(), 4);
    EXPECT_TRUE(copy.FltSat.Get());
    EXPECT_EQ(copy.GetPassword(), "pw");
    EXPECT_EQ(ConnectOf(copy).Entry, "ISP");
    EXPECT_EQ(copy.GetConnectAction()->GetId(), -64);
    ASSERT_EQ(copy.Actions.size(), 1u);
    // The copy owns a new action object with the same id, so changing one job does not touch the
    // other.
    EXPECT_NE(copy.Actions[0].get(), source.Actions[0].get());
    EXPECT_EQ(copy.Actions[0]->GetId(), 0x40);
    copy.SaveToRegistry();
    EXPECT_TRUE(ValueExists(JobPath(0xC1) + "\\40", "Name"));
    // The source was never saved, so the only key for action 0x40 is the copy's.
    EXPECT_FALSE(KeyExists(JobPath(0xC0) + "\\40"));
}

// Every value below `path`, sub-keys included, as "key\name=type:bytes" lines.
std::string StoredTree(const std::string& path) {
    // NoCreate keeps an absent path from being created by the walk. Values are listed before
    // sub-keys, each sub-key recursively, so equal strings mean equal trees.
    owl::TRegKey key(win32::HKEY_CLASSES_ROOT, path, win32::KEY_ALL_ACCESS,
                     owl::TRegKey::NoCreate);
    std::string out;
    std::string name;
    for (int i = 0; key.EnumValue(i, name) == win32::ERROR_SUCCESS; ++i) {
        std::vector<win32::BYTE> data;
        win32::DWORD type = 0;
        key.QueryValue(name, &type, data);
        // The type is printed as a number and the data as raw bytes, so any change to a stored
        // value changes the string.
        out += path + "\\" + name + "=" + std::to_string(type) + ":" +
               std::string(data.begin(), data.end()) + "\n";
    }
    for (int i = 0; key.EnumKey(i, name) == win32::ERROR_SUCCESS; ++i)
        out += StoredTree(path + "\\" + name);
    return out;
}

// A job that connects as the default does holds no connection slots after its
// load, and the tree's question leaves them unbuilt; one with a connection of
// its own gets its slot read. Saving, copying and deleting treat an unbuilt
// slot as the stored one.
TEST_F(JobRecordTest, ConnectionSlotsAreBuiltOnlyWhenAskedFor) {
    struct Case {
        short id;
        short method;
        const char* entry;
    };
    // Method 5 with no entry is the default connection; method 1 with "Office" is a connection of
    // the job's own.
    for (const Case c : {Case{0xB0, 5, ""}, Case{0xB1, 1, "Office"}}) {
        SCOPED_TRACE(c.method);
        {
            TJob job(c.id);
            job.Description.Set("Slots");
            ConnectOf(job).Method = c.method;
            ConnectOf(job).Entry = c.entry;
            job.SaveToRegistry();
        }
        const std::string stored = StoredTree(JobPath(c.id));
        ASSERT_NE(stored.find("FFFFFFC0\\Method"), std::string::npos);

        TJob job(c.id);
        job.LoadFromRegistry();
        // The disconnect slot is never built by a load.
        EXPECT_EQ(job.BuiltDisconnectAction(), nullptr);
        TJobAction* own = job.OwnConnectAction();
        if (c.method == 5) {
            EXPECT_EQ(own, nullptr);
            EXPECT_EQ(job.BuiltConnectAction(), nullptr) << "only looked at";
        } else {
            ASSERT_NE(own, nullptr);
            EXPECT_EQ(job.BuiltConnectAction(), own) << "read with the job";
            EXPECT_EQ(ConnectOf(job).Entry, c.entry);
        }

        job.SaveToRegistry();
        // Saving with a slot unbuilt must leave the stored tree byte-for-byte as it was.
        EXPECT_EQ(StoredTree(JobPath(c.id)), stored) << "a save keeps the record";

        // Copying builds the copy's slots even when the source left them unbuilt; the copy is
        // deleted right away so later ids stay clear.
        TJob copy(short(c.id + 0x10), job);
        ASSERT_NE(copy.BuiltConnectAction(), nullptr);
        EXPECT_EQ(ConnectOf(copy).Method, c.method);
        EXPECT_EQ(ConnectOf(copy).Entry, c.entry);
        EXPECT_EQ(copy.GetConnectAction()->GetId(), -64);
        EXPECT_EQ(copy.GetDisconnectAction()->GetId(), -128);
        copy.DeleteFromRegistry();
    }
    for (short id : {short(0xB0), short(0xB1)}) {
        {
            TJob job(id);
            job.LoadFromRegistry();
            job.DeleteFromRegistry();
        }
        // The key stays gone after the destructor, so a loaded, then deleted job writes nothing on
        // destruction.
        EXPECT_FALSE(KeyExists(JobPath(id))) << "destroying it wrote nothing back";
    }
}

TEST_F(JobRecordTest, EditPropertiesGoesThroughTheHost) {
    struct THost : TJobHost {
        TJob* Seen = nullptr;
        int EditJobProperties(owl::TWindow*, TJob& job) override {
            Seen = &job;
            return 1;
        }
        TJobAction* GetDefaultConnection() override { return nullptr; }
        void UpdateJobNode(TJob&, bool, bool) override {}
        void NotifyNewMail(const std::string&, bool) override {}
    } host;
    TJob job(0xD0);
    // With no host set, EditProperties returns 2, read as cancelled.
    EXPECT_EQ(job.EditProperties(nullptr), 2) << "no host: cancelled";
    SetJobHost(&host);
    EXPECT_EQ(job.EditProperties(nullptr), 1);
    EXPECT_EQ(host.Seen, &job);
    // The host is cleared again so later tests run without it.
    SetJobHost(nullptr);
}

}  // namespace
