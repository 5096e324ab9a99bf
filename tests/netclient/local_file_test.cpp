#include "netclient/local_file.h"

#include "netclient/ftp_client.h"
#include "tests/netclient/test_servers.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_env.h"
#include "tests/support/test_users.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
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
                std::string why;
                const int fd = OpenForSending(name, error, why);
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
        struct stat status {};
        ASSERT_EQ(::lstat(node.c_str(), &status), 0);
        TDownloadTarget to;
        const bool written = Download(target, to);
        EXPECT_EQ(written, c.Written) << to.ErrorText();
        if (!c.Written) {
            EXPECT_EQ(to.Error(), EPERM);
            // The text names the node, however it was reached.
            EXPECT_EQ(to.ErrorText(), files::ForeignNodeText(node, status));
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
    std::string why;
    EXPECT_EQ(OpenForSending(ours, error, why), -1);
    EXPECT_EQ(error, ELOOP);
    EXPECT_EQ(why, files::ForeignLinkText(theirs));
    TDownloadTarget to;
    EXPECT_FALSE(Download(ours, to));
    EXPECT_EQ(to.ErrorText(), files::ForeignLinkText(theirs));
    EXPECT_EQ(nettest::ReadFile(Victim), kSecret);

    const int fd = OpenForSending(mine, error, why);
    ASSERT_GE(fd, 0) << error;
    EXPECT_EQ(ReadAll(fd), kSecret);
    ::close(fd);
    EXPECT_TRUE(Download(mine, to)) << to.ErrorText();
    EXPECT_EQ(nettest::ReadFile(Victim), kServerBytes);
    EXPECT_EQ(fs::symlink_status(mine).type(), fs::file_type::symlink);
}

// Files of a folder.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Our own leftovers of killed tries beside the file go; another user's
// files there, links, and the file a transfer still writes stay.
TEST_F(SharedFolderTest, OwnLeftoversBesideGoAndOthersStay) {
    const std::string target = Shared + "/file";
    const files::TFd folder(::open(Shared.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    // Made as a transfer makes them: killed, theirs, and one still running.
    std::string killed, theirs, running;
    int error = 0;
    ASSERT_GE(files::TFd(files::CreateBeside(folder.Get(), "file", 0644, killed, error)).Get(), 0);
    ASSERT_GE(files::TFd(files::CreateBeside(folder.Get(), "file", 0644, theirs, error)).Get(), 0);
    GiveToOther(Shared + "/" + theirs);
    const files::TFd held(files::CreateBeside(folder.Get(), "file", 0644, running, error));
    ASSERT_TRUE(held);
    const std::string linked = "file.abcdefghijkl.part";
    fs::create_symlink(Victim, Shared + "/" + linked);

    TDownloadTarget to;
    ASSERT_TRUE(to.Open(target)) << to.ErrorText();
    const std::string temporary = to.Temporary().substr(Shared.size() + 1);
    EXPECT_TRUE(files::IsBesideName(temporary, "file")) << temporary;
    EXPECT_FALSE(fs::exists(Shared + "/" + killed));
    for (const std::string& kept : {theirs, running})
        EXPECT_TRUE(fs::exists(Shared + "/" + kept)) << kept;
    EXPECT_EQ(fs::symlink_status(Shared + "/" + linked).type(), fs::file_type::symlink);
    ASSERT_TRUE(to.Put(kServerBytes.data(), kServerBytes.size()));
    ASSERT_TRUE(to.Commit(std::time_t(-1)));
    EXPECT_EQ(nettest::ReadFile(target), kServerBytes);
    EXPECT_FALSE(fs::exists(Shared + "/" + temporary));
    EXPECT_EQ(nettest::ReadFile(Victim), kSecret);
}

// Names another user takes ahead beside the file, the guessable ones a
// transfer once tried in turn and any others, never stop a download: the
// name beside is random, and theirs stay as they are.
TEST_F(SharedFolderTest, NamesTakenAheadCannotStopADownload) {
    const std::string target = Shared + "/x";
    nettest::WriteFile(target, "the older copy");
    std::vector<std::string> taken;
    for (int i = 0; i < 100; ++i)
        taken.push_back("x.part" + (i ? std::to_string(i) : std::string()));
    // Random names of the new kind, some of them links to our file.
    unsigned seed = 7;
    for (int i = 0; i < 50; ++i) {
        std::string name = "x.";
        for (int k = 0; k < 12; ++k)
            name += "abcdefghijklmnopqrstuvwxyz0123456789"[(seed = seed * 1103515245 + 12345) % 36];
        taken.push_back(name + ".part");
    }
    for (std::size_t i = 0; i < taken.size(); ++i) {
        const std::string path = Shared + "/" + taken[i];
        if (i % 2)
            fs::create_symlink(Victim, path);
        else
            nettest::WriteFile(path, "theirs");
        GiveToOther(path);
    }

    TDownloadTarget to;
    ASSERT_TRUE(Download(target, to)) << to.Error() << " " << to.ErrorText();
    EXPECT_EQ(nettest::ReadFile(target), kServerBytes);
    EXPECT_EQ(Names(Shared).size(), taken.size() + 1);
    for (std::size_t i = 0; i < taken.size(); i += 2)
        EXPECT_EQ(nettest::ReadFile(Shared + "/" + taken[i]), "theirs") << taken[i];
    EXPECT_EQ(nettest::ReadFile(Victim), kSecret);
}

// A folder on the way that is another user's link, in a folder others may
// write (sticky or not) or in a folder of that user, is never followed,
// whether a download would write there or an upload read from there: they
// may have made it before the job's folder existed.
TEST_F(SharedFolderTest, AFolderOnTheWayThatIsAnotherUsersLinkIsNotFollowed) {
    struct Case {
        const char* Name;
        mode_t Mode;
        bool TheirFolder;
    };
    const Case cases[] = {
        {"a sticky folder everyone may write", 01777, false},
        {"a folder everyone may write, without the sticky bit", 0777, false},
        {"a folder of the other user", 0755, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string folder = Root + "/tmp";
        fs::create_directories(folder);
        ASSERT_EQ(::chmod(folder.c_str(), c.Mode), 0);
        if (c.TheirFolder)
            GiveToOther(folder);
        const std::string link = folder + "/dl";
        fs::create_symlink(Private, link);
        GiveToOther(link);
        const std::string text = files::ForeignLinkText(link);

        for (const char* name : {"secret", "new"}) {
            TDownloadTarget to;
            EXPECT_FALSE(Download(link + "/" + name, to)) << name;
            EXPECT_EQ(to.Error(), ELOOP) << name;
            EXPECT_EQ(to.ErrorText(), text) << name;
        }
        int error = 0;
        std::string why;
        EXPECT_EQ(OpenForSending(link + "/secret", error, why), -1);
        EXPECT_EQ(error, ELOOP);
        EXPECT_EQ(why, text);
        // Nor as the last part, where the folder lacks the sticky bit.
        TDownloadTarget to;
        EXPECT_FALSE(Download(link, to));
        EXPECT_EQ(to.ErrorText(), text);

        EXPECT_EQ(Names(Private), std::vector<std::string>{"secret"});
        EXPECT_EQ(nettest::ReadFile(Victim), kSecret);
        fs::remove_all(folder);
    }
}

// Our own link into a shared folder is followed, but another user's plain
// file there is not ours to write through it: they could read or swap it.
TEST_F(SharedFolderTest, OurLinkNeverWritesThroughToAnotherUsersFileInASharedFolder) {
    struct Case {
        const char* Name;
        bool InShared;
        bool Theirs;
        bool Written;
    };
    const Case cases[] = {
        {"another user's file in a shared folder", true, true, false},
        {"our own file in a shared folder", true, false, true},
        {"another user's file in our own folder", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string file = (c.InShared ? Shared : Private) + "/named";
        const std::string link = Private + "/link";
        nettest::WriteFile(file, "the older copy");
        ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
        if (c.Theirs)
            GiveToOther(file);
        fs::create_symlink(file, link);
        struct stat status {};
        ASSERT_EQ(::lstat(file.c_str(), &status), 0);

        TDownloadTarget to;
        EXPECT_EQ(Download(link, to), c.Written) << to.ErrorText();
        EXPECT_EQ(nettest::ReadFile(file), c.Written ? kServerBytes : "the older copy");
        if (!c.Written) {
            EXPECT_EQ(to.Error(), EPERM);
            EXPECT_EQ(to.ErrorText(), files::ForeignNodeText(file, status));
        }
        EXPECT_EQ(fs::symlink_status(link).type(), fs::file_type::symlink);
        // Nothing is left beside the link or the file.
        EXPECT_EQ(Names(Private).size(), c.InShared ? 2u : 3u);
        EXPECT_EQ(Names(Shared).size(), c.InShared ? 1u : 0u);
        fs::remove(file);
        fs::remove(link);
    }
}

// Without /proc (a container, a hardened system) an upload reads its file
// and a download writes through the user's own link as anywhere else. The
// child hides /proc in a mount namespace of its own.
TEST_F(SharedFolderTest, TransfersWorkWithoutProc) {
    nettest::VsftpdServer server;
    if (const std::string why = server.Start(); !why.empty())
        QUILLAN_SKIP_WITHOUT_SERVER(why);
    const std::string source = Private + "/upload.bin";
    nettest::MakeFile(source, 300000, 5);
    const std::string pointed = Private + "/pointed";
    const std::string link = Private + "/link";
    nettest::WriteFile(pointed, "the older copy");
    fs::create_symlink(pointed, link);

    enum Step { Done, NoNamespace = 10, ProcShown, Opened, LoggedIn, Sent, Downloaded };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            (::umount2("/proc", MNT_DETACH) != 0 &&
             ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0))
            ::_exit(NoNamespace);
        if (::access("/proc/self/fd", F_OK) == 0)
            ::_exit(ProcShown);
        int error = 0;
        std::string why;
        const files::TFd fd(OpenForSending(source, error, why));
        if (!fd)
            ::_exit(Opened);
        QL_FTPClient client;
        client.SetControlPort(server.Port());
        if (client.Connect("127.0.0.1", nettest::VsftpdServer::kUser,
                           nettest::VsftpdServer::kPassword) != 0 ||
            client.SetTransferType(1) != 0)
            ::_exit(LoggedIn);
        long sent = 0;
        if (client.SendFileStart("upload.bin") != 0 || client.SendFileBlock(fd.Get(), &sent) != 0 ||
            client.SendFileEnd() != 0)
            ::_exit(Sent);
        TDownloadTarget to;
        ::_exit(Download(link, to) ? Done : Downloaded);
    }
    // A hang guard far above the second it takes.
    int status = 0;
    const double start = Now();
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (Now() - start > 60) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "the child hung";
        }
        ::usleep(10000);
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    const int step = WEXITSTATUS(status);
    if (step == NoNamespace || step == ProcShown)
        GTEST_SKIP() << "cannot hide /proc here";
    EXPECT_EQ(step, Done) << "failed at step " << step;
    EXPECT_EQ(nettest::HashFile(server.Root() + "/upload.bin"), nettest::HashFile(source));
    EXPECT_EQ(nettest::ReadFile(pointed), kServerBytes);
    EXPECT_EQ(fs::symlink_status(link).type(), fs::file_type::symlink);
}

// A folder reached through /proc, as the tests' small disks are (a tmpfs only
// a helper's mount namespace has, through its /proc/<pid>/root), is the one
// the kernel reaches: such a link names a folder of another view, which its
// text ("/") does not.
TEST(LocalFileTest, AFolderReachedThroughProcIsTheOneTheKernelReaches) {
    testenv::SmallDisk disk("local-file-disk", 256);
    if (!disk.Ready())
        GTEST_SKIP() << "a private tmpfs needs root";
    const std::string target = disk.Path() + "file";
    TDownloadTarget to;
    ASSERT_TRUE(Download(target, to)) << to.Error() << " " << to.ErrorText();
    EXPECT_EQ(nettest::ReadFile(target), kServerBytes);
    int error = 0;
    std::string why;
    const files::TFd sent(OpenForSending(target, error, why));
    ASSERT_TRUE(sent) << error << " " << why;
    EXPECT_EQ(ReadAll(sent.Get()), kServerBytes);
    // Nothing went to the folder the disk hides in this view.
    const std::string hidden = disk.Path().substr(disk.Path().find("/root/") + 5);
    EXPECT_TRUE(fs::is_empty(hidden)) << hidden;
}

}  // namespace
