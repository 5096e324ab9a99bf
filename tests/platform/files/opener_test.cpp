/*
 * Tests the opener functions against names that lead through folders another user may write:
 * whether each part is judged, which errno and text a refusal carries, and what a walk records.
 * OpenerTest puts two files of ours in Private. Each case of the main table test gets a fresh
 * folder under Base, made by uid 0 or given to Other, and places links, pipes, devices or files in
 * it. It changes into that folder, opens through the `Open` helper, and compares the result with
 * `Expected`. It then writes "+" where a file was opened for writing, checks which of our files
 * changed, and puts their bytes back. OpenerWalkTest adds one fixed shared folder for the tests of
 * walking, folder making, reopening, listing, removing and setting times. The last test compares
 * Walk with the kernel's own open over thousands of names.
 */
#include "platform/files/opener.h"

#include "tests/platform/files/shared_folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using namespace filestest;

// How an open ended: opened, or refused with errno's number and a text.
enum class TGot { Opened, Link, Pipe, Device, File, ManyNames, Invalid, NotPlain, Missing };

// The defaulted == compares both fields, so a refusal with the right errno but a different text
// still fails the EXPECT_EQ.
struct TOutcome {
    int Error = 0;
    std::string Why;
    bool operator==(const TOutcome&) const = default;
};

// Lets gtest print an outcome on failure: "opened" for error 0, otherwise strerror of the errno,
// then the text in quotes.
std::ostream& operator<<(std::ostream& out, const TOutcome& outcome) {
    return out << (outcome.Error == 0 ? std::string("opened") : std::strerror(outcome.Error))
               << " \"" << outcome.Why << "\"";
}

// Turns the kind of ending a row expects into the errno and text the opener should give, naming
// `part` where the text names one. For example, TGot::Link with part "link" gives {ELOOP,
// LinkText("link")}.
TOutcome Expected(TGot got, const std::string& part) {
    switch (got) {
        case TGot::Opened:
            return {};
        case TGot::Link:
            return {ELOOP, LinkText(part)};
        case TGot::Pipe:
            return {EPERM, NodeText(part, "pipe")};
        case TGot::Device:
            return {EPERM, NodeText(part, "device")};
        case TGot::File:
            return {EPERM, NodeText(part, "file")};
        case TGot::ManyNames:
            return {EPERM, ManyNamesText(part)};
        // Reading a pipe or device expects EINVAL with an empty text, while appending expects
        // EINVAL with the fixed text "not a plain file".
        case TGot::Invalid:
            return {EINVAL, ""};
        case TGot::NotPlain:
            return {EINVAL, "not a plain file"};
        case TGot::Missing:
            return {ENOENT, ""};
    }
    // Reached only for a value outside the enum; it counts as opened.
    return {};
}

// What a row made: the name to open (a relative one from the folder under
// test), the part a refusal names, and the file an open reaches.
struct TMade {
    // Relative for the first-part rows: the test changes into the folder under test before
    // opening.
    std::string Name;
    // Empty where no part is refused, such as our own links or a missing name.
    std::string Part;
    // The path stat follows to get the node that an open should reach. It also decides whether
    // Ours or OursInDir should have gained a "+".
    std::string Reached;
    // Without a reader, opening the pipe for writing fails with ENXIO, as
    // ReopenOpensOnlyTheNodeJudged shows.
    files::TFd Reader;  // a pipe's, so that only the rules can refuse it
};

// Indexes kOperationNames and the three-entry columns of every row, so the order of these three
// must match both.
enum TOperation { Read, Append, Write };
const char* const kOperationNames[] = {"OpenForReading", "OpenForAppending",
                                       "Walk, MayWriteInPlace and Reopen for writing"};

// Opens the name as the operation does; the descriptor in `fd`, and a
// refusal's parts, where the operation tells them, in `refused`.
TOutcome Open(TOperation operation, const std::string& name, files::TFd& fd,
              files::TRefusal& refused) {
    // Error 0 with an empty Why is the opened outcome, so a path that leaves `got` untouched reads
    // as opened.
    TOutcome got;
    if (operation == Read) {
        // OpenForReading takes no TRefusal, so `refused` stays empty on this path and the caller
        // checks it only for the other two.
        fd = files::TFd(files::OpenForReading(name, got.Error, got.Why));
    } else if (operation == Append) {
        fd = files::TFd(files::OpenForAppending(name, got.Error, got.Why, &refused));
    } else {
        files::TNode node;
        files::TWalkOptions how;
        how.Refused = &refused;
        got.Error = files::Walk(name, node, got.Why, how);
        // Walk succeeds on a missing last part and leaves node.Exists() false. Writing in place
        // needs an existing node, so this turns that case into ENOENT, matching TGot::Missing for
        // Write.
        if (got.Error == 0 && !node.Exists())
            got.Error = ENOENT;
        // Each step runs only if the one before it succeeded, so the first refusal's errno and
        // text are the ones returned.
        if (got.Error == 0)
            got.Error = files::MayWriteInPlace(node, got.Why, &refused);
        if (got.Error == 0)
            fd = files::TFd(files::Reopen(node, O_WRONLY | O_APPEND, got.Error, got.Why, &refused));
    }
    return got;
}

// Adds two files of ours in Private, one directly inside it and one in Private/dir. Rows lead
// links to them, and each case checks their bytes afterwards.
class OpenerTest : public OtherUserTest {
protected:
    void SetUp() override {
        OtherUserTest::SetUp();
        // Stops when the base setup skipped or failed, so nothing is made under an unset Private.
        if (IsSkipped() || HasFatalFailure())
            return;
        Ours = Private + "/ours";
        WriteFile(Ours, "our bytes");
        ASSERT_EQ(::mkdir((Private + "/dir").c_str(), 0700), 0);
        OursInDir = Private + "/dir/ours";
        WriteFile(OursInDir, "our bytes in our folder");
    }

    // A name in our private folder, new for each row.
    std::string PrivateName(const std::string& what) {
        // Count only grows, so every call in one test gives a name not used before and symlink
        // never meets EEXIST. For example, the first PrivateName("link") gives Private +
        // "/link-1".
        return Private + "/" + what + "-" + std::to_string(++Count);
    }

    // With `theirs` the link is handed to the other user, making it a link another user owns. A
    // failed ASSERT here only leaves this helper, so callers check HasFatalFailure.
    void Link(const std::string& text, const std::string& at, bool theirs) {
        ASSERT_EQ(::symlink(text.c_str(), at.c_str()), 0) << at;
        if (theirs)
            GiveToOther(at);
    }

    std::string Ours, OursInDir;
    int Count = 0;
};

// Mode is used for both the folder and its "sub". Theirs makes Other the owner and TheirGroup
// gives the folder OtherGroup. Shared picks the row's Shared column instead of its Ours column.
struct TFolderKind {
    const char* What;
    mode_t Mode;
    bool TheirGroup;
    bool Theirs;
    bool Shared;
};

// Of these kinds, only the last is not shared. Another user's own folder counts as shared, since
// they may write in it.
const TFolderKind kFolderKinds[] = {
    {"a folder everyone may write, sticky", 01777, false, false, true},
    {"a group folder shared with them", 01770, true, false, true},
    {"a folder everyone may write, not sticky", 0777, false, false, true},
    {"another user's own folder", 0755, false, true, true},
    {"our own folder", 0755, false, false, false},
};

// Every part of a name is judged, not only the last: in each kind of folder
// others may write, another user's link is never followed and their pipe,
// device or file is never written in place, at whatever part they stand,
// while the user's own links keep working. In the user's own folder all of
// it behaves as open(2) would.
TEST_F(OpenerTest, EveryPartIsJudgedInEachKindOfSharedFolder) {
    using G = TGot;
    // A row places something in the folder under test and says how each operation should end there
    // and in our own folder.
    struct TRow {
        const char* What;
        std::function<void(const std::string& at, TMade& made)> Make;
        TGot Shared[3];  // read, append, write, where others may write
        TGot Ours[3];    // the same in our own folder
    };
    // Each row runs under all five folder kinds and all three operations, 15 cases, each in a
    // folder of its own.
    const TRow rows[] = {
        {"another user's link at the first part",
         [&](const std::string& at, TMade& made) {
             // The name "link/ours" is relative and resolved from the folder the test has changed
             // into, so their link is the first part.
             Link(Private + "/dir", at + "/link", true);
             made = {"link/ours", "link", OursInDir, {}};
         },
         {G::Link, G::Link, G::Link},
         {G::Opened, G::Opened, G::Opened}},
        {"another user's link in the middle",
         [&](const std::string& at, TMade& made) {
             Link(Private + "/dir", at + "/sub/link", true);
             made = {at + "/sub/link/ours", at + "/sub/link", OursInDir, {}};
         },
         {G::Link, G::Link, G::Link},
         {G::Opened, G::Opened, G::Opened}},
        {"another user's link at the last part",
         [&](const std::string& at, TMade& made) {
             Link(Ours, at + "/sub/link", true);
             made = {at + "/sub/link", at + "/sub/link", Ours, {}};
         },
         {G::Link, G::Link, G::Link},
         {G::Opened, G::Opened, G::Opened}},
        {"our own links at the first part",
         [&](const std::string& at, TMade& made) {
             Link("second", at + "/first", false);
             Link(Private + "/dir", at + "/second", false);
             // Part is empty because nothing is refused. "first" leads to "second", which leads to
             // Private/dir.
             made = {"first/ours", "", OursInDir, {}};
         },
         {G::Opened, G::Opened, G::Opened},
         {G::Opened, G::Opened, G::Opened}},
        {"our own links in the middle",
         [&](const std::string& at, TMade& made) {
             Link("second", at + "/sub/first", false);
             Link(Private + "/dir", at + "/sub/second", false);
             made = {at + "/sub/first/ours", "", OursInDir, {}};
         },
         {G::Opened, G::Opened, G::Opened},
         {G::Opened, G::Opened, G::Opened}},
        {"our own links at the last part",
         [&](const std::string& at, TMade& made) {
             Link("second", at + "/sub/first", false);
             Link("../sub/third", at + "/sub/second", false);
             Link(Ours, at + "/sub/third", false);
             made = {at + "/sub/first", "", Ours, {}};
         },
         {G::Opened, G::Opened, G::Opened},
         {G::Opened, G::Opened, G::Opened}},
        {"our own link to another user's link beside it",
         [&](const std::string& at, TMade& made) {
             // Our link names their link beside it, and the refusal names their link, not ours:
             // the parts reached through a link are judged as well.
             Link("link", at + "/sub/ours", false);
             Link(Ours, at + "/sub/link", true);
             made = {at + "/sub/ours", at + "/sub/link", Ours, {}};
         },
         {G::Link, G::Link, G::Link},
         {G::Opened, G::Opened, G::Opened}},
        {"our own link elsewhere to another user's link",
         [&](const std::string& at, TMade& made) {
             // Our link lies in Private, outside the folder under test, yet leads there. The
             // refusal still names their link at the end of it.
             const std::string ours = PrivateName("link");
             Link(at + "/sub/link", ours, false);
             Link(Ours, at + "/sub/link", true);
             made = {ours, at + "/sub/link", Ours, {}};
         },
         {G::Link, G::Link, G::Link},
         {G::Opened, G::Opened, G::Opened}},
        {"another user's pipe",
         [&](const std::string& at, TMade& made) {
             // A pipe is never read through OpenForReading and is not a plain file for appending.
             // Writing it in place is refused only where the pipe is theirs and others may write.
             const std::string pipe = at + "/sub/pipe";
             ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
             GiveToOther(pipe);
             made = {pipe, pipe, pipe,
                     files::TFd(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))};
         },
         {G::Invalid, G::NotPlain, G::Pipe},
         {G::Invalid, G::NotPlain, G::Opened}},
        {"another user's device",
         [&](const std::string& at, TMade& made) {
             const std::string device = at + "/sub/null";
             ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
             GiveToOther(device);
             made = {device, device, device, {}};
         },
         {G::Invalid, G::NotPlain, G::Device},
         {G::Invalid, G::NotPlain, G::Opened}},
        {"another user's plain file",
         [&](const std::string& at, TMade& made) {
             // Their plain file may be read anywhere others write. Appending and writing in place
             // are refused with the file's name.
             const std::string file = at + "/sub/file";
             WriteFile(file, "their bytes", 0666);
             GiveToOther(file);
             made = {file, file, file, {}};
         },
         {G::Opened, G::File, G::File},
         {G::Opened, G::Opened, G::Opened}},
        {"our own link elsewhere to another user's plain file",
         [&](const std::string& at, TMade& made) {
             const std::string file = at + "/sub/file";
             WriteFile(file, "their bytes", 0666);
             GiveToOther(file);
             const std::string ours = PrivateName("link");
             Link(file, ours, false);
             made = {ours, file, file, {}};
         },
         {G::Opened, G::File, G::File},
         {G::Opened, G::Opened, G::Opened}},
        {"another user's plain file in their folder in the middle",
         [&](const std::string& at, TMade& made) {
             // Their folder in the middle makes their file refused for appending and writing even
             // in our own folder kind. Its column for ours matches its column for shared.
             MakeFolder(at + "/sub/theirs", 0755, Other, OtherGroup);
             const std::string file = at + "/sub/theirs/file";
             WriteFile(file, "their bytes", 0666);
             GiveToOther(file);
             made = {file, file, file, {}};
         },
         {G::Opened, G::File, G::File},
         {G::Opened, G::File, G::File}},
        {"our own file in another user's folder in the middle",
         [&](const std::string& at, TMade& made) {
             // Our own file stays open to every operation even with their folder in the middle.
             MakeFolder(at + "/sub/theirs", 0755, Other, OtherGroup);
             const std::string file = at + "/sub/theirs/file";
             WriteFile(file, "our bytes");
             made = {file, file, file, {}};
         },
         {G::Opened, G::Opened, G::Opened},
         {G::Opened, G::Opened, G::Opened}},
        {"our own pipe",
         [&](const std::string& at, TMade& made) {
             const std::string pipe = at + "/sub/pipe";
             ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
             made = {pipe, pipe, pipe,
                     files::TFd(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))};
         },
         {G::Invalid, G::NotPlain, G::Opened},
         {G::Invalid, G::NotPlain, G::Opened}},
        {"our own device",
         [&](const std::string& at, TMade& made) {
             const std::string device = at + "/sub/null";
             ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
             made = {device, device, device, {}};
         },
         {G::Invalid, G::NotPlain, G::Opened},
         {G::Invalid, G::NotPlain, G::Opened}},
        {"our own plain file",
         [&](const std::string& at, TMade& made) {
             const std::string file = at + "/sub/file";
             WriteFile(file, "our bytes");
             made = {file, file, file, {}};
         },
         {G::Opened, G::Opened, G::Opened},
         {G::Opened, G::Opened, G::Opened}},
        {"a second name of our private file",
         [&](const std::string& at, TMade& made) {
             // A hard link gives our private file a second name in the shared folder. Reading it
             // passes, while appending and writing are refused there as ManyNames.
             const std::string file = at + "/sub/file";
             ASSERT_EQ(::link(Ours.c_str(), file.c_str()), 0);
             made = {file, file, Ours, {}};
         },
         {G::Opened, G::ManyNames, G::ManyNames},
         {G::Opened, G::Opened, G::Opened}},
        {"nothing of that name",
         [&](const std::string& at, TMade& made) {
             // Only appending makes a missing file; reading and writing in place give ENOENT with
             // an empty text.
             made = {at + "/sub/new", "", at + "/sub/new", {}};
         },
         {G::Missing, G::Opened, G::Missing},
         {G::Missing, G::Opened, G::Missing}},
    };

    // Numbers the folders, so each combination gets a fresh "folder-N" under Base and nothing left
    // by one case meets the next.
    int folders = 0;
    for (const TFolderKind& kind : kFolderKinds) {
        for (const TRow& row : rows) {
            for (const TOperation operation : {Read, Append, Write}) {
                SCOPED_TRACE(std::string(row.What) + " in " + kind.What + ": " +
                             kOperationNames[operation]);
                const std::string at = Base + "/folder-" + std::to_string(++folders);
                // Folders belong to uid 0 unless the kind is the other user's own folder.
                const uid_t owner = kind.Theirs ? Other : 0;
                const gid_t group = kind.Theirs || kind.TheirGroup ? OtherGroup : 0;
                MakeFolder(at, kind.Mode, owner, group);
                MakeFolder(at + "/sub", kind.Mode, owner, group);
                TMade made;
                row.Make(at, made);
                // An ASSERT failing inside Make only left the lambda, so this stops the case
                // before it opens anything.
                ASSERT_FALSE(HasFatalFailure());
                // Relative names in the first-part rows resolve from here.
                ASSERT_EQ(::chdir(at.c_str()), 0);

                const TGot want = (kind.Shared ? row.Shared : row.Ours)[operation];
                files::TFd fd;
                files::TRefusal refused;
                const TOutcome got = Open(operation, made.Name, fd, refused);
                EXPECT_EQ(got, Expected(want, made.Part));
                // The same refusal in parts, for a caller that names the
                // file itself: "it" only for the name as given.
                const bool namesPart = want == G::Link || want == G::Pipe || want == G::Device ||
                                       want == G::File || want == G::ManyNames;
                // OpenForReading gets no TRefusal, so the parts are checked only for appending and
                // writing.
                if (operation != Read) {
                    EXPECT_EQ(refused.Part, namesPart ? made.Part : "");
                    // IsName is true only when the refused part is the whole name as given. For
                    // example, it is true for the last-part link row, where Name and Part are both
                    // at + "/sub/link", and false for "link/ours", whose Part is "link".
                    EXPECT_EQ(refused.IsName, namesPart && made.Part == made.Name);
                    if (namesPart) {
                        // The full text ends with the refused part and the reason the parts give,
                        // so a caller can rebuild the message with its own name.
                        EXPECT_TRUE(got.Why.ends_with(": " + made.Part + " " + refused.Reason))
                            << refused.Reason;
                    }
                }
                // A descriptor exists exactly when the outcome is "opened".
                EXPECT_EQ(bool(fd), got.Error == 0);
                if (fd) {
                    // What was opened is the node the name leads to, and
                    // only ours was made.
                    struct stat opened {
                    }, reached{};
                    ASSERT_EQ(::fstat(fd.Get(), &opened), 0);
                    // stat follows links, so a name reached through one is compared by the node it
                    // leads to.
                    ASSERT_EQ(::stat(made.Reached.c_str(), &reached), 0);
                    EXPECT_TRUE(SameNode(opened, reached));
                    // Only plain files get the "+". The checks below expect "+" in Ours or
                    // OursInDir exactly when that file was Reached and opened for appending or
                    // writing.
                    if (S_ISREG(opened.st_mode) && operation != Read) {
                        EXPECT_EQ(::write(fd.Get(), "+", 1), 1);
                    }
                }
                EXPECT_EQ(
                    ReadFile(Ours),
                    "our bytes" +
                        std::string(made.Reached == Ours && fd && operation != Read ? "+" : ""));
                // Puts the bytes back, so the next case starts from the same contents.
                WriteFile(Ours, "our bytes");
                EXPECT_EQ(ReadFile(OursInDir),
                          "our bytes in our folder" +
                              std::string(
                                  made.Reached == OursInDir && fd && operation != Read ? "+" : ""));
                WriteFile(OursInDir, "our bytes in our folder");
                // Leaves the folder under test before the next case makes another.
                ASSERT_EQ(::chdir(Base.c_str()), 0);
            }
        }
    }
}

// A sticky folder everyone may write, holding our file, pipe and folder,
// our links of every sort, and another user's link to our private folder.
class OpenerWalkTest : public OpenerTest {
protected:
    // Besides plain entries, makes links of every sort. chain1 leads to chain2 and then to
    // ../shared/file. loop1 and loop2 name each other. dangling names the missing "gone". root and
    // dot name "/" and ".". Only "theirs" is given to the other user, and it leads to Private/dir.
    void SetUp() override {
        OpenerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Shared = Base + "/shared";
        MakeFolder(Shared, 01777);
        WriteFile(Shared + "/file", "our bytes in the shared folder");
        ASSERT_EQ(::mkfifo((Shared + "/pipe").c_str(), 0600), 0);
        ASSERT_EQ(::mkdir((Shared + "/folder").c_str(), 0755), 0);
        Link(Ours, Shared + "/mine", false);
        Link(Private + "/dir", Shared + "/minedir", false);
        Link("gone", Shared + "/dangling", false);
        Link("chain2", Shared + "/chain1", false);
        Link("../shared/file", Shared + "/chain2", false);
        Link("/", Shared + "/root", false);
        Link(".", Shared + "/dot", false);
        Link("loop2", Shared + "/loop1", false);
        Link("loop1", Shared + "/loop2", false);
        Link(Private + "/dir", Shared + "/theirs", true);
    }

    std::string Shared;
};

// The node and folder a descriptor holds, as stat tells them by name.
::testing::AssertionResult Holds(const files::TFd& fd, const std::string& path,
                                 bool follow = true) {
    // `follow` picks stat or lstat, so a link itself can be checked when the walk did not follow
    // the last part.
    struct stat held {
    }, named{};
    if (!fd || ::fstat(fd.Get(), &held) != 0)
        return ::testing::AssertionFailure() << "nothing held for " << path;
    if ((follow ? ::stat(path.c_str(), &named) : ::lstat(path.c_str(), &named)) != 0)
        return ::testing::AssertionFailure() << "no " << path;
    if (!SameNode(held, named))
        return ::testing::AssertionFailure() << "not " << path;
    return ::testing::AssertionSuccess();
}

// Where a name led: the last part as named, and as reached through links.
TEST_F(OpenerWalkTest, TheLastPartIsKeptAsNamedAndAsReached) {
    const std::string s = Shared;
    // Node empty means nothing has the name. NamedFolder and NamedName give the last part as
    // written, while Folder and Name give it after links. Shown is the name as the walk shows it.
    // A row with an Error checks only the errno and Why.
    struct TRow {
        std::string Walked;
        bool FollowLast = true;
        int Error = 0;
        std::string Why = {};
        std::string Node = {};  // empty: nothing has the name
        std::string NamedFolder = {}, NamedName = {}, Folder = {}, Name = {};
        bool ThroughLink = false;
        std::string Shown = {};
        bool FolderOnly = false;
    };
    // As traced in the chain1 row: NamedName is "chain1", Name is "file" and ThroughLink is true.
    // Shown is s + "/../shared/file", the last link's text joined to its folder and not shortened.
    const TRow rows[] = {
        {s + "/file", true, 0, "", s + "/file", s, "file", s, "file", false, s + "/file"},
        {s + "//./file", true, 0, "", s + "/file", s, "file", s, "file", false, s + "/file"},
        {s + "/mine", true, 0, "", Ours, s, "mine", Private, "ours", true, Ours},
        {s + "/mine", false, 0, "", s + "/mine", s, "mine", s, "mine", false, s + "/mine"},
        {s + "/minedir/ours", true, 0, "", OursInDir, Private + "/dir", "ours", Private + "/dir",
         "ours", false, OursInDir},
        {s + "/chain1", true, 0, "", s + "/file", s, "chain1", s, "file", true,
         s + "/../shared/file"},
        // The user's own link that names nothing: the missing node where it
        // points, for the caller to refuse or make.
        {s + "/dangling", true, 0, "", "", s, "dangling", s, "gone", true, s + "/gone"},
        // ".." is the folder above the one reached, never the text shortened.
        {s + "/minedir/..", true, 0, "", Private, Private + "/dir", "..", Private + "/dir", "..",
         false, Private + "/dir/.."},
        {s + "/theirs/../ours", true, ELOOP, LinkText(s + "/theirs")},
        {s + "/theirs", false, 0, "", s + "/theirs", s, "theirs", s, "theirs", false,
         s + "/theirs"},
        {s + "/root", true, 0, "", "/", s, "root", "/", ".", true, s + "/root", true},
        {s + "/dot", true, 0, "", s, s, "dot", s, ".", true, s + "/dot", true},
        {"/", true, 0, "", "/", "/", ".", "/", ".", false, "/", true},
        {s + "/minedir/", true, 0, "", Private + "/dir", s, "minedir", Private, "dir", true,
         Private + "/dir", true},
        {s + "/new/", true, 0, "", "", s, "new", s, "new", false, s + "/new", true},
        {s + "/file/", true, ENOTDIR, ""},
        {s + "/file/more", true, ENOTDIR, ""},
        {s + "/pipe/more", true, ENOTDIR, ""},
        {s + "/gone/more", true, ENOENT, ""},
        {s + "/dangling/more", true, ENOENT, ""},
        {s + "/loop1", true, ELOOP, ""},
        {s + "/loop1/more", true, ELOOP, ""},
        {"", true, ENOENT, ""},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE("\"" + row.Walked + "\"" + (row.FollowLast ? "" : " not following the last"));
        files::TNode node;
        std::string why;
        files::TWalkOptions how;
        how.FollowLast = row.FollowLast;
        EXPECT_EQ(files::Walk(row.Walked, node, why, how), row.Error);
        EXPECT_EQ(why, row.Why);
        // After a refusal or failure the node is left unchecked.
        if (row.Error != 0)
            continue;
        EXPECT_EQ(node.Exists(), !row.Node.empty());
        if (!row.Node.empty()) {
            // Where the last part is not followed, as with "mine", Holds uses lstat, so Node must
            // be the link itself.
            EXPECT_TRUE(Holds(node.Node, row.Node, row.FollowLast));
        }
        EXPECT_TRUE(Holds(node.NamedFolder, row.NamedFolder));
        EXPECT_EQ(node.NamedName, row.NamedName);
        EXPECT_TRUE(Holds(node.Folder, row.Folder));
        EXPECT_EQ(node.Name, row.Name);
        EXPECT_EQ(node.ThroughLink, row.ThroughLink);
        EXPECT_EQ(node.Shown, row.Shown);
        EXPECT_EQ(node.FolderOnly, row.FolderOnly);
        struct stat folder {};
        ASSERT_EQ(::stat(row.Folder.c_str(), &folder), 0);
        // The folder's status is compared by inode only.
        EXPECT_EQ(node.FolderStatus.st_ino, folder.st_ino);
    }
}

// Links are followed as far as the kernel follows them, and no further.
TEST_F(OpenerWalkTest, FortyLinksAreFollowedAndNotOneMore) {
    // The counts sit around forty: 1, 39 and 40 must open, while 41 and 60 must fail with ELOOP,
    // from the kernel and from both opener calls alike.
    for (const int count : {1, 39, 40, 41, 60}) {
        SCOPED_TRACE(std::to_string(count) + " links");
        const std::string chain = Shared + "/chain-" + std::to_string(count) + "-";
        for (int i = 0; i < count; ++i) {
            // Each link names the next by a relative name, and the last one names "file". With
            // count 3: chain-3-0 leads to chain-3-1, then chain-3-2, then file.
            const std::string next =
                i + 1 < count ? "chain-" + std::to_string(count) + "-" + std::to_string(i + 1)
                              : "file";
            Link(next, chain + std::to_string(i), false);
        }
        const std::string first = chain + "0";
        const files::TFd kernels(::open(first.c_str(), O_RDONLY | O_CLOEXEC));
        // errno is read at once, before another call can change it.
        const int kernelError = kernels ? 0 : errno;
        EXPECT_EQ(kernelError, count <= 40 ? 0 : ELOOP);
        files::TNode node;
        std::string why;
        EXPECT_EQ(files::Walk(first, node, why), kernelError);
        int error = 0;
        const files::TFd read(files::OpenForReading(first, error, why));
        EXPECT_EQ(error, kernelError);
        if (read) {
            EXPECT_EQ(ReadAll(read.Get()), "our bytes in the shared folder");
        }
    }
}

// Folders missing on the way are made, and only on a way judged: never
// through another user's link, never where a file stands.
TEST_F(OpenerWalkTest, MissingFoldersAreMadeOnlyOnTheWayJudged) {
    // OpenFolder's last argument collects the folders it made, from the outermost in.
    std::vector<std::string> made;
    files::TNode node;
    std::string why;
    ASSERT_EQ(files::OpenFolder(Shared + "/a/b/c", true, node, why, &made), 0) << why;
    EXPECT_EQ(made, (std::vector<std::string>{Shared + "/a", Shared + "/a/b", Shared + "/a/b/c"}));
    EXPECT_TRUE(node.IsFolder());
    EXPECT_TRUE(Holds(node.Node, Shared + "/a/b/c"));
    struct stat status {};
    ASSERT_EQ(::stat((Shared + "/a/b/c").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);  // 0777 less the umask
    // The folders made belong to uid 0, not to any owner of the shared folder.
    EXPECT_EQ(status.st_uid, 0u);

    // The last part stays missing unless asked for.
    made.clear();
    // With MakeFolders, Walk makes only the parts before the last one. The last part stays
    // missing, and its folder is held in node.Folder.
    files::TWalkOptions how;
    how.MakeFolders = true;
    how.Made = &made;
    ASSERT_EQ(files::Walk(Shared + "/x/y/file", node, why, how), 0) << why;
    EXPECT_EQ(made, (std::vector<std::string>{Shared + "/x", Shared + "/x/y"}));
    EXPECT_FALSE(node.Exists());
    EXPECT_TRUE(Holds(node.Folder, Shared + "/x/y"));
    EXPECT_FALSE(fs::exists(Shared + "/x/y/file"));

    made.clear();
    // Making is refused at their link: nothing is made in the shared folder or in Private/dir
    // behind it.
    EXPECT_EQ(files::OpenFolder(Shared + "/theirs/new/deeper", true, node, why, &made), ELOOP);
    EXPECT_EQ(why, LinkText(Shared + "/theirs"));
    EXPECT_TRUE(made.empty());
    EXPECT_FALSE(fs::exists(Private + "/dir/new"));

    made.clear();
    why.clear();
    // Our own link is followed, and the new folder is made where it leads.
    EXPECT_EQ(files::OpenFolder(Shared + "/minedir/new", true, node, why, &made), 0) << why;
    EXPECT_EQ(made, (std::vector<std::string>{Private + "/dir/new"}));
    EXPECT_TRUE(fs::is_directory(Private + "/dir/new"));

    // With making asked or not, a file standing in the way gives ENOTDIR. Without making, a
    // missing name gives ENOENT and nothing is made.
    EXPECT_EQ(files::OpenFolder(Shared + "/file/new", true, node, why), ENOTDIR);
    EXPECT_EQ(files::OpenFolder(Shared + "/file", true, node, why), ENOTDIR);
    EXPECT_EQ(files::OpenFolder(Shared + "/file", false, node, why), ENOTDIR);
    EXPECT_EQ(files::OpenFolder(Shared + "/none", false, node, why), ENOENT);
    EXPECT_FALSE(fs::exists(Shared + "/none"));
}

// A node is opened again only while it is the one judged; what the flags
// would change happens only then.
TEST_F(OpenerWalkTest, ReopenOpensOnlyTheNodeJudged) {
    const std::string file = Shared + "/file";
    files::TNode node;
    std::string why;
    ASSERT_EQ(files::Walk(file, node, why), 0);
    WriteFile(Shared + "/other", "bytes put in its place");
    // Puts another node under the name after Walk judged the first. Reopen must refuse it with
    // EAGAIN and leave the new file untruncated.
    ASSERT_EQ(::rename((Shared + "/other").c_str(), file.c_str()), 0);
    int error = 0;
    EXPECT_EQ(files::Reopen(node, O_WRONLY | O_TRUNC, error, why), -1);
    EXPECT_EQ(error, EAGAIN);
    EXPECT_EQ(why, file + " changed while it was opened");
    EXPECT_EQ(ReadFile(file), "bytes put in its place");

    ASSERT_EQ(files::Walk(file, node, why), 0);
    {
        const files::TFd fd(files::Reopen(node, O_WRONLY | O_TRUNC, error, why));
        ASSERT_TRUE(fd) << error;
        // O_NONBLOCK was not asked, so the descriptor must not carry it.
        EXPECT_EQ(::fcntl(fd.Get(), F_GETFL) & O_NONBLOCK, 0);
    }
    EXPECT_EQ(ReadFile(file), "");
    {
        // Asked for, O_NONBLOCK stays on the descriptor Reopen returns.
        const files::TFd fd(files::Reopen(node, O_RDONLY | O_NONBLOCK, error, why));
        ASSERT_TRUE(fd) << error;
        EXPECT_NE(::fcntl(fd.Get(), F_GETFL) & O_NONBLOCK, 0);
    }

    // A folder is opened from its own descriptor, whatever took its name.
    const std::string folder = Shared + "/folder";
    ASSERT_EQ(files::Walk(folder, node, why), 0);
    // Copied before the rename, because the name then leads to another folder.
    struct stat judged = node.Status;
    ASSERT_EQ(::mkdir((Shared + "/other").c_str(), 0755), 0);
    ASSERT_EQ(::rename((Shared + "/other").c_str(), folder.c_str()), 0);
    {
        const files::TFd fd(files::Reopen(node, O_RDONLY | O_DIRECTORY, error, why));
        ASSERT_TRUE(fd) << error;
        struct stat opened {};
        ASSERT_EQ(::fstat(fd.Get(), &opened), 0);
        EXPECT_TRUE(SameNode(opened, judged));
    }

    // A pipe nobody reads is never waited for.
    ::alarm(60);  // hang guard: the pipe is opened without waiting
    ASSERT_EQ(files::Walk(Shared + "/pipe", node, why), 0);
    // With no reader, Reopen gives ENXIO instead of waiting. The alarm ends a run that would wait.
    EXPECT_EQ(files::Reopen(node, O_WRONLY, error, why), -1);
    EXPECT_EQ(error, ENXIO);
    const files::TFd reader(::open((Shared + "/pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader);
    {
        // Once a reader exists the same open succeeds, and since O_NONBLOCK was not asked, the
        // descriptor is blocking.
        const files::TFd fd(files::Reopen(node, O_WRONLY, error, why));
        ASSERT_TRUE(fd) << error;
        EXPECT_EQ(::fcntl(fd.Get(), F_GETFL) & O_NONBLOCK, 0);
    }
    ::alarm(0);

    // Walk succeeds on the missing name, and Reopen then gives ENOENT.
    ASSERT_EQ(files::Walk(Shared + "/none", node, why), 0);
    EXPECT_EQ(files::Reopen(node, O_RDONLY, error, why), -1);
    EXPECT_EQ(error, ENOENT);
}

// Listing, making, removing and setting times walk the name the same way.
TEST_F(OpenerWalkTest, ListMakeRemoveAndSetTimesWalkTheSameWay) {
    std::vector<files::TEntry> entries;
    std::string why;
    // Entries carry the status of each entry itself: "mine" shows as a link, not as the file it
    // leads to.
    ASSERT_EQ(files::ListFolder(Shared, entries, why), 0);
    std::vector<std::string> names;
    for (const files::TEntry& entry : entries) {
        names.push_back(entry.Name);
        if (entry.Name == "mine") {
            EXPECT_TRUE(S_ISLNK(entry.Status.st_mode));
        } else if (entry.Name == "folder") {
            EXPECT_TRUE(S_ISDIR(entry.Status.st_mode));
        }
    }
    std::sort(names.begin(), names.end());
    // The sorted names hold no "." or "..", so the listing leaves both out.
    EXPECT_EQ(names, (std::vector<std::string>{"chain1", "chain2", "dangling", "dot", "file",
                                               "folder", "loop1", "loop2", "mine", "minedir",
                                               "pipe", "root", "theirs"}));
    EXPECT_EQ(files::ListFolder(Shared + "/theirs", entries, why), ELOOP);
    EXPECT_EQ(why, LinkText(Shared + "/theirs"));
    why.clear();
    // ListFolder follows our own link to Private/dir, where OursInDir is its only entry.
    ASSERT_EQ(files::ListFolder(Shared + "/minedir", entries, why), 0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Name, "ours");

    EXPECT_EQ(files::MakeFolder(Shared + "/made", why), 0);
    EXPECT_TRUE(fs::is_directory(Shared + "/made"));
    EXPECT_EQ(files::MakeFolder(Shared + "/made", why), EEXIST);
    // An existing name, even our dangling link, gives EEXIST, and the missing "gone" it names is
    // not made. OpenForAppending below does follow that link.
    EXPECT_EQ(files::MakeFolder(Shared + "/dangling", why), EEXIST);
    EXPECT_FALSE(fs::exists(Shared + "/gone"));
    EXPECT_EQ(files::MakeFolder(Shared + "/none/made", why), ENOENT);
    EXPECT_EQ(files::MakeFolder(Shared + "/theirs/made", why), ELOOP);
    EXPECT_FALSE(fs::exists(Private + "/dir/made"));

    why.clear();
    // Their link in the middle stops the removal before anything is touched.
    EXPECT_EQ(files::Remove(Shared + "/theirs/ours", why), ELOOP);
    EXPECT_EQ(why, LinkText(Shared + "/theirs"));
    EXPECT_TRUE(fs::exists(OursInDir));
    // Removing "mine" removes the link and leaves Ours and its bytes in place. A second removal
    // gives ENOENT.
    EXPECT_EQ(files::Remove(Shared + "/mine", why), 0);
    EXPECT_FALSE(fs::is_symlink(Shared + "/mine"));
    EXPECT_EQ(ReadFile(Ours), "our bytes");
    EXPECT_EQ(files::Remove(Shared + "/mine", why), ENOENT);
    WriteFile(Shared + "/made/file", "");
    // A folder is removed only once empty.
    EXPECT_EQ(files::Remove(Shared + "/made", why), ENOTEMPTY);
    EXPECT_EQ(files::Remove(Shared + "/made/file", why), 0);
    EXPECT_EQ(files::Remove(Shared + "/made", why), 0);
    EXPECT_FALSE(fs::exists(Shared + "/made"));

    const std::time_t when = 1000000000;
    // Reads the modification time, following the last link or not.
    auto modified = [](const std::string& path, bool follow = true) {
        struct stat status {};
        EXPECT_EQ(follow ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status), 0);
        return status.st_mtime;
    };
    EXPECT_EQ(files::SetTimes(Shared + "/file", when, why), 0);
    EXPECT_EQ(modified(Shared + "/file"), when);
    // SetTimes follows our link and changes Private/dir, while the link's own time stays as it
    // was.
    const std::time_t linkBefore = modified(Shared + "/minedir", false);
    EXPECT_EQ(files::SetTimes(Shared + "/minedir", when, why), 0);
    EXPECT_EQ(modified(Private + "/dir"), when);
    EXPECT_EQ(modified(Shared + "/minedir", false), linkBefore);
    const std::string theirs = Shared + "/their-file";
    WriteFile(theirs, "their bytes");
    GiveToOther(theirs);
    const std::time_t theirsBefore = modified(theirs);
    // Their file is refused with EPERM and the "file" text, and its time stays unchanged.
    EXPECT_EQ(files::SetTimes(theirs, when, why), EPERM);
    EXPECT_EQ(why, NodeText(theirs, "file"));
    EXPECT_EQ(modified(theirs), theirsBefore);
    EXPECT_EQ(files::SetTimes(Shared + "/pipe", when, why), EINVAL);
    EXPECT_EQ(files::SetTimes(Shared + "/none", when, why), ENOENT);
    EXPECT_EQ(files::SetTimes(Shared + "/theirs/ours", when, why), ELOOP);
    EXPECT_NE(modified(OursInDir), when);
}

// A missing name that ends in "/" names a folder: no file is made for it.
TEST_F(OpenerWalkTest, AppendingMakesNoFileForAFolderName) {
    int error = 0;
    std::string why;
    // A missing name ending in "/" gives EISDIR, and no file is made.
    EXPECT_EQ(files::OpenForAppending(Shared + "/new/", error, why), -1);
    EXPECT_EQ(error, EISDIR);
    EXPECT_FALSE(fs::exists(Shared + "/new"));
    // Through the user's own link that names nothing, as open(2) would.
    const files::TFd fd(files::OpenForAppending(Shared + "/dangling", error, why));
    ASSERT_TRUE(fd) << error << why;
    EXPECT_TRUE(fs::is_regular_file(Shared + "/gone"));
}

// Where everything is the user's own, a name leads where the kernel's own
// walk leads: every name of up to three parts over a small tree of folders,
// files and links of every sort ("..", ".", "//", a trailing "/", links
// relative, absolute, dangling and looping).
TEST(OpenerKernelTest, WhereAllIsOursANameLeadsWhereTheKernelWalks) {
    const std::string root = testenv::TempPath("as-the-kernel");
    fs::create_directories(root + "/a/b");
    WriteFile(root + "/f", "f");
    WriteFile(root + "/a/f", "a/f");
    WriteFile(root + "/a/b/f", "a/b/f");
    // The root's last part lets l9 leave the root through ".." and come back in by name.
    const std::string name = fs::path(root).filename();
    // The links cover relative, absolute, dangling (l4), looping (l5 and l6) and trailing-slash
    // (l0) texts. "up" and "top" exist only inside a and a/b.
    const std::pair<const char*, std::string> links[] = {
        {"l1", "a"},       {"l2", "a/b/.."},  {"l3", root + "/a/b"},
        {"l4", "missing"}, {"l5", "l6"},      {"l6", "l5"},
        {"l7", "f"},       {"l8", "."},       {"l9", "../" + name + "/a"},
        {"a/up", ".."},    {"a/b/top", root}, {"l0", "l1/"},
    };
    for (const auto& [at, text] : links)
        ASSERT_EQ(::symlink(text.c_str(), (root + "/" + at).c_str()), 0) << at;
    // Held so the test can return to its starting folder after changing into the root.
    const files::TFd started(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::chdir(root.c_str()), 0);

    // The empty part makes names with "//" and a trailing "/". "x" names nothing.
    const char* const parts[] = {"a",  "b",  "f",  "..", ".",  "",   "l0", "l1",  "l2",
                                 "l3", "l4", "l5", "l7", "l8", "l9", "up", "top", "x"};
    std::vector<std::string> names;
    // With 18 parts this gives 18 + 324 + 5832 = 6174 names, each walked relative and absolute:
    // 12348 walks.
    for (const char* first : parts) {
        names.push_back(first);
        for (const char* second : parts) {
            names.push_back(std::string(first) + "/" + second);
            for (const char* third : parts)
                names.push_back(std::string(first) + "/" + second + "/" + third);
        }
    }
    int differ = 0;
    for (const std::string& walked : names) {
        for (const std::string& path : {walked, root + "/" + walked}) {
            // An O_PATH open follows the last link like Walk's default and needs no read or write
            // permission, so it gives the kernel's answer for the node alone.
            const files::TFd kernels(::open(path.c_str(), O_PATH | O_CLOEXEC));
            const int kernelError = kernels ? 0 : errno;
            files::TNode node;
            std::string why;
            int error = files::Walk(path, node, why);
            // A missing node counts as ENOENT, as the kernel's open gives.
            if (error == 0 && !node.Exists())
                error = ENOENT;
            bool same = error == kernelError;
            if (same && error == 0) {
                struct stat kernelStatus {};
                same = ::fstat(kernels.Get(), &kernelStatus) == 0 &&
                       SameNode(kernelStatus, node.Status);
            }
            // Every difference is counted, but only the first ten are reported.
            if (!same && ++differ <= 10)
                ADD_FAILURE() << '"' << path << "\": the kernel gives "
                              << std::strerror(kernelError) << ", the walk "
                              << std::strerror(error);
        }
    }
    EXPECT_EQ(differ, 0);
    // Returns to the folder held before the chdir.
    ASSERT_EQ(::fchdir(started.Get()), 0);
}

}  // namespace
