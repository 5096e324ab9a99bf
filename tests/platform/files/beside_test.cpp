/*
 * Tests the "beside" files of files::opener. IsBesideName decides which entry names belong to a
 * given name, CreateBeside makes a fresh locked file under such a name, and RemoveStaleBeside
 * removes only those that are stale. The name tests pin down the pattern: the name, a dot, twelve
 * lowercase letters or digits, then ".part". The other-user tests run in a sticky shared folder
 * that a second user has filled with decoys. They check that creation never lands on an existing
 * entry and that cleanup touches only the test user's own unlocked regular files.
 */
#include "platform/files/opener.h"
#include "tests/platform/files/shared_folders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace filestest;

// Whether another open of the file could take its lock now.
bool IsLocked(int folder, const std::string& name) {
    // O_NOFOLLOW keeps a symlink from being followed. flock locks belong to open descriptions, so
    // this separate open conflicts even with a lock held by this process.
    const files::TFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return fd && ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

std::map<std::string, struct stat> Listed(int folder) {
    std::vector<files::TEntry> entries;
    // EXPECT rather than ASSERT, since ASSERT cannot return from a function that yields a value.
    EXPECT_EQ(files::ListFolderAt(folder, entries), 0);
    std::map<std::string, struct stat> listed;
    for (const files::TEntry& entry : entries)
        listed[entry.Name] = entry.Status;
    return listed;
}

class BesideTest : public OtherUserTest {};

TEST(BesideNameTest, OnlyTheNamesCreateBesideMakesAreItsOwn) {
    struct TRow {
        const char* Entry;
        const char* Name;
        bool Beside;
    };
    // The suffix must be exactly twelve lowercase letters or digits between "." and ".part", after
    // the whole name. So "x.y…" belongs to "x.y" but not to "x", and eleven or thirteen characters
    // do not count.
    const TRow rows[] = {
        {"x.abcdefghij01.part", "x", true},
        {"x.y.abcdefghij01.part", "x.y", true},
        {"x.y.abcdefghij01.part", "x", false},
        {"x.abcdefghij0.part", "x", false},
        {"x.abcdefghij012.part", "x", false},
        {"x.ABCDEFGHIJ01.part", "x", false},
        {"x.abcdefghij-1.part", "x", false},
        {"x.abcdefghij01.parts", "x", false},
        {"x.abcdefghij01_part", "x", false},
        {"xabcdefghij01.part", "x", false},
        {"y.abcdefghij01.part", "x", false},
        {"x.part", "x", false},
        {"x.part1", "x", false},
        {"x", "x", false},
        {"", "x", false},
    };
    for (const TRow& row : rows)
        EXPECT_EQ(files::IsBesideName(row.Entry, row.Name), row.Beside)
            << '"' << row.Entry << "\" beside \"" << row.Name << '"';
}

// A name too long to take what CreateBeside adds is cut, between characters.
TEST(BesideNameTest, ALongNameIsCutToLeaveRoom) {
    const std::string folder = testenv::TempPath("long-names");
    fs::create_directories(folder);
    const files::TFd at(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(at);
    // The rows above imply CreateBeside adds 18 bytes, so a 255-byte NAME_MAX leaves 237 for the
    // name. The first name is 236 + 2 + 4 = 242 bytes, and cutting at 237 would split the two-byte
    // é, so it must be cut at 236. The all-'b' name keeps 237 bytes.
    const std::string start(236, 'a');
    for (const std::string& name : {start + "\xC3\xA9" + "tail", std::string(255, 'b')}) {
        std::string beside;
        int error = 0;
        const files::TFd fd(files::CreateBeside(at.Get(), name, 0644, beside, error));
        ASSERT_TRUE(fd) << std::strerror(error);
        EXPECT_TRUE(files::IsBesideName(beside, name));
        EXPECT_LE(beside.size(), std::size_t(NAME_MAX));
        EXPECT_EQ(beside.compare(0, 236, name, 0, 236), 0);
        // Never half a character.
        EXPECT_NE(beside[236] & 0xC0, 0x80);
        EXPECT_NE(beside[236], '\xC3');
        EXPECT_TRUE(fs::is_regular_file(folder + "/" + beside));
    }
}

// Names another user took ahead, in the old pattern or any other, stop no
// transfer: the name beside is random, and made only where nothing is.
TEST_F(BesideTest, NamesTakenAheadStopNoFileBeside) {
    const std::string shared = Base + "/shared";
    MakeFolder(shared, 01777);
    WriteFile(Private + "/ours", "our bytes");
    const files::TFd folder(::open(shared.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);

    const pid_t taker = ::fork();
    ASSERT_GE(taker, 0);
    if (taker == 0) {
        // Supplementary groups are dropped and the group set before setuid, because neither can be
        // changed after giving up root. Exit codes 2 and 3 tell the failures apart in the status
        // check.
        if (::setgroups(0, nullptr) != 0 || ::setgid(OtherGroup) != 0 || ::setuid(Other) != 0)
            ::_exit(2);
        auto make = [&](const std::string& name, int kind) {
            if (kind == 0) {
                const int fd = ::openat(folder.Get(), name.c_str(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd >= 0)
                    ::close(fd);
            } else if (kind == 1) {
                ::symlinkat((Private + "/ours").c_str(), folder.Get(), name.c_str());
            } else if (kind == 2) {
                ::mkdirat(folder.Get(), name.c_str(), 0777);
            } else {
                ::mkfifoat(folder.Get(), name.c_str(), 0666);
            }
        };
        // Decoys in older patterns, plus 200 x.partN names made in turn as a file, a symlink into
        // our private folder, a folder and a fifo.
        make("x.part", 0);
        make("x.partial", 0);
        for (int i = 0; i < 200; ++i) {
            make("x.part" + std::to_string(i), i % 4);
            make("x.part0" + std::to_string(i), 0);
        }
        // And names in the pattern of today, as many as they care to make.
        static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        for (int i = 0; i < 1000; ++i) {
            unsigned char bytes[12];
            if (::getrandom(bytes, sizeof bytes, 0) != sizeof bytes)
                ::_exit(3);
            std::string name = "x.";
            for (unsigned char byte : bytes)
                name += kLetters[byte % 36];
            // A thousand random names in the current pattern, in the same four kinds, so a guessed
            // collision would show up.
            make(name + ".part", i % 4);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(taker, &status, 0), taker);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::map<std::string, struct stat> theirs = Listed(folder.Get());
    // More than a thousand entries, all owned by the other user, confirms the decoys were really
    // made.
    ASSERT_GT(theirs.size(), 1000u);
    for (const auto& [name, status] : theirs)
        ASSERT_EQ(status.st_uid, Other) << name;

    std::vector<files::TFd> held;
    std::set<std::string> ours;
    for (int i = 0; i < 20; ++i) {
        std::string beside;
        int error = 0;
        // Each of the 20 files must avoid every taken name, differ from the others and be a fresh
        // empty 0600 regular file owned by root, locked as it was made. Matching the fstat of the
        // descriptor with fstatat without following links shows the name leads to the opened file
        // itself.
        files::TFd fd(files::CreateBeside(folder.Get(), "x", 0600, beside, error));
        ASSERT_TRUE(fd) << std::strerror(error);
        EXPECT_TRUE(files::IsBesideName(beside, "x")) << beside;
        EXPECT_EQ(theirs.count(beside), 0u) << beside;
        EXPECT_TRUE(ours.insert(beside).second) << beside;
        struct stat made {
        }, named{};
        ASSERT_EQ(::fstat(fd.Get(), &made), 0);
        ASSERT_EQ(::fstatat(folder.Get(), beside.c_str(), &named, AT_SYMLINK_NOFOLLOW), 0);
        EXPECT_TRUE(SameNode(made, named));
        EXPECT_TRUE(S_ISREG(made.st_mode));
        EXPECT_EQ(made.st_uid, 0u);
        EXPECT_EQ(made.st_size, 0);
        EXPECT_EQ(made.st_mode & 07777, 0600u);
        EXPECT_TRUE(IsLocked(folder.Get(), beside));
        // Keeping the descriptors open keeps their locks, so the first cleanup must leave them.
        held.push_back(std::move(fd));
    }

    // Ours are held, and theirs are theirs: nothing goes.
    files::RemoveStaleBeside(folder.Get(), "x");
    std::map<std::string, struct stat> now = Listed(folder.Get());
    // Same size and same nodes: cleanup removed nothing and replaced nothing.
    EXPECT_EQ(now.size(), theirs.size() + ours.size());
    for (const auto& [name, status] : theirs) {
        ASSERT_EQ(now.count(name), 1u) << name;
        EXPECT_TRUE(SameNode(now[name], status)) << name;
    }
    // Once let go, ours are stale, and only they go.
    held.clear();
    files::RemoveStaleBeside(folder.Get(), "x");
    now = Listed(folder.Get());
    EXPECT_EQ(now.size(), theirs.size());
    for (const auto& [name, status] : theirs) {
        ASSERT_EQ(now.count(name), 1u) << name;
        EXPECT_TRUE(SameNode(now[name], status)) << name;
    }
    // The symlink decoys point here; unchanged contents show nothing wrote through them.
    EXPECT_EQ(ReadFile(Private + "/ours"), "our bytes");
}

// Only the user's own plain files beside the name, that no transfer holds
// open, are stale; a lock held in another process counts as well.
TEST_F(BesideTest, StaleFilesBesideAreOnlyOurOwnUnheld) {
    const std::string shared = Base + "/shared";
    MakeFolder(shared, 01777);
    WriteFile(Private + "/ours", "our bytes");
    const files::TFd folder(::open(shared.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    auto create = [&](const std::string& name) {
        std::string beside;
        int error = 0;
        files::TFd fd(files::CreateBeside(folder.Get(), name, 0644, beside, error));
        EXPECT_TRUE(fd) << std::strerror(error);
        return std::make_pair(std::move(fd), beside);
    };

    // The descriptor in the temporary pair is destroyed at the end of the statement, so this file
    // is closed and unlocked at once and counts as a leftover. The same holds for elsewhere,
    // otherName and theirs.
    const std::string left = create("x").second;
    auto [held, heldName] = create("x");
    const std::string elsewhere = create("x").second;
    // otherName lies beside "y", so cleanup for "x" must not see it.
    const std::string otherName = create("y").second;
    const std::string theirs = create("x").second;
    GiveToOther(shared + "/" + theirs);
    const std::string link = "x.linklinklink.part";
    ASSERT_EQ(::symlink((Private + "/ours").c_str(), (shared + "/" + link).c_str()), 0);
    const std::string folderBeside = "x.folderfolder.part";
    ASSERT_EQ(::mkdir((shared + "/" + folderBeside).c_str(), 0755), 0);
    const std::string pipe = "x.pipepipepipe.part";
    ASSERT_EQ(::mkfifo((shared + "/" + pipe).c_str(), 0644), 0);
    // An uppercase suffix and a bare "x.part" fall outside the pattern and must stay.
    const std::string upper = "x.ABCDEFGHIJKL.part";
    WriteFile(shared + "/" + upper, "");
    WriteFile(shared + "/x.part", "");
    for (const std::string& name : {link, folderBeside, pipe})
        ASSERT_TRUE(files::IsBesideName(name, "x")) << name;

    // Another process holds one, as a transfer of another job would.
    int ready[2];
    // The child writes one byte only after taking the lock, so cleanup runs while the lock is
    // surely held. If the child exits without writing, the read returns 0.
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int fd = ::openat(folder.Get(), elsewhere.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
            ::_exit(2);
        if (::write(ready[1], "1", 1) != 1)
            ::_exit(3);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool holding = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);

    if (holding)
        files::RemoveStaleBeside(folder.Get(), "x");
    ::kill(holder, SIGKILL);
    int status = 0;
    ::waitpid(holder, &status, 0);
    ASSERT_TRUE(holding) << "the other process took no lock";

    const std::map<std::string, struct stat> now = Listed(folder.Get());
    EXPECT_EQ(now.count(left), 0u) << "our leftover stayed";
    for (const std::string& kept : {heldName, elsewhere, otherName, theirs, link, folderBeside,
                                    pipe, upper, std::string("x.part")})
        EXPECT_EQ(now.count(kept), 1u) << kept;
    EXPECT_EQ(ReadFile(Private + "/ours"), "our bytes");

    // Let go, ours go; theirs and the rest stay.
    held.Reset();
    files::RemoveStaleBeside(folder.Get(), "x");
    const std::map<std::string, struct stat> after = Listed(folder.Get());
    EXPECT_EQ(after.count(heldName), 0u);
    EXPECT_EQ(after.count(elsewhere), 0u);
    for (const std::string& kept :
         {otherName, theirs, link, folderBeside, pipe, upper, std::string("x.part")})
        EXPECT_EQ(after.count(kept), 1u) << kept;
}

}  // namespace
