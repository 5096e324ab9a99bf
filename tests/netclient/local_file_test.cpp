#include "netclient/local_file.h"

#include "tests/netclient/test_servers.h"
#include "tests/support/test_env.h"
#include "tests/support/test_users.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string kSecret = "root's own private bytes";
const std::string kServerBytes = "the server's bytes";

// A folder everyone may write to (mode 1777) holding what another local
// user made, beside a private folder of ours with a file only we may read.
// The kernel's own rules on such folders may be off, as on many machines:
// the transfer does not rely on them.
class SharedFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            QUILLAN_SKIP_WITHOUT_SERVER("another local user needs root");
        std::string why;
        const passwd* other = testenv::OtherLocalUser(&why);
        if (!other)
            QUILLAN_SKIP_WITHOUT_SERVER(why);
        Other = other->pw_uid;
        OtherGroup = other->pw_gid;

        static int count = 0;
        Root = testenv::TempPath("local-file-" + std::to_string(++count));
        Shared = Root + "/shared";
        Private = Root + "/private";
        Victim = Private + "/secret";
        fs::create_directories(Shared);
        fs::create_directories(Private);
        ASSERT_EQ(::chmod(Shared.c_str(), 01777), 0);
        ASSERT_EQ(::chmod(Private.c_str(), 0700), 0);
        nettest::WriteFile(Victim, kSecret);
        ASSERT_EQ(::chmod(Victim.c_str(), 0600), 0);
        OldMask = ::umask(022);
    }

    void TearDown() override {
        if (!Root.empty()) {
            ::umask(OldMask);
            fs::remove_all(Root);
        }
    }

    void GiveToOther(const std::string& path) {
        ASSERT_EQ(::lchown(path.c_str(), Other, OtherGroup), 0) << path;
    }

    uid_t Other = 0;
    gid_t OtherGroup = 0;
    std::string Root, Shared, Private, Victim;
    mode_t OldMask = 0;
};

// Downloads the server's bytes to `target`; false when it was refused.
bool Download(const std::string& target, TDownloadTarget& to) {
    return to.Open(target) && to.Put(kServerBytes.data(), kServerBytes.size()) &&
           to.Commit(std::time_t(-1));
}

std::string ReadAll(int fd) {
    std::string bytes;
    char buffer[256];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, std::size_t(n));
    return bytes;
}

double Now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// As the other user, keeps exchanging the name `name` between a plain file
// of theirs and their link to `victim` until killed. Only system calls run
// in the child, as after a fork in a threaded process they must.
pid_t StartSwapping(int folder, uid_t uid, gid_t gid, const char* victim) {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
        ::_exit(2);
    // After the change of user, which clears it: a test killed outright takes
    // this with it, or the user it plays could not be removed.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        ::_exit(2);
    constexpr const char theirs[] = "their own bytes";
    auto makeFile = [&](const char* at) {
        const int fd = ::openat(folder, at, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            if (::write(fd, theirs, sizeof theirs - 1) < 0)
                ::_exit(3);
            ::close(fd);
        }
    };
    makeFile("name");
    ::symlinkat(victim, folder, "swap");
    for (;;) {
        if (::renameat2(folder, "name", folder, "swap", RENAME_EXCHANGE) == 0)
            continue;
        // A download took the name (or one of ours went with it): once the
        // test gave the name back, the missing one of ours is made again.
        struct stat swap {};
        if (::fstatat(folder, "swap", &swap, AT_SYMLINK_NOFOLLOW) != 0)
            makeFile("swap");
        else if (S_ISLNK(swap.st_mode))
            makeFile("name");
        else
            ::symlinkat(victim, folder, "name");
    }
}

// Another user who swaps a name between their plain file and their link to
// our private file, as fast as they can, never gets that file read for an
// upload nor written by a download: the name is judged once, by what was
// opened. Runs a few seconds, and on until both sides of the swap were met.
TEST_F(SharedFolderTest, SwappingANameNeverReachesTheFileItsLinkNames) {
    enum Kind { Sending, Downloading };
    const std::string name = Shared + "/name";
    for (const Kind kind : {Sending, Downloading}) {
        SCOPED_TRACE(kind == Sending ? "upload" : "download");
        const int folder = ::open(Shared.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        const pid_t swapper = StartSwapping(folder, Other, OtherGroup, Victim.c_str());
        ASSERT_GT(swapper, 0);
        int refused = 0, theirs = 0, reached = 0;
        int status = 0;
        bool ended = false;
        // The hang guard lies twenty times above the few seconds it takes.
        const double start = Now();
        while (Now() - start < 3 || refused == 0 || theirs == 0) {
            if (Now() - start > 60 || (ended = ::waitpid(swapper, &status, WNOHANG) == swapper))
                break;
            if (kind == Sending) {
                int error = 0;
                const int fd = OpenForSending(name, error);
                if (fd < 0) {
                    refused += error == ELOOP;
                    continue;
                }
                const std::string bytes = ReadAll(fd);
                ::close(fd);
                if (bytes == kSecret)
                    ++reached;
                else
                    ++theirs;
            } else {
                TDownloadTarget target;
                if (Download(name, target))
                    ++theirs;
                else
                    refused += target.Error() == ELOOP;
                // Our new file took the name: it goes back to them.
                struct stat taken {};
                if (::fstatat(folder, "name", &taken, AT_SYMLINK_NOFOLLOW) == 0 &&
                    taken.st_uid == 0)
                    ::unlinkat(folder, "name", 0);
            }
        }
        if (!ended) {
            ::kill(swapper, SIGKILL);
            ::waitpid(swapper, &status, 0);
        }
        ::close(folder);
        EXPECT_FALSE(ended) << "the swapping user stopped early: " << status;
        EXPECT_GT(refused, 0) << "never met their link";
        EXPECT_GT(theirs, 0) << "never met their file";
        EXPECT_EQ(reached, 0) << "our private file was read";
        EXPECT_EQ(nettest::ReadFile(Victim), kSecret);
        fs::remove(Shared + "/name");
        fs::remove(Shared + "/swap");
    }
}

// A pipe or device in a shared folder may be anyone's under any name: only
// the user's own is written in place there. Another user's elsewhere (where
// only those who may write the folder put it) is written as before.
TEST_F(SharedFolderTest, AnotherUsersPipeOrDeviceInASharedFolderIsNotWritten) {
    enum Kind { Pipe, Device };
    struct Case {
        const char* Name;
        Kind What;
        bool Theirs;
        bool InShared;
        bool ThroughOurLink;
        bool Written;
    };
    const Case cases[] = {
        {"another user's pipe in a shared folder", Pipe, true, true, false, false},
        {"another user's device in a shared folder", Device, true, true, false, false},
        {"our link to another user's pipe in a shared folder", Pipe, true, true, true, false},
        {"our own pipe in a shared folder", Pipe, false, true, false, true},
        {"another user's pipe in our own folder", Pipe, true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string node = (c.InShared ? Shared : Private) + "/node";
        if (c.What == Pipe)
            ASSERT_EQ(::mkfifo(node.c_str(), 0666), 0);
        else
            ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);  // null
        if (c.Theirs)
            GiveToOther(node);
        std::string target = node;
        if (c.ThroughOurLink) {
            target = Private + "/link";
            fs::create_symlink(node, target);
        }
        // A reader waits, so that only the owner rule can refuse the pipe.
        const int reader =
            c.What == Pipe ? ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        TDownloadTarget to;
        const bool written = Download(target, to);
        EXPECT_EQ(written, c.Written) << to.ErrorText();
        if (!c.Written) {
            EXPECT_EQ(to.Error(), EPERM);
            EXPECT_EQ(to.ErrorText(), ForeignPipeOrDeviceText(target, c.What == Pipe));
        }
        if (reader >= 0) {
            EXPECT_EQ(ReadAll(reader), c.Written ? kServerBytes : "");
            ::close(reader);
        }
        EXPECT_EQ(fs::symlink_status(node).type(),
                  c.What == Pipe ? fs::file_type::fifo : fs::file_type::character);
        fs::remove(node);
        fs::remove(Private + "/link");
    }
}

// The new file takes the permissions of the one it replaces only where that
// was ours: another user's open mode would let them read and rewrite it.
TEST_F(SharedFolderTest, ReplacedFileKeepsItsModeOnlyWhenItWasOurs) {
    struct Case {
        const char* Name;
        bool Theirs;
        mode_t Before;
        mode_t After;
    };
    const Case cases[] = {
        {"another user's open file", true, 0666, 0644},  // the umask's, 022
        {"another user's private file", true, 0600, 0644},
        {"our own open file", false, 0666, 0666},
        {"our own private file", false, 0600, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string target = Shared + "/file";
        nettest::WriteFile(target, "the older copy");
        ASSERT_EQ(::chmod(target.c_str(), c.Before), 0);
        if (c.Theirs)
            GiveToOther(target);
        TDownloadTarget to;
        ASSERT_TRUE(Download(target, to)) << to.ErrorText() << " " << to.Error();
        struct stat now {};
        ASSERT_EQ(::lstat(target.c_str(), &now), 0);
        EXPECT_EQ(now.st_mode & 07777, c.After);
        EXPECT_EQ(now.st_uid, 0u);
        EXPECT_EQ(nettest::ReadFile(target), kServerBytes);
        fs::remove(target);
    }
}

// A link is judged at each step it leads through: ours is followed, another
// user's in a shared folder is not, even when our own link leads to it.
TEST_F(SharedFolderTest, EveryLinkOnTheWayIsJudged) {
    const std::string ours = Private + "/ours";
    const std::string theirs = Shared + "/theirs";
    const std::string mine = Shared + "/mine";
    fs::create_symlink(Victim, theirs);
    GiveToOther(theirs);
    fs::create_symlink(theirs, ours);
    fs::create_symlink(Victim, mine);

    int error = 0;
    EXPECT_EQ(OpenForSending(ours, error), -1);
    EXPECT_EQ(error, ELOOP);
    TDownloadTarget to;
    EXPECT_FALSE(Download(ours, to));
    EXPECT_EQ(to.ErrorText(), ForeignLinkText(theirs));
    EXPECT_EQ(nettest::ReadFile(Victim), kSecret);

    const int fd = OpenForSending(mine, error);
    ASSERT_GE(fd, 0) << error;
    EXPECT_EQ(ReadAll(fd), kSecret);
    ::close(fd);
    EXPECT_TRUE(Download(mine, to)) << to.ErrorText();
    EXPECT_EQ(nettest::ReadFile(Victim), kServerBytes);
    EXPECT_EQ(fs::symlink_status(mine).type(), fs::file_type::symlink);
}

// Leftovers of our own killed tries go once they hold the first name beside;
// another user's file and anything but a plain file stay where they are.
TEST_F(SharedFolderTest, OwnLeftoversBesideGoAndOthersStay) {
    const std::string target = Shared + "/file";
    for (const char* left : {".part", ".part2", ".part1", ".part01", ".partial"})
        nettest::WriteFile(target + left, "left");
    GiveToOther(target + ".part1");
    fs::create_symlink(Victim, target + ".part3");

    TDownloadTarget to;
    ASSERT_TRUE(to.Open(target)) << to.ErrorText();
    EXPECT_EQ(to.Temporary(), target + ".part");
    EXPECT_FALSE(fs::exists(target + ".part2"));
    for (const char* kept : {".part1", ".part01", ".partial"})
        EXPECT_EQ(nettest::ReadFile(target + kept), "left") << kept;
    EXPECT_EQ(fs::symlink_status(target + ".part3").type(), fs::file_type::symlink);
    ASSERT_TRUE(to.Put(kServerBytes.data(), kServerBytes.size()));
    ASSERT_TRUE(to.Commit(std::time_t(-1)));
    EXPECT_EQ(nettest::ReadFile(target), kServerBytes);
    EXPECT_FALSE(fs::exists(target + ".part"));
    EXPECT_EQ(nettest::ReadFile(Victim), kSecret);
}

}  // namespace
