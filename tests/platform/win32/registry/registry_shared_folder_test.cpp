// The store named in a folder others may write: what another local user
// made there (the store itself, a link on the way to it, a file beside it)
// is refused before anything is read or changed; the user's own store and
// own links keep working.
#include "platform/win32/registry/registry.h"
#include "tests/platform/win32/registry/fresh_store.h"
#include "tests/support/test_users.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace win32;

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// What a refused open must leave as it was.
struct TSnapshot {
    mode_t Mode = 0;
    uid_t Owner = 0;
    std::int64_t ModifiedNs = 0;
    std::string Bytes;

    bool operator==(const TSnapshot&) const = default;
};

TSnapshot Snap(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return {status.st_mode & 07777, status.st_uid,
            std::int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
            ReadAll(path)};
}

std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

LONG SetText(HKEY key, const char* name, const std::string& text) {
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                         DWORD(text.size()));
}

std::string GetText(HKEY key, const char* name) {
    char text[256] = {};
    DWORD size = sizeof text;
    DWORD type = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
        ERROR_SUCCESS)
        return "<missing>";
    return std::string(text, size);
}

// A folder everyone may write to (mode 1777) beside a private folder of
// ours, and the other local user who leaves things in the shared one.
class SharedStoreTest : public FreshStoreTest {
protected:
    void SetUp() override {
        FreshStoreTest::SetUp();
        if (::geteuid() != 0)
            QUILLAN_SKIP_WITHOUT_SERVER("another local user needs root");
        const passwd* other = testenv::OtherLocalUser();
        if (!other)
            QUILLAN_SKIP_WITHOUT_SERVER("cannot make the local user " +
                                        std::string(testenv::kOtherUserName));
        Other = other->pw_uid;
        OtherGroup = other->pw_gid;
        Root = testenv::TempPath("shared-store");
        Shared = Root + "/shared";
        Private = Root + "/private";
        fs::create_directories(Shared);
        fs::create_directories(Private);
        ASSERT_EQ(::chmod(Shared.c_str(), 01777), 0);
        ASSERT_EQ(::chmod(Private.c_str(), 0700), 0);
        // A whole store, as bytes, with a job's program in it.
        const std::string made = Private + "/made.db";
        Use(made);
        HKEY key = 0;
        ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Jobs\\1", &key), ERROR_SUCCESS);
        ASSERT_EQ(SetText(key, "Program", "/usr/bin/true"), ERROR_SUCCESS);
        RegCloseKey(key);
        RegistryClose();
        StoreBytes = ReadAll(made);
        ASSERT_GT(StoreBytes.size(), 0u);
        for (const char* side : {"", "-closed"})
            fs::remove(made + side);
    }

    void TearDown() override {
        FreshStoreTest::TearDown();
        if (!Root.empty())
            fs::remove_all(Root);
    }

    void Use(const std::string& store) {
        RegistryClose();
        ::setenv("QUILLAN_REGISTRY", store.c_str(), 1);
    }

    // A store file of these bytes, with its owner and mode.
    void MakeStore(const std::string& path, uid_t owner, mode_t mode) {
        WriteAll(path, StoreBytes);
        ASSERT_EQ(::chown(path.c_str(), owner, owner == 0 ? 0 : OtherGroup), 0) << path;
        ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    }

    void Link(const std::string& target, const std::string& at, bool theirs) {
        fs::create_symlink(target, at);
        if (theirs) {
            ASSERT_EQ(::lchown(at.c_str(), Other, OtherGroup), 0) << at;
        }
    }

    // Opens the store named `store`: refused, the refusal naming it and
    // saying `why`, and nothing left behind that could be written later.
    void ExpectRefused(const std::string& store, const std::string& why) {
        Use(store);
        std::string error;
        EXPECT_NE(RegistryOpen(&error), ERROR_SUCCESS);
        EXPECT_EQ(error.rfind("Cannot open the registry store " + store + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(why), std::string::npos) << error;
        HKEY key = 0;
        EXPECT_NE(RegCreateKey(HKEY_CURRENT_USER, "Software\\Jobs\\2", &key), ERROR_SUCCESS);
        RegistryClose();
    }

    uid_t Other = 0;
    gid_t OtherGroup = 0;
    std::string Root, Shared, Private, StoreBytes;
};

// Another user's store, wherever it lies, holds what they chose to run: it
// is neither read nor made private nor written.
TEST_F(SharedStoreTest, AnotherUsersStoreIsRefusedAndLeftAsItIs) {
    const struct {
        const char* Name;
        std::string Folder;
    } cases[] = {
        {"in the shared folder", Shared},
        {"in their own folder there", Shared + "/theirs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::create_directories(c.Folder);
        ASSERT_EQ(::chown(c.Folder.c_str(), Other, OtherGroup), 0);
        const std::string store = c.Folder + "/registry.db";
        MakeStore(store, Other, 0666);
        const TSnapshot before = Snap(store);
        const std::set<std::string> entries = Entries(c.Folder);

        ExpectRefused(store, "it is another user's file");
        EXPECT_EQ(Snap(store), before);
        EXPECT_EQ(Entries(c.Folder), entries);
        fs::remove(store);
    }
}

// Another user's link anywhere on the way, at the last part or at a folder,
// is not followed to our own store or folder: nothing there is made
// private, written or made.
TEST_F(SharedStoreTest, AnotherUsersLinkOnTheWayIsNotFollowed) {
    const std::string victim = Private + "/victim.db";
    const std::string folder = Private + "/folder";
    const std::string empty = Private + "/empty";
    fs::create_directories(folder);
    fs::create_directories(empty);
    MakeStore(victim, 0, 0644);
    MakeStore(folder + "/registry.db", 0, 0644);
    Link(victim, Shared + "/last.db", true);
    Link(folder, Shared + "/middle", true);
    Link(empty, Shared + "/nothing-yet", true);
    // Our own link is followed, and leads to theirs.
    Link(Shared + "/last.db", Shared + "/mine.db", false);
    fs::create_directories(Shared + "/ours");
    Link("../middle", Shared + "/ours/up", false);

    const struct {
        const char* Name;
        std::string Store;
        std::string Link;
    } cases[] = {
        {"at the last part", Shared + "/last.db", Shared + "/last.db"},
        {"at a folder", Shared + "/middle/registry.db", Shared + "/middle"},
        {"at a folder, the store not made yet", Shared + "/nothing-yet/registry.db",
         Shared + "/nothing-yet"},
        {"behind our own link", Shared + "/mine.db", Shared + "/last.db"},
        {"behind our own link to a folder", Shared + "/ours/up/registry.db", Shared + "/middle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TSnapshot victimBefore = Snap(victim);
        const TSnapshot inFolderBefore = Snap(folder + "/registry.db");
        const std::set<std::string> entries = Entries(Private);
        const std::set<std::string> inFolder = Entries(folder);

        ExpectRefused(
            c.Store, "Link not followed: " + c.Link + " is another user's link in a shared folder");
        EXPECT_EQ(Snap(victim), victimBefore);
        EXPECT_EQ(Snap(folder + "/registry.db"), inFolderBefore);
        EXPECT_EQ(Entries(Private), entries);
        EXPECT_EQ(Entries(folder), inFolder);
        EXPECT_TRUE(fs::is_empty(empty));
    }
}

// Files another user leaves under the names SQLite and the orderly close
// use beside our store are refused, not followed, not written.
TEST_F(SharedStoreTest, AnotherUsersFilesBesideTheStoreAreRefused) {
    const std::string store = Shared + "/registry.db";
    const std::string victim = Private + "/victim";
    WriteAll(victim, "root's own bytes");
    ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
    for (const char* suffix : {"-wal", "-shm", "-journal", "-closed"}) {
        for (const bool link : {false, true}) {
            SCOPED_TRACE(std::string(suffix) + (link ? " link" : " file"));
            MakeStore(store, 0, 0600);
            const std::string side = store + suffix;
            if (link) {
                Link(victim, side, true);
            } else {
                WriteAll(side, "their own bytes");
                ASSERT_EQ(::chown(side.c_str(), Other, OtherGroup), 0);
                ASSERT_EQ(::chmod(side.c_str(), 0666), 0);
            }
            const TSnapshot storeBefore = Snap(store);
            const TSnapshot victimBefore = Snap(victim);
            const TSnapshot sideBefore = Snap(side);

            ExpectRefused(
                store,
                link ? "Link not followed: " + side + " is another user's link in a shared folder"
                     : "Not written: " + side + " is another user's file in a shared folder");
            EXPECT_EQ(Snap(store), storeBefore);
            EXPECT_EQ(Snap(victim), victimBefore);
            EXPECT_EQ(Snap(side), sideBefore);
            EXPECT_TRUE(fs::is_symlink(side) == link);
            for (const char* other : {"", "-wal", "-shm", "-journal", "-closed"})
                if (std::strcmp(other, suffix) != 0)
                    fs::remove(store + other);
            fs::remove(side);
        }
    }
}

// Our own store in the shared folder, and our own links (at the last part
// and at a folder, in the shared folder and beside the store) lead to our
// store as before; the store and the journals beside it, where it really
// lies, become owner-only, and every link stays a link.
TEST_F(SharedStoreTest, OurOwnStoreAndLinksWorkAndAreMadePrivate) {
    const std::string real = Private + "/real";
    fs::create_directories(real);
    Link(real + "/registry.db", Private + "/inner.db", false);
    Link(Private + "/inner.db", Shared + "/chain.db", false);
    Link(real, Shared + "/folder", false);
    const struct {
        const char* Name;
        std::string Named;
        std::string Store;
    } cases[] = {
        {"in the shared folder", Shared + "/registry.db", Shared + "/registry.db"},
        {"through a chain of our links", Shared + "/chain.db", real + "/registry.db"},
        {"through our link to a folder", Shared + "/folder/registry.db", real + "/registry.db"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // As a copy made by hand would leave them; not empty, which SQLite
        // would give the store's mode by itself.
        MakeStore(c.Store, 0, 0644);
        for (const char* side : {"-wal", "-shm"}) {
            WriteAll(c.Store + side, std::string(64, '\0'));
            ASSERT_EQ(::chmod((c.Store + side).c_str(), 0644), 0);
        }
        Use(c.Named);
        std::string error;
        ASSERT_EQ(RegistryOpen(&error), ERROR_SUCCESS) << error;
        for (const char* side : {"", "-wal", "-shm"}) {
            struct stat status {};
            ASSERT_EQ(::lstat((c.Store + side).c_str(), &status), 0) << side;
            EXPECT_EQ(status.st_mode & 07777, 0600u) << side;
        }
        HKEY key = 0;
        ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\Jobs\\1", &key), ERROR_SUCCESS);
        EXPECT_EQ(GetText(key, "Program"), "/usr/bin/true");
        EXPECT_EQ(SetText(key, "Program", "/usr/bin/false"), ERROR_SUCCESS);
        RegCloseKey(key);
        RegistryClose();
        EXPECT_NE(ReadAll(c.Store), StoreBytes);
        for (const std::string& link : {Shared + "/chain.db", Private + "/inner.db"})
            EXPECT_TRUE(fs::is_symlink(link)) << link;
        EXPECT_TRUE(fs::is_symlink(Shared + "/folder"));
        for (const char* side : {"", "-wal", "-shm", "-journal", "-closed"})
            fs::remove(c.Store + side);
    }
}

}  // namespace
