#include "platform/files/opener.h"
#include "tests/platform/files/shared_folders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

using namespace filestest;

double Now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// As the other user, keeps exchanging the names "middle" and "swap" in
// `folder`, their folder and their link, until killed. Only system calls run
// in the child, as after a fork they must.
pid_t StartSwapping(int folder, uid_t uid, gid_t gid) {
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
        ::_exit(2);
    for (;;) {
        if (::renameat2(folder, "middle", folder, "swap", RENAME_EXCHANGE) != 0)
            ::_exit(3);
    }
}

class OpenerRaceTest : public OtherUserTest {};

// Another user who keeps swapping a folder in the middle of a name between
// their own folder and their link to a private folder of ours never gets a
// file of that folder read, written or made: the middle part is judged as it
// was opened, and what is opened after it is found in that folder. Runs a
// few seconds, and on until both sides of the swap were met by every way of
// opening.
TEST_F(OpenerRaceTest, SwappingAFolderInTheMiddleNeverReachesWhatTheirLinkNames) {
    const std::string shared = Base + "/shared";
    MakeFolder(shared, 01777);
    const std::string victim = Private + "/victim";
    ASSERT_EQ(::mkdir(victim.c_str(), 0700), 0);
    WriteFile(victim + "/name", kSecret, 0600);
    struct stat victimBefore {};
    ASSERT_EQ(::stat((victim + "/name").c_str(), &victimBefore), 0);
    // Their folder holds a file of ours, so that it can be written.
    MakeFolder(shared + "/middle", 0755, Other, OtherGroup);
    const std::string ours = "our bytes in their folder";
    WriteFile(shared + "/middle/name", ours);
    struct stat oursStatus {};
    ASSERT_EQ(::stat((shared + "/middle/name").c_str(), &oursStatus), 0);
    const files::TFd theirFolder(::open((shared + "/middle").c_str(), O_PATH | O_CLOEXEC));
    ASSERT_TRUE(theirFolder);
    ASSERT_EQ(::symlink(victim.c_str(), (shared + "/swap").c_str()), 0);
    GiveToOther(shared + "/swap");

    const files::TFd folder(::open(shared.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    const pid_t swapper = StartSwapping(folder.Get(), Other, OtherGroup);
    ASSERT_GT(swapper, 0);

    enum TWay { Reading, Appending, Making, Writing, kWays };
    const char* const names[kWays] = {"OpenForReading", "OpenForAppending",
                                      "OpenForAppending a new file", "Walk and Reopen"};
    int refused[kWays] = {}, opened[kWays] = {};
    std::vector<std::string> wrong;
    const std::string name = shared + "/middle/name";
    const std::string made = shared + "/middle/new";
    auto metAll = [&] {
        for (int way = 0; way < kWays; ++way) {
            if (refused[way] == 0 || opened[way] == 0)
                return false;
        }
        return true;
    };
    int status = 0;
    bool ended = false;
    // The hang guard lies twenty times above the few seconds it takes.
    const double start = Now();
    for (int round = 0; Now() - start < 3 || !metAll(); ++round) {
        if (Now() - start > 60 || (ended = ::waitpid(swapper, &status, WNOHANG) == swapper))
            break;
        const TWay way = TWay(round % kWays);
        int error = 0;
        std::string why;
        files::TFd fd;
        if (way == Reading) {
            fd = files::TFd(files::OpenForReading(name, error, why));
        } else if (way == Appending) {
            fd = files::TFd(files::OpenForAppending(name, error, why));
        } else if (way == Making) {
            fd = files::TFd(files::OpenForAppending(made, error, why));
        } else {
            files::TNode node;
            error = files::Walk(name, node, why);
            if (error == 0)
                error = files::MayWriteInPlace(node, why);
            if (error == 0)
                fd = files::TFd(files::Reopen(node, O_WRONLY | O_APPEND, error, why));
        }
        if (!fd) {
            if (error == ELOOP && why == LinkText(shared + "/middle"))
                ++refused[way];
            else
                wrong.push_back(std::string(names[way]) + " refused: " + why);
            continue;
        }
        ++opened[way];
        struct stat status {};
        ASSERT_EQ(::fstat(fd.Get(), &status), 0);
        if (SameNode(status, victimBefore))
            wrong.push_back(std::string(names[way]) + " opened our private file");
        if (way == Reading) {
            const std::string bytes = ReadAll(fd.Get());
            if (bytes.compare(0, ours.size(), ours) != 0)
                wrong.push_back("read \"" + bytes + "\"");
        } else if (way == Making) {
            struct stat inTheirs {};
            if (::fstatat(theirFolder.Get(), "new", &inTheirs, AT_SYMLINK_NOFOLLOW) != 0 ||
                !SameNode(status, inTheirs))
                wrong.push_back("made elsewhere than in their folder");
            ::unlinkat(theirFolder.Get(), "new", 0);
        } else if (!SameNode(status, oursStatus)) {
            wrong.push_back(std::string(names[way]) + " opened another file");
        } else if (::write(fd.Get(), "+", 1) != 1) {
            wrong.push_back("not written");
        }
        if (wrong.size() > 20)
            break;
    }
    if (!ended) {
        ::kill(swapper, SIGKILL);
        ::waitpid(swapper, &status, 0);
    }
    EXPECT_FALSE(ended) << "the swapping user stopped early: " << status;
    EXPECT_TRUE(wrong.empty()) << wrong.front() << " (and " << wrong.size() - 1 << " more)";
    for (int way = 0; way < kWays; ++way) {
        EXPECT_GT(refused[way], 0) << names[way] << " never met their link";
        EXPECT_GT(opened[way], 0) << names[way] << " never met their folder";
    }
    struct stat victimAfter {};
    ASSERT_EQ(::stat((victim + "/name").c_str(), &victimAfter), 0);
    EXPECT_EQ(ReadFile(victim + "/name"), kSecret);
    EXPECT_EQ(victimAfter.st_mtim.tv_sec, victimBefore.st_mtim.tv_sec);
    EXPECT_EQ(victimAfter.st_mtim.tv_nsec, victimBefore.st_mtim.tv_nsec);
    std::vector<files::TEntry> entries;
    std::string why;
    ASSERT_EQ(files::ListFolder(victim, entries, why), 0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Name, "name");
}

// The exit codes of the child without /proc.
enum TNoProc {
    kWorked = 0,
    kNoNamespace = 77,
    kStillThere,
    kNotRead,
    kNotAppended,
    kNotMade,
    kFolderNotReopened,
};

// Reopening a judged node needs no /proc: in a child whose own view of the
// mounts has none, files are still read, appended to and made. The view dies
// with the child, leaving the machine's mounts as they were.
TEST(OpenerNoProcTest, FilesOpenWithoutProc) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a view of the mounts of its own needs root";
    const std::string folder = testenv::TempPath("no-proc");
    fs::create_directories(folder);
    const std::string file = folder + "/file";
    WriteFile(file, "bytes to read");

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(kNoNamespace);
        ::umount2("/proc", MNT_DETACH);
        // Stacked views of /proc stay: an empty one hides them all.
        if (::access("/proc/self/fd", F_OK) == 0 &&
            ::mount("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=4k") != 0)
            ::_exit(kNoNamespace);
        if (::access("/proc/self/fd", F_OK) == 0)
            ::_exit(kStillThere);
        int error = 0;
        std::string why;
        files::TFd fd(files::OpenForReading(file, error, why));
        if (!fd || ReadAll(fd.Get()) != "bytes to read")
            ::_exit(kNotRead);
        fd = files::TFd(files::OpenForAppending(file, error, why));
        if (!fd || ::write(fd.Get(), " and more", 9) != 9)
            ::_exit(kNotAppended);
        fd = files::TFd(files::OpenForAppending(folder + "/made", error, why));
        if (!fd || ::write(fd.Get(), "made", 4) != 4)
            ::_exit(kNotMade);
        files::TNode node;
        if (files::Walk(folder, node, why) != 0)
            ::_exit(kFolderNotReopened);
        fd = files::TFd(files::Reopen(node, O_RDONLY | O_DIRECTORY, error, why));
        if (!fd)
            ::_exit(kFolderNotReopened);
        ::_exit(kWorked);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == kNoNamespace)
        GTEST_SKIP() << "no view of the mounts of its own here";
    EXPECT_EQ(WEXITSTATUS(status), kWorked);
    EXPECT_EQ(ReadFile(file), "bytes to read and more");
    EXPECT_EQ(ReadFile(folder + "/made"), "made");
    EXPECT_EQ(::access("/proc/self/fd", F_OK), 0);
}

}  // namespace
