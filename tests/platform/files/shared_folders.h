#pragma once

// Folders another local user may write, in each way a folder can be shared,
// beside a private folder of ours. Runs as root, which can make what the
// other user would; the kernel's own rules for such folders may be off, as on
// many machines: the opener does not rely on them.
#include "platform/files/opener.h"
#include "tests/support/test_users.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filestest {

namespace fs = std::filesystem;

inline const std::string kSecret = "root's own private bytes";

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), mode);
}

inline std::string ReadAll(int fd) {
    std::string bytes;
    char buffer[256];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, std::size_t(n));
    return bytes;
}

inline bool SameNode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The texts of refusals, spelled out as the user reads them.
inline std::string LinkText(const std::string& part) {
    return "Link not followed: " + part + " is another user's link in a shared folder";
}
inline std::string NodeText(const std::string& part, const std::string& kind) {
    return "Not written: " + part + " is another user's " + kind + " in a shared folder";
}
inline std::string ManyNamesText(const std::string& part) {
    return "Not written: " + part + " is a file with other names in a shared folder";
}

class OtherUserTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "another local user needs root";
        const passwd* other = testenv::OtherLocalUser();
        if (!other)
            GTEST_SKIP() << "cannot make the local user " << testenv::kOtherUserName;
        Other = other->pw_uid;
        OtherGroup = other->pw_gid;
        Base = testenv::TempPath("opener");
        Private = Base + "/private";
        fs::create_directories(Private);
        ASSERT_EQ(::chmod(Private.c_str(), 0700), 0);
        OldMask = ::umask(022);
        Started = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    }

    void TearDown() override {
        if (Base.empty())
            return;
        if (Started >= 0) {
            EXPECT_EQ(::fchdir(Started), 0);
            ::close(Started);
        }
        ::umask(OldMask);
        std::error_code ignored;
        fs::remove_all(Base, ignored);
    }

    void GiveToOther(const std::string& path) {
        ASSERT_EQ(::lchown(path.c_str(), Other, OtherGroup), 0) << path;
    }

    // A folder made with exactly `mode`, the umask aside.
    void MakeFolder(const std::string& path, mode_t mode, uid_t owner = 0, gid_t group = 0) {
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
        ASSERT_EQ(::chown(path.c_str(), owner, group), 0) << path;
        ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    }

    uid_t Other = 0;
    gid_t OtherGroup = 0;
    std::string Base, Private;
    mode_t OldMask = 0;
    int Started = -1;
};

}  // namespace filestest
