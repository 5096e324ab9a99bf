/*
 * Tests how UserRuntimeFolder picks a folder for this user: XDG_RUNTIME_DIR when that folder is
 * the user's own, or else a "quillan" folder under XDG_CACHE_HOME, made with mode 0700 and found
 * again on later calls. EnvOverride sets or clears one variable for a scope and restores it
 * afterwards, so no case leaks its environment into the next. A refused folder gives an empty
 * result and an error naming the folder and its reason.
 */
#include "platform/win32/runtime_folder.h"

#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets or clears an environment variable for one scope.
class EnvOverride {
public:
    // The old value is saved before the change, so the destructor can restore it, or unset the
    // variable when there was none.
    EnvOverride(const char* name, std::optional<std::string> value) : Name(name) {
        if (const char* old = std::getenv(name))
            Old = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~EnvOverride() {
        if (Old)
            setenv(Name, Old->c_str(), 1);
        else
            unsetenv(Name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // string literal.
    const char* Name;
    std::optional<std::string> Old;
};

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    // lstat rather than stat, so a symbolic link reports its own mode; 07777 keeps the permission,
    // setuid, setgid and sticky bits; a missing path gives 0.
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(UserRuntimeFolder, WithoutRuntimeFolderAFolderOfTheUsersCacheIsMadeClosedToOthers) {
    const std::string cache = testenv::TempPath("cache-made");
    // With no runtime folder the cache fallback is taken.
    EnvOverride runtime("XDG_RUNTIME_DIR", std::nullopt);
    EnvOverride cacheHome("XDG_CACHE_HOME", cache);
    std::string error;
    EXPECT_EQ(win32::UserRuntimeFolder(&error), cache + "/quillan") << error;
    // 0700 lets only the owner read, write or enter the folder.
    EXPECT_EQ(ModeOf(cache + "/quillan"), 0700u);
    // Made once, found again.
    EXPECT_EQ(win32::UserRuntimeFolder(&error), cache + "/quillan") << error;
}

TEST(UserRuntimeFolder, TheRuntimeFolderIsUsedWhenItIsTheUsers) {
    const std::string runtimeDir = testenv::TempPath("runtime-own");
    // Mode 0700 matters here: a folder open to others is refused, as the next test shows.
    ASSERT_EQ(mkdir(runtimeDir.c_str(), 0700), 0);
    EnvOverride runtime("XDG_RUNTIME_DIR", runtimeDir);
    EXPECT_EQ(win32::UserRuntimeFolder(), runtimeDir);
}

// A folder another user made first, or one that others may enter, is never
// used: every copy would talk through a place someone else controls.
TEST(UserRuntimeFolder, AFolderNotOfThisUserAloneIsRefusedWithItsReason) {
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr) << "the tests need the user nobody";
    // The cases need a second user, distinct from the one running the tests.
    ASSERT_NE(getuid(), nobody->pw_uid);
    struct Case {
        const char* Name;
        void (*Prepare)(const std::string& folder, uid_t other);
        const char* Reason;
    };
    const Case cases[] = {
        {"squatted",
         [](const std::string& folder, uid_t other) {
             ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
             // Changing the owner needs root; gid_t(-1) leaves the group as it is.
             ASSERT_EQ(chown(folder.c_str(), other, gid_t(-1)), 0) << "needs root";
         },
         "belongs to another user"},
        {"open",
         [](const std::string& folder, uid_t) {
             ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
             // chmod after mkdir, because the umask could strip bits from the mode given to mkdir.
             ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
         },
         "is open to other users (mode 0755"},
        {"link",
         [](const std::string& folder, uid_t) {
             const std::string target = folder + "-target";
             ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
             // The link points at a proper 0700 folder and is still refused, since the link itself
             // is not a folder.
             ASSERT_EQ(symlink(target.c_str(), folder.c_str()), 0);
         },
         "is not a folder"},
    };
    EnvOverride runtime("XDG_RUNTIME_DIR", std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string cache = testenv::TempPath(std::string("cache-") + c.Name);
        // Each case has its own cache folder, so no case finds a "quillan" folder another case
        // prepared.
        ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
        c.Prepare(cache + "/quillan", nobody->pw_uid);
        // The override lives for one loop pass, so each case's XDG_CACHE_HOME is restored before
        // the next case.
        EnvOverride cacheHome("XDG_CACHE_HOME", cache);
        std::string error;
        EXPECT_EQ(win32::UserRuntimeFolder(&error), "");
        EXPECT_NE(error.find(cache + "/quillan"), std::string::npos) << error;
        EXPECT_NE(error.find(c.Reason), std::string::npos) << error;
    }
}

}  // namespace
