/*
 * Exercises the archive classes end to end in two modes: mode 1 builds ALPkArchive with PkTools
 * and any other mode builds ALGlArchive with GlTools. Compress and Decompress wrap Create, or
 * ReadDirectory, SetMarkState and Extract, around an ALEntryList. unzip, tar, zip and libarchive
 * (through WriteArchive) make or check the other side. The tests cover wildcard matching, which
 * files a pattern adds, round trips, zip64 sizes and counts, hostile and damaged input,
 * cancelling, and descriptor use at great depth. TestMonitor records each progress report, and
 * through OnProgress a test can set an error on the live archive while it runs.
 */
#include "platform/archive/archive.h"

#include "platform/archive/wildcard.h"
#include "platform/bcl/printable_text.h"
#include "tests/platform/archive/hostile.h"
#include "tests/platform/archive/repeating_text.h"
#include "tests/support/test_env.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using archivetest::Hostile;
using archivetest::Quoted;
using archivetest::Shell;
using Names = std::vector<std::string>;

// Reads the whole file in binary mode, so the bytes come back unchanged for exact comparison.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binary mode, replacing any earlier contents; the temporary stream flushes and closes at the end
// of the statement, so a Read right after sees the data.
void Write(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// A folder of its own for each test.
std::string Folder(const std::string& name) {
    // The trailing slash lets callers join names directly, as in in + "a.txt".
    const std::string path = testenv::TempPath(name) + "/";
    fs::create_directories(path);
    return path;
}

// Walks `folder` recursively and returns every file and folder as a sorted path relative to it,
// such as "sub/inner.txt". Tests can then compare it with a fixed list whatever order the
// directory yields.
Names FilesIn(const std::string& folder) {
    Names names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Calls a function at each report; records the percentages.
class TestMonitor : public al::ALMonitor {
public:
    // Records the name and percent before calling OnProgress, so a callback can look at
    // Names.back() to see which member is being reported.
    void Progress(const std::string& name, int percent) override {
        Names.push_back(name);
        Percents.push_back(percent);
        if (OnProgress)
            OnProgress(percent);
    }
    std::vector<std::string> Names;
    std::vector<int> Percents;
    std::function<void(int)> OnProgress;
};

// Mode 1 picks ALPkArchive, whose output unzip reads; any other mode, 2 in these tests, picks
// ALGlArchive, whose output tar -z reads.
std::unique_ptr<al::ALArchive> MakeArchive(int mode, const std::string& path) {
    if (mode == 1)
        return std::make_unique<al::ALPkArchive>(path);
    return std::make_unique<al::ALGlArchive>(path);
}

al::ALToolKit Tools(int mode) {
    return mode == 1 ? al::PkTools(6, 15, 8) : al::GlTools(4);
}

// Returns Create's result. Tests expect the number of files added on success, or a negative status
// such as -1188 after a cancel. `live` is set before Create runs, so a monitor callback can reach
// the archive while it works.
int Compress(int mode, const std::string& pattern, const std::string& archive,
             al::ALMonitor* monitor = nullptr, al::ALArchive** live = nullptr) {
    auto target = MakeArchive(mode, archive);
    if (live)
        *live = target.get();
    al::ALEntryList list(monitor, Tools(mode));
    // Only the pattern's own folder is searched, so each entry's archive name is the bare file
    // name.
    list.AddWildCardFiles(pattern, 0);
    return target->Create(list);
}

// Extracts into `folder` the entries whose names match `pattern`.
int Decompress(int mode, const std::string& archive, const std::string& folder,
               const std::string& pattern = "", al::ALMonitor* monitor = nullptr,
               al::ALArchive** live = nullptr) {
    auto source = MakeArchive(mode, archive);
    if (live)
        *live = source.get();
    al::ALEntryList list(monitor, Tools(mode));
    // A directory that cannot be read returns its status code at once, so Extract never runs on a
    // half-read list.
    if (source->ReadDirectory(list) < 0)
        return source->mStatus.GetStatusCode();
    // Prefixing each storage name with `folder` decides where the entry is written; Folder's
    // trailing slash makes the join a path, e.g. out + "text.txt".
    for (al::ALEntry* entry = list.GetFirstEntry(); entry; entry = entry->GetNextEntry())
        entry->mpStorageObject->mName =
            al::ALName(folder, al::AL_MIXED) + entry->mpStorageObject->mName.GetName();
    // The default empty pattern marks every entry, which is why plain Decompress calls extract all
    // 3 files. "*.TXT" marks only text.txt, since matching ignores case.
    list.SetMarkState(pattern, 1);
    return source->Extract(list);
}

// An archive of the members, written by libarchive (names the other tools
// would not take): a name ending in '/' is a folder, any other a file
// holding "data\n". False when the library failed.
bool WriteArchive(int mode, const std::string& path, const std::vector<std::string>& members) {
    struct archive* writer = archive_write_new();
    // Mode 1 writes zip; any other mode writes pax_restricted tar through a gzip filter. Each
    // later step runs only while ok holds.
    bool ok = mode == 1 ? archive_write_set_format_zip(writer) == ARCHIVE_OK
                        : archive_write_add_filter_gzip(writer) == ARCHIVE_OK &&
                              archive_write_set_format_pax_restricted(writer) == ARCHIVE_OK;
    ok = ok && archive_write_open_filename(writer, path.c_str()) == ARCHIVE_OK;
    const std::string data = "data\n";
    for (const std::string& member : members) {
        if (!ok)
            break;
        // A member is a folder exactly when its name ends in '/'; back() needs a non-empty name.
        const bool folder = member.back() == '/';
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, member.c_str());
        archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, folder ? 0755 : 0644);
        // Folders get size 0 and no data; files get the five bytes of "data\n", and the write must
        // report all five.
        archive_entry_set_size(entry, folder ? 0 : la_int64_t(data.size()));
        ok = archive_write_header(writer, entry) == ARCHIVE_OK &&
             (folder ||
              archive_write_data(writer, data.data(), data.size()) == la_ssize_t(data.size()));
        archive_entry_free(entry);
    }
    // Close runs even after an earlier failure, so the writer is always freed; its result is ANDed
    // in, so a failed close also returns false.
    ok = archive_write_close(writer) == ARCHIVE_OK && ok;
    archive_write_free(writer);
    return ok;
}

// The highest descriptor this process has open.
int HighestOpenDescriptor() {
    // Starting at 2 covers stdin, stdout and stderr. Every name under /proc/self/fd is a
    // descriptor number, and the one the iterator holds open may be among them.
    int highest = 2;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::stoi(entry.path().filename().string()));
    return highest;
}

// The cases pin the rules. Case is ignored, and "*.*" also matches names with no dot. "*." matches
// only names with no dot, and '?' needs exactly one character. An empty pattern matches nothing,
// while "**" matches the empty name. A match must cover the whole name, so "*.txt" rejects
// "notes.txt.bak".
TEST(WildCardTest, MatchesAsTheArchivesHomeSystemDoes) {
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "notes.txt", true},
        {"*.*", "README", true},
        {"*.*", ".hidden", true},
        {"*", "anything.at.all", true},
        {"*.txt", "NOTES.TXT", true},
        {"*.TXT", "notes.txt", true},
        {"*.txt", "notes.txt.bak", false},
        {"*.txt", "notestxt", false},
        {"n?tes.*", "notes.md", true},
        {"n?tes.*", "ntes.md", false},
        {"*.", "README", true},
        {"*.", "a.b", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbYcd", false},
        {"", "x", false},
        {"**", "", true},
        {"report-*.csv", "report-2026.csv", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(al::WildCardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(ArchiveListTest, AddsMatchingRegularFilesOfOneFolderOnly) {
    const std::string in = Folder("in");
    Write(in + "b.TXT", "b");
    Write(in + "a.txt", "a");
    Write(in + "c.log", "c");
    fs::create_directories(in + "dir.txt");
    Write(in + "dir.txt/deep.txt", "deep");
    // The link points at a.txt in the same folder, so it should be taken as the regular file it
    // names.
    fs::create_symlink(in + "a.txt", in + "link.txt");
    al::ALEntryList list(nullptr, al::PkTools(6, 15, 8));
    // 3 files match: a.txt, b.TXT (case ignored) and link.txt. c.log fails the pattern, dir.txt is
    // a folder, and deep.txt lies below the searched folder.
    EXPECT_EQ(list.AddWildCardFiles(in + "*.txt", 0), 3);
    Names names;
    for (al::ALEntry* entry = list.GetFirstEntry(); entry; entry = entry->GetNextEntry()) {
        names.push_back(entry->GetArchiveName());
        EXPECT_EQ(entry->mpStorageObject->mName.GetName(), in + entry->GetArchiveName());
    }
    // A link to a file counts as the file it names.
    EXPECT_EQ(names, (Names{"a.txt", "b.TXT", "link.txt"}));
    al::ALEntryList none(nullptr, al::GlTools(4));
    // A folder that does not exist adds nothing and returns 0 rather than failing.
    EXPECT_EQ(none.AddWildCardFiles(in + "no-such-folder/*.*", 0), 0);
    EXPECT_EQ(none.GetFirstEntry(), nullptr);
}

TEST(ArchiveTest, RoundTripsThroughOtherToolsInBothFormats) {
    const std::string in = Folder("in");
    std::string binary;
    // The multiplier spreads the bytes, so data.bin is not one repeated value. Next to text.txt,
    // which is mostly one letter, and an empty file, the formats meet three kinds of input.
    for (unsigned i = 0; i < 300000; ++i)
        binary += char((i * 7919u) >> 3);
    Write(in + "text.txt", std::string(100000, 'q') + "end\n");
    Write(in + "data.bin", binary);
    Write(in + "empty", "");
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        const std::string archive = testenv::TempPath(mode == 1 ? "pack.zip" : "pack.tgz");
        TestMonitor monitor;
        // The three files are text.txt, data.bin and empty, and the final progress report must
        // reach 100 percent.
        EXPECT_EQ(Compress(mode, in + "*.*", archive, &monitor), 3);
        EXPECT_EQ(monitor.Percents.back(), 100);
        std::string listing;
        if (mode == 1) {
            EXPECT_EQ(Shell("unzip -t " + Quoted(archive), &listing), 0) << listing;
            EXPECT_EQ(Shell("unzip -Z1 " + Quoted(archive), &listing), 0);
            // Both tools must list the members in name order, which is the order they were added.
            EXPECT_EQ(listing, "data.bin\nempty\ntext.txt\n");
        } else {
            EXPECT_EQ(Shell("tar -tzf " + Quoted(archive), &listing), 0);
            EXPECT_EQ(listing, "data.bin\nempty\ntext.txt\n");
        }
        const std::string out = Folder("out");
        EXPECT_EQ(Decompress(mode, archive, out), 3);
        EXPECT_EQ(FilesIn(out), (Names{"data.bin", "empty", "text.txt"}));
        // Contents must match byte for byte, the empty file included.
        for (const char* name : {"text.txt", "data.bin", "empty"})
            EXPECT_EQ(Read(out + name), Read(in + name)) << name;
        // Only the marked ones.
        const std::string some = Folder("some");
        EXPECT_EQ(Decompress(mode, archive, some, "*.TXT"), 1);
        EXPECT_EQ(FilesIn(some), (Names{"text.txt"}));
    }
}

TEST(ArchiveTest, OtherToolsExtractNamesContentTimesAndModes) {
    const std::string in = Folder("in");
    // The name holds non-ASCII bytes and a space, which must reach unzip and tar unchanged.
    const std::string name = "caf\xc3\xa9 notes.txt";
    Write(in + name, archivetest::RepeatingText(1300000, 1));
    Write(in + "private.bin", archivetest::RepeatingText(70000, 2));
    // A mode other than the default, which the outside tools must restore on extraction.
    fs::permissions(in + "private.bin", fs::perms(0640));
    const std::time_t then = 1577934245;  // 2020-01-02 03:04:05 UTC
    for (const char* file : {"private.bin", name.c_str()}) {
        // Access and modification times are both set to `then`, so st_mtime after extraction can
        // be compared exactly.
        const struct timespec times[2] = {{then, 0}, {then, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (in + file).c_str(), times, 0), 0);
    }
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        const std::string archive = testenv::TempPath(mode == 1 ? "tools.zip" : "tools.tgz");
        // "*" picks both files in either format.
        ASSERT_EQ(Compress(mode, in + "*", archive), 2);
        const std::string out = Folder("out");
        const std::string command = mode == 1
                                        ? "unzip -q " + Quoted(archive) + " -d " + Quoted(out)
                                        : "tar -xzf " + Quoted(archive) + " -C " + Quoted(out);
        std::string said;
        ASSERT_EQ(Shell(command, &said), 0) << said;
        EXPECT_EQ(FilesIn(out), (Names{name, "private.bin"}));
        for (const std::string& file : {std::string("private.bin"), name}) {
            SCOPED_TRACE(file);
            EXPECT_TRUE(Read(out + file) == Read(in + file));
            struct stat info;
            ASSERT_EQ(stat((out + file).c_str(), &info), 0);
            EXPECT_EQ(info.st_mtime, then);
        }
        struct stat info;
        ASSERT_EQ(stat((out + "private.bin").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0640u);
    }
}

TEST(ArchiveTest, ZipGrowsZip64FieldsWhereSizesOrCountsNeedThem) {
    // Past 4 GiB, sparse so that it costs no disk.
    const std::string big = Folder("big");
    // 2^32 + 12345 bytes, just past what a 32-bit size field can hold.
    const std::int64_t bigSize = (std::int64_t(1) << 32) + 12345;
    {
        std::ofstream(big + "huge.bin") << "start";
        // truncate grows the five-byte file to bigSize without writing data, so the rest reads as
        // zeros.
        ASSERT_EQ(truncate((big + "huge.bin").c_str(), bigSize), 0);
        Write(big + "small.txt", "after the huge one\n");
    }
    // More entries than the end record counts.
    const std::string many = Folder("many");
    // 65600 entries is more than 65535, the largest count a classic zip end record holds.
    const int count = 65600;
    for (int n = 0; n < count; ++n)
        std::ofstream(many + std::to_string(n));
    for (const std::string& folder : {big, many}) {
        SCOPED_TRACE(folder);
        const std::string archive = testenv::TempPath("zip64.zip");
        ASSERT_EQ(Compress(1, folder + "*", archive), folder == big ? 2 : count);
        // Testing every byte of the huge one would take long: its size is
        // listed, the one after it is tested.
        std::string said;
        if (folder == big) {
            EXPECT_EQ(Shell("unzip -l " + Quoted(archive), &said), 0) << said;
            // unzip -l prints the exact size followed by a space, so finding it shows the full
            // 64-bit size was stored.
            EXPECT_NE(said.find(std::to_string(bigSize) + " "), std::string::npos) << said;
            EXPECT_EQ(Shell("unzip -tq " + Quoted(archive) + " small.txt", &said), 0) << said;
        } else {
            EXPECT_EQ(Shell("unzip -tq " + Quoted(archive), &said), 0) << said.substr(0, 2000);
        }
        al::ALPkArchive source(archive);
        al::ALEntryList list(nullptr, al::PkTools(6, 15, 8));
        // Reading back with ALPkArchive checks that its reader handles the zip64 fields it wrote.
        ASSERT_EQ(source.ReadDirectory(list), 0) << source.mStatus.GetStatusDetail();
        ASSERT_EQ(list.GetCount(), folder == big ? 2 : count);
        if (folder == big) {
            EXPECT_EQ(list.GetFirstEntry()->GetSize(), bigSize);
            const std::string out = Folder("out");
            EXPECT_EQ(Decompress(1, archive, out, "small.txt"), 1);
            EXPECT_EQ(Read(out + "small.txt"), "after the huge one\n");
        }
        fs::remove(archive);
    }
    // Removes the 65600 files so they do not stay in the temporary folder.
    fs::remove_all(many);
}

TEST(ArchiveTest, ReadsWhatZipWrote) {
    const std::string in = Folder("in");
    fs::create_directories(in + "sub");
    Write(in + "top.txt", "top\n");
    Write(in + "sub/inner.txt", "inner\n");
    const std::string archive = testenv::TempPath("made-by-zip.zip");
    // zip -r stores sub/ as an entry of its own as well as sub/inner.txt.
    ASSERT_EQ(Shell("cd " + Quoted(in) + " && zip -q -r " + Quoted(archive) + " top.txt sub"), 0);
    const std::string out = Folder("out");
    // Only a positive count is required, since the folder entry also counts.
    EXPECT_GT(Decompress(1, archive, out), 0);
    EXPECT_EQ(Read(out + "top.txt"), "top\n");
    EXPECT_EQ(Read(out + "sub/inner.txt"), "inner\n");
    // A zip archive is not the other format.
    EXPECT_LT(Decompress(2, archive, Folder("wrong")), 0);
}

TEST(ArchiveTest, HostileArchivesWriteNothingOutsideAndNothingHalf) {
    const std::string outside = Folder("outside");
    const std::string made = Folder("hostile");
    // The script appends "/x" itself, so `outside` is passed without its trailing slash.
    ASSERT_TRUE(archivetest::MakeHostileSet(made, outside.substr(0, outside.size() - 1)));
    for (bool tar : {false, true}) {
        for (Hostile kind : {Hostile::DotDot, Hostile::Absolute, Hostile::Link, Hostile::BadCrc,
                             Hostile::Truncated}) {
            SCOPED_TRACE(std::string(archivetest::HostileName(kind)) + (tar ? " tar" : " zip"));
            const std::string archive = archivetest::HostilePath(made, kind, tar);
            const std::string out = Folder("out");
            const int result = Decompress(tar ? 2 : 1, archive, out);
            // Zero or a negative code both count as refusal; a positive result would mean members
            // were written.
            EXPECT_LE(result, 0);
            EXPECT_TRUE(fs::is_empty(outside));
            // Nothing is renamed into place before every member is whole.
            const Names left = FilesIn(out);
            // The message, and so left.front(), is only evaluated when the check fails, that is
            // when left is not empty.
            EXPECT_TRUE(left.empty()) << left.front();
            // Damaged data may fail with another code; only the three unsafe-name kinds must give
            // AL_UNSAFE_ENTRY.
            if (kind != Hostile::BadCrc && kind != Hostile::Truncated) {
                EXPECT_EQ(result, al::AL_UNSAFE_ENTRY);
            }
        }
    }
}

TEST(ArchiveTest, ExistingLinkOnTheWayIsRefused) {
    const std::string in = Folder("in");
    fs::create_directories(in + "sub");
    Write(in + "sub/x", "x");
    const std::string archive = testenv::TempPath("sub.zip");
    ASSERT_EQ(Shell("cd " + Quoted(in) + " && zip -q -r " + Quoted(archive) + " sub"), 0);
    const std::string outside = Folder("outside");
    const std::string out = Folder("out");
    // out/sub already exists as a link to `outside`, so writing sub/x would land outside the
    // destination.
    fs::create_directory_symlink(outside, out + "sub");
    EXPECT_EQ(Decompress(1, archive, out), al::AL_UNSAFE_ENTRY);
    EXPECT_TRUE(fs::is_empty(outside));

    // An empty name is refused, and so is one whose ".." climbs above the start. "." parts, and
    // ".." inside a longer name such as "b..c", are allowed.
    EXPECT_FALSE(al::IsSafeEntryPath(out, ""));
    EXPECT_FALSE(al::IsSafeEntryPath(out, "a/../../b"));
    EXPECT_TRUE(al::IsSafeEntryPath(out, "a/./b..c/d"));
    // Escape, CR, LF, tab and DEL each make a name unsafe; the message escapes them so the test
    // log stays readable.
    for (const char* name : {"a\x1b[2J", "a\rb", "a\nb", "a\tb", "dir\x7f/b"})
        EXPECT_FALSE(al::IsSafeEntryPath(out, name)) << bcl::EscapeControlCharacters(name);
}

TEST(ArchiveTest, CancelLeavesNoHalfFileAndKeepsTheOldArchive) {
    const std::string in = Folder("in");
    // 8 MiB of varied bytes, so several reports come before the end and the cancel at 10 percent
    // falls mid-run.
    std::string big(8 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char((i * 2654435761u) >> 13);
    Write(in + "big.bin", big);
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        const std::string folder = Folder("keep");
        const std::string archive = folder + "keep.arc";
        Write(archive, "the old archive");
        TestMonitor monitor;
        al::ALArchive* live = nullptr;
        // At the first report of 10 percent or more, sets error -1188 on the live archive, which
        // Compress and Decompress then return.
        monitor.OnProgress = [&](int percent) {
            if (percent >= 10)
                live->mStatus.SetError(-1188, "User pressed the cancel button");
        };
        EXPECT_EQ(Compress(mode, in + "*", archive, &monitor, &live), -1188);
        // The old archive keeps its bytes and nothing else is left in its folder, so a cancelled
        // run leaves no partial archive.
        EXPECT_EQ(Read(archive), "the old archive");
        EXPECT_EQ(FilesIn(folder), (Names{"keep.arc"}));

        const std::string good = testenv::TempPath("good");
        ASSERT_EQ(Compress(mode, in + "*", good), 1);
        const std::string out = Folder("out");
        Write(out + "big.bin", "the old file");
        // The same monitor cancels the extraction; `live` now points at the archive being read.
        EXPECT_EQ(Decompress(mode, good, out, "", &monitor, &live), -1188);
        EXPECT_EQ(FilesIn(out), (Names{"big.bin"}));
        // The existing file keeps its old contents, since the cancelled member is never put in its
        // place.
        EXPECT_EQ(Read(out + "big.bin"), "the old file");
    }
}

TEST(ArchiveTest, DamagedInputWithoutAnErrorTextFailsCleanly) {
    // A gzip stream the library gives up on without saying why.
    const std::string damaged(
        "\x1f\x8b\x08\x00\x4f\x78\x1d\x6b\x02\xff\xed\xd4\x3d\x0a\xc2\x40\x10\x06\xd0\x3d"
        "\x8a\x27\x30\x59\xc9\xcf\x79\x22\x0a\x16\x01\xc1\xac\x90\xe3\xbb\x8a\xa0\xd8\x58"
        "\xed\x36\x79\xaf\x99\x61\xa6\x98\xea\x9b\x69\x9f\xd6\x14\xca\x6a\xb3\xa1\xeb\x5e"
        "\x35\xfb\xad\x59\xff\xd5\x3f\xe7\xc3\x78\x88\x61\xd7\x86\x0a\xee\x4b\x9a\x6e\xf9"
        "\x64\xd8\xa6\xcb\x79\x9e\xaf\x81\xad\x3a\x35\xc7\xe2\x1f\xe0\x5f\xfe\xe3\x67\xf7"
        "\x9e\x8f\xb1\x97\xff\x2a\xd6\x0a\xa4\x0c\x00\x00\x00\x00\x00\x00\x00\xa0\x6a\x07"
        "\x18\xad\x02\xf8\x00\x28\x00\x00",
        128);
    const std::string archive = testenv::TempPath("damaged.tgz");
    Write(archive, damaged);
    al::ALGlArchive source(archive);
    al::ALEntryList list(nullptr, al::GlTools(4));
    // ReadDirectory must fail and still leave a non-empty detail text, even though the library
    // gave no message.
    EXPECT_LT(source.ReadDirectory(list), 0);
    EXPECT_FALSE(source.mStatus.GetStatusDetail().empty());
}

// However deep a member lies, extraction holds only a few descriptors at a
// time: a process that may open only a few more than it has open extracts
// a member 1,500 folders deep (with or without a member for each folder),
// and when cancelled after it, removes every folder it made.
TEST(ArchiveTest, DeepMembersNeedOnlyAFewDescriptors) {
    constexpr int Depth = 1500;
    std::string deep;
    std::vector<std::string> eachFolder;
    for (int i = 0; i < Depth; ++i) {
        // Depth 1500 gives a member name of 3000 characters before "f"; eachFolder holds every
        // prefix, then the file.
        deep += "d/";
        eachFolder.push_back(deep);
    }
    eachFolder.push_back(deep + "f");
    const struct {
        const char* name;
        std::vector<std::string> members;
        bool cancel;  // at the last member, once the deep one is written
    } cases[] = {
        {"the file alone", {deep + "f"}, false},
        {"each folder too", eachFolder, false},
        {"cancelled after it", {deep + "f", "last.txt"}, true},
    };
    for (int mode : {1, 2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mode == 1 ? " zip" : " tar"));
            const std::string archive = testenv::TempPath("deep");
            ASSERT_TRUE(WriteArchive(mode, archive, c.members));
            const std::string out = Folder("out");
            // Runs in a child so the descriptor limit below stays out of the test process; the
            // child reports only through its exit code.
            const pid_t child = fork();
            if (child == 0) {
                // Allows 16 descriptors beyond the highest one open now; the +1 turns that highest
                // number into a count, as RLIMIT_NOFILE counts descriptors.
                const rlim_t few = rlim_t(HighestOpenDescriptor()) + 1 + 16;
                const rlimit limit{few, few};
                if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
                    _exit(2);
                TestMonitor monitor;
                al::ALArchive* live = nullptr;
                monitor.OnProgress = [&](int) {
                    // Cancels at the report for last.txt, which comes after the deep member is
                    // written.
                    if (c.cancel && monitor.Names.back() == "last.txt")
                        live->mStatus.SetError(-1188, "User pressed the cancel button");
                };
                const int result = Decompress(mode, archive, out, "", &monitor, &live);
                // Exit 0 only for the expected result: -1188 when cancelled, otherwise the member
                // count, e.g. 1501 for "each folder too".
                _exit(result == (c.cancel ? -1188 : int(c.members.size())) ? 0 : 1);
            }
            int status = -1;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            // A cancelled run must remove every folder it made, so out ends up empty.
            if (c.cancel)
                EXPECT_TRUE(fs::is_empty(out));
            else
                EXPECT_EQ(Read(out + deep + "f"), "data\n");
            // rm walks a tree this deep with a few descriptors; a recursive
            // iterator would hold one for each level.
            EXPECT_EQ(Shell("rm -rf " + Quoted(out)), 0);
        }
    }
}

}  // namespace
