// Archives in folders other users can write: whatever is planted on a
// member's way, and whenever, nothing lands outside the destination and a
// member that met a link fails with its name and why; no name of a run is
// followed through another user's link at any part, nor taken ahead.
#include "platform/archive/archive.h"
#include "tests/platform/archive/hostile.h"
#include "tests/platform/archive/repeating_text.h"
#include "tests/support/process_folders.h"
#include "tests/support/test_env.h"
#include "tests/support/test_users.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using archivetest::Quoted;
using archivetest::Shell;

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& path, const std::string& data) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

// An archive of the given members, in this order, made from the files (or,
// for names ending in '/', folders) of `in` by the other tools; the first
// file is large, so that a planted link has time to appear.
std::string MakeArchive(bool zip, const std::string& in, const std::vector<std::string>& members,
                        size_t firstSize = 64 << 10) {
    std::string names;
    bool first = true;
    for (const std::string& member : members) {
        if (member.back() == '/') {
            fs::create_directories(in + "/" + member);
        } else {
            Write(in + "/" + member,
                  first ? archivetest::RepeatingText(firstSize, 1) : member + "\n");
            first = false;
        }
        names += " " + Quoted(member);
    }
    const std::string archive = testenv::TempPath(zip ? "members.zip" : "members.tgz");
    const std::string command =
        zip ? "cd " + Quoted(in) + " && zip -q " + Quoted(archive) + names
            : "tar --no-recursion -czf " + Quoted(archive) + " -C " + Quoted(in) + names;
    return Shell(command) == 0 ? archive : "";
}

// Calls Plant once, as the named member starts, once the directory is read.
class TPlanter : public al::ALMonitor {
public:
    void Progress(const std::string& name, int) override {
        if (Armed && name == Member) {
            Armed = false;
            Plant();
        }
    }
    bool Armed = false;
    std::string Member;
    std::function<void()> Plant = [] {};
};

struct TOutcome {
    int Result;
    std::string Detail;
};

TOutcome Extract(bool zip, const std::string& archive, const std::string& folder,
                 TPlanter* planter = nullptr) {
    std::unique_ptr<al::ALArchive> source;
    if (zip)
        source = std::make_unique<al::ALPkArchive>(archive);
    else
        source = std::make_unique<al::ALGlArchive>(archive);
    al::ALEntryList list(planter, al::GlTools(4));
    if (source->ReadDirectory(list) < 0)
        return {source->mStatus.GetStatusCode(), source->mStatus.GetStatusDetail()};
    for (al::ALEntry* entry = list.GetFirstEntry(); entry; entry = entry->GetNextEntry())
        entry->mpStorageObject->mName =
            al::ALName(folder) + entry->mpStorageObject->mName.GetName();
    list.SetMarkState("", 1);
    if (planter)
        planter->Armed = true;
    const int result = source->Extract(list);
    return {result, source->mStatus.GetStatusDetail()};
}

// A root-owned private folder that nothing may reach through a link.
std::string Victim() {
    const std::string victim = testenv::TempPath("victim");
    fs::create_directory(victim);
    chmod(victim.c_str(), 0700);
    return victim;
}

bool HasRegularFile(const std::string& folder) {
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (item.symlink_status().type() == fs::file_type::regular)
            return true;
    }
    return false;
}

TEST(SharedFolderExtractTest, LinkPlantedOnTheWayFailsTheMemberWithItsName) {
    struct Case {
        std::vector<std::string> Members;
        const char* PlantAt;  // the member as whose start the link appears
        const char* Planted;  // the name made a link
        const char* Detail;
    };
    const Case cases[] = {
        {{"big.bin", "sub/file"}, "sub/file", "sub", "Unsafe entry name: sub/file (sub is a link)"},
        // A level that the extraction made itself, then one planted below it.
        {{"deep/big.bin", "deep/sub/file"},
         "deep/sub/file",
         "deep/sub",
         "Unsafe entry name: deep/sub/file (deep/sub is a link)"},
        // A folder member met the link; the file after it must not pass.
        {{"big.bin", "sub/", "sub/file"}, "sub/", "sub", "Unsafe entry name: sub/ (sub is a link)"},
    };
    for (bool zip : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.PlantAt) + (zip ? " zip" : " tar"));
            const std::string archive = MakeArchive(zip, testenv::TempPath("in"), c.Members);
            ASSERT_FALSE(archive.empty());
            const std::string victim = Victim();
            const std::string out = testenv::TempPath("out") + "/";
            fs::create_directory(out);
            TPlanter planter;
            planter.Member = c.PlantAt;
            planter.Plant = [&] { fs::create_directory_symlink(victim, out + c.Planted); };
            const TOutcome outcome = Extract(zip, archive, out, &planter);
            EXPECT_EQ(outcome.Result, al::AL_UNSAFE_ENTRY);
            EXPECT_EQ(outcome.Detail, c.Detail);
            EXPECT_TRUE(fs::is_empty(victim));
            EXPECT_FALSE(HasRegularFile(out));
            EXPECT_TRUE(fs::is_symlink(out + c.Planted));
        }
    }
}

TEST(SharedFolderExtractTest, ManyFoldersAreAllReachedAndAllRemovedAgainOnFailure) {
    // More folders than stay open at once, and each revisited after others.
    std::vector<std::string> members{"big.bin"};
    for (int i = 0; i < 150; ++i)
        members.push_back("d" + std::to_string(i % 100) + "/e" + std::to_string(i) + "/f");
    for (bool zip : {true, false}) {
        SCOPED_TRACE(zip ? "zip" : "tar");
        const std::string archive = MakeArchive(zip, testenv::TempPath("in"), members);
        ASSERT_FALSE(archive.empty());
        const std::string out = testenv::TempPath("out") + "/new/";
        EXPECT_EQ(Extract(zip, archive, out).Result, int(members.size()));
        for (size_t i = 1; i < members.size(); ++i)
            EXPECT_EQ(Read(out + members[i]), members[i] + "\n");

        const std::string victim = Victim();
        const std::string failed = testenv::TempPath("failed");
        TPlanter planter;
        planter.Member = members.back();
        planter.Plant = [&] { fs::create_directory_symlink(victim, failed + "/new/d49/e149"); };
        const TOutcome outcome = Extract(zip, archive, failed + "/new/", &planter);
        EXPECT_EQ(outcome.Result, al::AL_UNSAFE_ENTRY);
        EXPECT_EQ(outcome.Detail, "Unsafe entry name: d49/e149/f (d49/e149 is a link)");
        EXPECT_TRUE(fs::is_empty(victim));
        // Only what holds the planted link stays.
        std::vector<std::string> left;
        for (const auto& item : fs::recursive_directory_iterator(failed))
            left.push_back(item.path().lexically_relative(failed).string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"new", "new/d49", "new/d49/e149"}));
    }
}

// A sticky folder of mode 1777 outside the test's private folder, which the
// other user cannot reach.
struct TStickyFolder {
    TStickyFolder() {
        // Named for this process, so the run removes it should the test be killed.
        const std::string name = testenv::MakeProcessFolder("/tmp", "quillan-sticky");
        if (!name.empty() && chmod(name.c_str(), 01777) == 0)
            Path = name + "/";
    }
    ~TStickyFolder() {
        std::error_code ignored;
        if (!Path.empty())
            fs::remove_all(Path, ignored);
    }
    std::string Path;
};

// As the other user, for a fixed time: keeps swapping `sub`, a real folder of
// theirs, with a link of theirs to the victim. Returns its process id once it
// swaps, or -1. Only calls that are safe after fork run in the child.
pid_t StartSwapping(const passwd& user, const std::string& folder, const std::string& victim) {
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const std::string link = folder + ".planted";
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        // The death signal after the change of user, which clears it: a test
        // killed outright takes this with it.
        if (setgroups(0, nullptr) != 0 || setgid(user.pw_gid) != 0 || setuid(user.pw_uid) != 0 ||
            prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent ||
            symlink(victim.c_str(), link.c_str()) != 0)
            _exit(1);
        const char go = 1;
        if (write(ready[1], &go, 1) != 1)
            _exit(1);
        close(ready[1]);
        const int at = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        struct timespec start;
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &start);
        do {
            for (int i = 0; i < 1000; ++i)
                renameat2(at, "sub", at, ".planted", RENAME_EXCHANGE);
            clock_gettime(CLOCK_MONOTONIC, &now);
        } while (now.tv_sec - start.tv_sec < 3);
        _exit(0);
    }
    close(ready[1]);
    char go = 0;
    const bool started = child > 0 && read(ready[0], &go, 1) == 1;
    close(ready[0]);
    if (child > 0 && !started) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

// Ends the swapping process if a failed assertion leaves it running.
struct TChild {
    ~TChild() {
        if (Pid > 0 && waitpid(Pid, nullptr, WNOHANG) == 0) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
    }
    pid_t Pid = -1;
};

TEST(SharedFolderExtractTest, AnotherUsersSwappedLinkNeverLetsAMemberOut) {
    if (geteuid() != 0)
        QUILLAN_SKIP_WITHOUT_SERVER("a second local user needs root");
    std::string why;
    const passwd* user = testenv::OtherLocalUser(&why);
    ASSERT_NE(user, nullptr) << why;
    TStickyFolder shared;
    ASSERT_FALSE(shared.Path.empty());
    const std::string victim = Victim();
    // The real folder is the other user's, so only they can rename it.
    const std::string real = shared.Path + "sub";
    ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
    ASSERT_EQ(chown(real.c_str(), user->pw_uid, user->pw_gid), 0);
    const int realFd = open(real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(realFd, 0);
    const std::string realNow = "/proc/self/fd/" + std::to_string(realFd);
    const std::string archives[2] = {
        MakeArchive(true, testenv::TempPath("in"), {"big.bin", "sub/file"}, 4 << 20),
        MakeArchive(false, testenv::TempPath("in"), {"big.bin", "sub/file"}, 4 << 20)};
    ASSERT_FALSE(archives[0].empty() || archives[1].empty());

    TChild swapper;
    swapper.Pid = StartSwapping(*user, shared.Path, victim);
    ASSERT_GT(swapper.Pid, 0);
    int rounds = 0;
    int status = 0;
    while (waitpid(swapper.Pid, &status, WNOHANG) == 0) {
        const bool zip = rounds++ % 2 == 0;
        const TOutcome outcome = Extract(zip, archives[zip ? 0 : 1], shared.Path);
        SCOPED_TRACE("round " + std::to_string(rounds) + ": " + outcome.Detail);
        ASSERT_TRUE(fs::is_empty(victim));
        if (outcome.Result > 0) {
            struct stat info;
            // In the real folder, under whichever name it has now.
            ASSERT_EQ(fstatat(realFd, "file", &info, AT_SYMLINK_NOFOLLOW), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode));
            unlinkat(realFd, "file", 0);
        } else {
            EXPECT_EQ(outcome.Result, al::AL_UNSAFE_ENTRY);
            EXPECT_EQ(outcome.Detail.rfind("Unsafe entry name: sub/file", 0), 0);
        }
        // Nothing half is left behind either way.
        EXPECT_TRUE(fs::is_empty(realNow));
    }
    swapper.Pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(rounds, 0);
    EXPECT_TRUE(fs::is_empty(victim));
    close(realFd);
}

// Compresses what `pattern` matches into the zip archive `archive`.
TOutcome Compress(const std::string& pattern, const std::string& archive) {
    al::ALPkArchive target(archive);
    al::ALEntryList list(nullptr, al::PkTools(6, 15, 8));
    list.AddWildCardFiles(pattern, 0);
    const int result = target.Create(list);
    return {result, target.mStatus.GetStatusDetail()};
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A folder others may write (mode 1777), with its trailing slash.
std::string SharedFolder() {
    const std::string shared = testenv::TempPath("shared") + "/";
    fs::create_directory(shared);
    chmod(shared.c_str(), 01777);
    return shared;
}

std::string ForeignLink(const std::string& name) {
    return "Link not followed: " + name + " is another user's link in a shared folder";
}

// Every part of every name the archive actions open is judged, not only the
// last: another user's link in a shared folder is not followed, whether it
// leads to the folder extracted into, the folder an archive is written in,
// a file to compress or the archive to extract, and the run fails naming
// the part and why; the user's own links there keep working.
TEST(SharedFolderNamesTest, AnotherUsersLinkIsFollowedNowhereInAName) {
    if (geteuid() != 0)
        QUILLAN_SKIP_WITHOUT_SERVER("a second local user needs root");
    const passwd* user = testenv::OtherLocalUser();
    ASSERT_NE(user, nullptr) << "cannot create the user " << testenv::kOtherUserName;
    const std::string in = testenv::TempPath("in");
    const std::string archive = MakeArchive(true, in, {"a.txt"});
    ASSERT_FALSE(archive.empty());
    const std::string victim = Victim() + "/";
    Write(victim + "secret.txt", "root's own private bytes\n");
    chmod((victim + "secret.txt").c_str(), 0600);
    fs::copy_file(archive, victim + "private.zip");
    const std::vector<std::string> victimHolds = NamesIn(victim);
    const std::string mine = testenv::TempPath("mine") + "/";
    fs::create_directory(mine);
    const std::string shared = SharedFolder();
    for (const auto& [name, target] : {std::pair<std::string, std::string>{"dl", victim},
                                       {"zz.txt", victim + "secret.txt"},
                                       {"pk.zip", victim + "private.zip"}}) {
        ASSERT_EQ(symlink(target.c_str(), (shared + name).c_str()), 0);
        ASSERT_EQ(lchown((shared + name).c_str(), user->pw_uid, user->pw_gid), 0);
        ASSERT_EQ(symlink(target.c_str(), (shared + "own-" + name).c_str()), 0);
    }
    ASSERT_EQ(symlink(mine.c_str(), (shared + "mine").c_str()), 0);

    const struct {
        const char* name;
        std::function<TOutcome(const std::string& store)> run;
        std::string detail;  // empty: the run succeeds
    } cases[] = {
        {"extract into their link",
         [&](const std::string&) { return Extract(true, archive, shared + "dl/job/"); },
         "Cannot create " + shared + "dl/job/: " + ForeignLink(shared + "dl")},
        {"extract into our link",
         [&](const std::string&) { return Extract(true, archive, shared + "mine/job/"); }, ""},
        {"write an archive into their link",
         [&](const std::string&) { return Compress(in + "/*", shared + "dl/pack.zip"); },
         "Cannot create " + shared + "dl/pack.zip: " + ForeignLink(shared + "dl")},
        {"write an archive into our link",
         [&](const std::string&) { return Compress(in + "/*", shared + "mine/pack.zip"); }, ""},
        {"compress their link",
         [&](const std::string& store) { return Compress(shared + "zz.txt", store + "x.zip"); },
         "Cannot open " + shared + "zz.txt: " + ForeignLink(shared + "zz.txt")},
        {"compress our link",
         [&](const std::string& store) { return Compress(shared + "own-zz.txt", store + "x.zip"); },
         ""},
        {"extract their link",
         [&](const std::string& store) { return Extract(true, shared + "pk.zip", store); },
         "Cannot read " + shared + "pk.zip: " + ForeignLink(shared + "pk.zip")},
        {"extract our link",
         [&](const std::string& store) { return Extract(true, shared + "own-pk.zip", store); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string store = testenv::TempPath("store") + "/";
        fs::create_directory(store);
        const TOutcome outcome = c.run(store);
        if (c.detail.empty()) {
            EXPECT_GT(outcome.Result, 0) << outcome.Detail;
        } else {
            EXPECT_LT(outcome.Result, 0);
            EXPECT_EQ(outcome.Detail, c.detail);
            // Nothing read through the link was written anywhere.
            EXPECT_TRUE(fs::is_empty(store));
        }
        EXPECT_EQ(NamesIn(victim), victimHolds);
    }
    EXPECT_EQ(NamesIn(mine), (std::vector<std::string>{"job", "pack.zip"}));
}

// The names the files of a run are written under until whole are not
// guessable: another user who made thousands of the names a run might have
// picked, in the shared folder it writes to, stops neither the archive
// being written nor the files being extracted, and their files stay.
TEST(SharedFolderNamesTest, NamesTakenAheadByAnotherUserStopNothing) {
    if (geteuid() != 0)
        QUILLAN_SKIP_WITHOUT_SERVER("a second local user needs root");
    const passwd* user = testenv::OtherLocalUser();
    ASSERT_NE(user, nullptr) << "cannot create the user " << testenv::kOtherUserName;
    const std::string in = testenv::TempPath("in") + "/";
    Write(in + "a.txt", "mine\n");
    const std::string shared = SharedFolder();
    std::vector<std::string> theirs;
    for (const char* name : {"a.txt", "pack.zip"}) {
        for (int n = 0; n < 5000; ++n) {
            const std::string taken = "." + std::string(name) + "." + std::to_string(getpid()) +
                                      "." + std::to_string(n) + ".part";
            const int fd = open((shared + taken).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            ASSERT_GE(fd, 0);
            close(fd);
            ASSERT_EQ(lchown((shared + taken).c_str(), user->pw_uid, user->pw_gid), 0);
            theirs.push_back(taken);
        }
    }
    const TOutcome compressed = Compress(in + "a.txt", shared + "pack.zip");
    EXPECT_EQ(compressed.Result, 1) << compressed.Detail;
    const TOutcome extracted = Extract(true, shared + "pack.zip", shared);
    EXPECT_EQ(extracted.Result, 1) << extracted.Detail;
    EXPECT_EQ(Read(shared + "a.txt"), "mine\n");
    for (const std::string& name : theirs) {
        struct stat info;
        ASSERT_EQ(lstat((shared + name).c_str(), &info), 0) << name;
        EXPECT_TRUE(info.st_uid == user->pw_uid && info.st_size == 0) << name;
    }
    theirs.push_back("a.txt");
    theirs.push_back("pack.zip");
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(NamesIn(shared), theirs);
}

}  // namespace
