/*
 * Runs compress and decompress actions in real jobs and checks what they leave on disk, in status
 * texts, the log, the gauge and the usage counters; it also drives the properties dialog both
 * kinds share. ArchiveRunTest builds on the job fixture: SetUp shortens the progress dialog's
 * first tick and keeps a pointer to the dialog as it opens, and the status-line hook reads the
 * gauge when "Successful..." appears. Tests that must act in the middle of a run start a watcher
 * thread with WhenWritingIn and call JoinWatcher after Run, so the thread has ended before the
 * next pass. ArchiveDlgTest fills a dialog's fields through the execute hook, then presses a
 * button.
 */
#include "actions/local/archive_window.h"

#include "actions/local/archive_dialog.h"
#include "actions/local/compress_file.h"
#include "actions/local/decompress_file.h"
#include "engine/scheduler.h"
#include "platform/owl/listbox.h"
#include "platform/owl/opensave.h"
#include "platform/win32/window.h"
#include "platform/win32/winhelp.h"
#include "tests/actions/local/archive_fixture.h"
#include "tests/platform/archive/hostile.h"
#include "tests/support/dialog_help.h"
#include "tests/support/test_users.h"
#include "tests/support/small_disk.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using archivetest::Hostile;
using archivetest::Quoted;
using archivetest::Shell;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

class ArchiveRunTest : public localtest::JobRunTest {
protected:
    void SetUp() override {
        JobRunTest::SetUp();
        // A short wait before the dialog's first tick. TearDown puts back 1000, so a test that
        // sets its own delay needs no cleanup.
        TArchiveActionDlg::FirstTickDelay = 10;
        OnDialog = [this](owl::TDialog& dialog) {
            // Null for any dialog that is not an archive dialog; the status-line hook checks for
            // that before reading the gauge.
            Dialog = dynamic_cast<TArchiveActionDlg*>(&dialog);
        };
        // The gauge as the dialog's last words left it.
        Link.OnStatusLine = [this](const std::string& line) {
            if (line == "Successful..." && Dialog)
                LastGauge = Dialog->GetGaugeValue();
        };
    }
    void TearDown() override {
        TArchiveActionDlg::FirstTickDelay = 1000;
        JobRunTest::TearDown();
    }

    TJobAction_CompressFile& AddCompress(const std::string& source, const std::string& destination,
                                         short mode = 1) {
        // 13 is the compress type and 14 the decompress type, the same numbers the failure tables
        // pass. In these tests mode 1 writes a zip and mode 2 the gzip tar kept under .mwz names.
        auto& action = Add<TJobAction_CompressFile>(13);
        action.Source = source;
        action.Destination = destination;
        action.Mode = mode;
        return action;
    }
    TJobAction_DecompressFile& AddDecompress(const std::string& source,
                                             const std::string& destination, short mode = 1) {
        auto& action = Add<TJobAction_DecompressFile>(14);
        action.Source = source;
        action.Destination = destination;
        action.Mode = mode;
        return action;
    }

    // Presses Cancel (from another thread, as a user would) once a file
    // named like a part-written one shows in `folder`.
    void CancelWhenWritingIn(const std::string& folder) {
        WhenWritingIn(folder, [this] {
            // The cancel is queued to the dialog's own loop. DialogHandle stays 0 unless the
            // test's OnDialog stores it, as the cancel test does.
            win32::PostMessage(DialogHandle, win32::WM_COMMAND, win32::IDCANCEL, 0);
        });
    }
    // Calls `act` from another thread once a file named like a part-written
    // one shows in `folder`.
    void WhenWritingIn(const std::string& folder, std::function<void()> act) {
        // folder and act are captured by value because the thread outlives this call.
        Watcher = std::thread([this, folder, act] {
            // Polls every 2 ms for at most 3000 rounds, about six seconds plus listing time, and
            // ends early once Stop is set. If no .part file ever shows, act never runs.
            for (int i = 0; i < 3000 && !Stop; ++i) {
                for (const auto& entry : fs::directory_iterator(folder)) {
                    // An empty .part file is passed over, so act waits until bytes are being
                    // written and not only until the file exists.
                    if (entry.path().extension() == ".part" && fs::file_size(entry.path()) > 0) {
                        act();
                        return;
                    }
                }
                usleep(2000);
            }
        });
    }
    void JoinWatcher() {
        // Stop is set first, so a watcher that never saw a .part file leaves its loop instead of
        // polling for its full span before join returns.
        Stop = true;
        if (Watcher.joinable())
            Watcher.join();
    }

    // Bytes no compressor shrinks.
    static std::string Noise(size_t size) {
        std::string noise(size, '\0');
        // A fixed seed run through xorshift64 gives the same bytes on every run, with no pattern a
        // compressor can use. Bytes after the last whole 8-byte block stay zero; the sizes used
        // here are multiples of 8, so none remain.
        std::uint64_t state = 88172645463325252ull;
        for (size_t i = 0; i + 8 <= noise.size(); i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            std::memcpy(&noise[i], &state, 8);
        }
        return noise;
    }

    TArchiveActionDlg* Dialog = nullptr;
    // Atomic because the watcher thread reads it while the run's thread stores it.
    std::atomic<win32::HWND> DialogHandle{0};
    // Stays -1 unless a "Successful..." line arrives while an archive dialog is known.
    int LastGauge = -1;
    std::thread Watcher;
    std::atomic<bool> Stop{false};
};

TEST_F(ArchiveRunTest, CompressesMatchingFilesIntoADatedArchiveAndExtractsThemAgain) {
    const std::string in = Folder("in");
    Write(in + "a.txt", std::string(70000, 'a') + "\n");
    Write(in + "B.TXT", "upper case counts too\n");
    Write(in + "c.log", "not matched\n");
    // Neither c.log nor README matches *.txt, and the sub.txt folder below matches the pattern yet
    // is not taken; the listings further down show all three left out.
    Write(in + "README", "no dot\n");
    fs::create_directories(in + "sub.txt");
    Write(in + "sub.txt/deep.txt", "not entered\n");
    const std::string store = Folder("store");
    const std::string out = Folder("out");
    // $D expands against the fixed clock, which gives the archive name checked below.
    AddCompress(in + "*.txt", store + "backup-$D.zip");
    // A destination of *.* extracts every member into out.
    AddDecompress(store + "backup-$D.zip", out + "*.*");

    EXPECT_EQ(Run(), 1);
    const std::string archive = store + "backup-12-11-26.zip";
    EXPECT_EQ(FilesIn(store), (Lines{"backup-12-11-26.zip"}));
    std::string output;
    EXPECT_EQ(Shell("unzip -t " + Quoted(archive), &output), 0) << output;
    EXPECT_EQ(Shell("unzip -Z1 " + Quoted(archive), &output), 0);
    EXPECT_EQ(output, "B.TXT\na.txt\n");
    EXPECT_EQ(Shell("unzip -l " + Quoted(archive), &output), 0);
    // 70001 is a.txt's size, 70000 'a' bytes plus the newline, looked for in the listing's size
    // column.
    EXPECT_NE(output.find("70001"), std::string::npos) << output;
    EXPECT_EQ(FilesIn(out), (Lines{"B.TXT", "a.txt"}));
    EXPECT_EQ(Read(out + "a.txt"), Read(in + "a.txt"));
    EXPECT_EQ(Read(out + "B.TXT"), Read(in + "B.TXT"));

    EXPECT_EQ(Link.StatusLines, (Lines{"Compressing File...", "Successful...",
                                       "Decompressing File...", "Successful..."}));
    // The last gauge value the dialog showed before its success line.
    EXPECT_EQ(LastGauge, 100);
    EXPECT_EQ(Job->Actions[0]->GetStatusText(), "Successful...");
    EXPECT_EQ(Counter(UsageCompressFile), 1);
    EXPECT_EQ(Counter(UsageDecompressFile), 1);
    EXPECT_EQ(Link.Gauge.back(), 0);
    // Stored as typed.
    EXPECT_EQ(Job->Actions[0]->GetDescription(),
              "Compress File [" + in + "*.txt --> " + store + "backup-$D.zip]");
}

TEST_F(ArchiveRunTest, OwnFormatIsAGzipTarAnyTarReads) {
    const std::string in = Folder("in");
    Write(in + "one", "first\n");
    Write(in + "two.dat", std::string(200000, '\x7f'));
    const std::string store = Folder("store");
    const std::string out = Folder("out");
    // Mode 2 with an .mwz name must give an archive that tar -tzf reads, listing members in the
    // order shown.
    AddCompress(in + "*.*", store + "pack.mwz", 2);
    AddDecompress(store + "pack.mwz", out, 2);

    EXPECT_EQ(Run(), 1);
    std::string output;
    EXPECT_EQ(Shell("tar -tzf " + Quoted(store + "pack.mwz"), &output), 0) << output;
    EXPECT_EQ(output, "one\ntwo.dat\n");
    // A destination ending in its folder: every entry.
    EXPECT_EQ(FilesIn(out), (Lines{"one", "two.dat"}));
    EXPECT_EQ(Read(out + "two.dat"), Read(in + "two.dat"));
}

TEST_F(ArchiveRunTest, ExtractsWhatZipMadeByPattern) {
    const std::string in = Folder("in");
    fs::create_directories(in + "docs");
    Write(in + "docs/guide.TXT", "guide\n");
    Write(in + "notes.txt", "notes\n");
    Write(in + "image.png", "png\n");
    const std::string archive = testenv::TempPath("zip-made.zip");
    ASSERT_EQ(Shell("cd " + Quoted(in) + " && zip -q -r " + Quoted(archive) + " ."), 0);
    const std::string out = Folder("out");
    // *.txt takes docs/guide.TXT, upper-case and inside a folder, and leaves image.png. docs shows
    // up in the listing as the folder created to hold the extracted file.
    AddDecompress(archive, out + "*.txt");
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(FilesIn(out), (Lines{"docs", "docs/guide.TXT", "notes.txt"}));
    EXPECT_EQ(Read(out + "docs/guide.TXT"), "guide\n");
}

TEST_F(ArchiveRunTest, HostileArchivesFailAndWriteNothingOutside) {
    const std::string outside = Folder("outside");
    const std::string made = Folder("hostile");
    // The set is given outside's path without its trailing slash; after every run below, outside
    // must still be empty.
    ASSERT_TRUE(archivetest::MakeHostileSet(made, outside.substr(0, outside.size() - 1)));
    for (bool tar : {false, true}) {
        for (Hostile kind : {Hostile::DotDot, Hostile::Absolute, Hostile::Link, Hostile::BadCrc,
                             Hostile::Truncated}) {
            SCOPED_TRACE(std::string(archivetest::HostileName(kind)) + (tar ? " tar" : " zip"));
            Job->Actions.clear();
            Link.StatusLines.clear();
            const std::string out = Folder("out");
            // Tar sets run in mode 2 and zip sets in mode 1.
            AddDecompress(archivetest::HostilePath(made, kind, tar), out, tar ? 2 : 1);
            EXPECT_EQ(Run(), 2);
            // Each with its cause after the failure text.
            const std::string status = Job->Actions[0]->GetStatusText();
            // rfind with position 0 is a starts-with test. A case may be refused while its member
            // data is read or while the archive directory is read.
            EXPECT_TRUE(status.rfind("Error decompressing file... (", 0) == 0 ||
                        status.rfind("Error reading archive directory... (", 0) == 0)
                << status;
            EXPECT_EQ(status.back(), ')') << status;
            EXPECT_TRUE(fs::is_empty(outside));
            // Folder("out") names the same folder on every pass, so this also proves that no
            // earlier pass wrote into it.
            EXPECT_TRUE(fs::is_empty(out));
        }
    }
}

TEST_F(ArchiveRunTest, CancelDuringTheWorkFailsAndLeavesNothingHalfWritten) {
    const std::string in = Folder("in");
    // 50 MiB of noise keeps compression going long enough for the watcher to see the .part file
    // and cancel partway.
    Write(in + "big.bin", Noise(50 << 20));
    const std::string store = Folder("store");
    // An archive already at the destination: the cancelled run must leave these bytes in place.
    Write(store + "pack.zip", "the old archive");
    OnDialog = [this](owl::TDialog& dialog) {
        Dialog = dynamic_cast<TArchiveActionDlg*>(&dialog);
        // The handle lets the watcher thread post Cancel to this dialog.
        DialogHandle = dialog.GetHandle();
    };
    for (short mode : {1, 2}) {
        SCOPED_TRACE(mode);
        Job->Actions.clear();
        Link.StatusLines.clear();
        AddCompress(in + "big.bin", store + "pack.zip", mode);
        // JoinWatcher left Stop true, and a new watcher would quit at once without this reset.
        Stop = false;
        CancelWhenWritingIn(store);
        EXPECT_EQ(Run(), 2);
        // Joined after Run, so a watcher from this pass cannot post into the next pass's dialog.
        JoinWatcher();
        EXPECT_EQ(Link.StatusLines,
                  (Lines{"Compressing File...", "User cancelled...", "Error compressing file..."}));
        EXPECT_EQ(Job->Actions[0]->GetStatusText(), "Error compressing file...");
        // Only the old archive remains: no .part file is left behind.
        EXPECT_EQ(FilesIn(store), (Lines{"pack.zip"}));
        EXPECT_EQ(Read(store + "pack.zip"), "the old archive");
    }

    // The same file out of an archive.
    Job->Actions.clear();
    Link.StatusLines.clear();
    // The archive to extract is made by the zip command, at level 1, from the same 50 MiB file.
    ASSERT_EQ(Shell("cd " + Quoted(in) + " && zip -q -1 " + Quoted(store + "big.zip") + " big.bin"),
              0);
    const std::string out = Folder("out");
    AddDecompress(store + "big.zip", out);
    Stop = false;
    CancelWhenWritingIn(out);
    EXPECT_EQ(Run(), 2);
    JoinWatcher();
    EXPECT_EQ(Link.StatusLines,
              (Lines{"Decompressing File...", "User cancelled...", "Error decompressing file..."}));
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(ArchiveRunTest, CancelBeforeTheFirstTickChangesOnlyTheTexts) {
    const std::string in = Folder("in");
    Write(in + "f.txt", "f\n");
    const std::string store = Folder("store");
    // The Cancel posted as the dialog opens is handled before the first tick. It changes the
    // status texts only: the archive is still written and the run returns 1.
    TArchiveActionDlg::FirstTickDelay = 50;
    OnDialog = [](owl::TDialog& dialog) {
        // Posted, not sent, so the cancel reaches the dialog through its own message loop.
        dialog.PostMessage(win32::WM_COMMAND, win32::IDCANCEL, 0);
    };
    AddCompress(in + "*.*", store + "f.zip");
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(Link.StatusLines,
              (Lines{"Compressing File...", "User cancelled...", "Successful..."}));
    EXPECT_TRUE(fs::exists(store + "f.zip"));
}

TEST_F(ArchiveRunTest, FailuresSayWhatWentWrong) {
    const std::string in = Folder("in");
    Write(in + "f.txt", "f\n");
    fs::create_directories(in + "sub/deeper");
    const std::string store = Folder("store");
    Write(store + "kept.zip", "kept");
    // Each text is the whole status the action must end with, with the cause in parentheses where
    // the action gives one. Modes 7 and 0 are refused for the format alone.
    const struct {
        short type;
        std::string source;
        std::string destination;
        short mode;
        std::string text;
    } cases[] = {
        {13, in + "*.doc", store + "x.zip", 1,
         "Error compressing file... (No file matches " + in + "*.doc)"},
        // A folder is no file: the text says how to name its files.
        {13, in + "sub", store + "x.zip", 1,
         "Error compressing file... (" + in + "sub is a folder: name its files, as " + in +
             "sub/* (files in its sub-folders are not included))"},
        {13, in + "sub/", store + "x.zip", 2,
         "Error compressing file... (" + in + "sub is a folder: name its files, as " + in +
             "sub/* (files in its sub-folders are not included))"},
        // Only a sub-folder matches: it is not taken.
        {13, in + "sub/*", store + "x.zip", 1,
         "Error compressing file... (No file matches " + in + "sub/*)"},
        {13, in + "*.txt", store + "x.zip", 7, "Unknown archive format 7..."},
        {14, store + "kept.zip", in, 0, "Unknown archive format 0..."},
        {13, in + "*.txt", store + "no-such-folder/x.zip", 1,
         "Error compressing file... (Cannot create " + store +
             "no-such-folder/x.zip: The system cannot find the file specified.)"},
        {14, store + "kept.zip", in, 1,
         "Error reading archive directory... (Cannot read " + store +
             "kept.zip: Unrecognized archive format)"},
        {14, store + "missing.zip", in, 2,
         "Error reading archive directory... (Cannot read " + store +
             "missing.zip: The system cannot find the file specified.)"},
    };
    // Each case replaces the job's one action, so Actions[0] is always the action just added.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Job->Actions.clear();
        if (c.type == 13)
            AddCompress(c.source, c.destination, c.mode);
        else
            AddDecompress(c.source, c.destination, c.mode);
        EXPECT_EQ(Run(), 2);
        EXPECT_EQ(Job->Actions[0]->GetStatusText(), c.text);
        EXPECT_EQ(Link.StatusLines.back(), c.text);
        // A compress failure must also appear as a whole log line under the compress dialog's tag.
        if (c.text.rfind("Error compressing file...", 0) == 0) {
            EXPECT_NE(Env.Log().find("jacfdlg(140) " + c.text + "\n"), std::string::npos)
                << Env.Log();
        }
    }
    // No case left a file in store: x.zip was never created, and kept.zip survived every failed
    // read.
    EXPECT_EQ(FilesIn(store), (Lines{"kept.zip"}));
    // Every failure is reported through the status and the log; none opens a message box.
    EXPECT_EQ(Boxes.Count(), 0u);
}

// Archives other tools made that extraction refuses, each with its reason in
// the status and the log; the destination keeps what it held and gains
// nothing, not even the harmless member stored before the refused one.
TEST_F(ArchiveRunTest, RefusedExtractionsSayWhyAndChangeNothing) {
    const std::string made = Folder("made");
    Write(made + "good.txt", "from the archive\n");
    Write(made + "secret.txt", "secret\n");
    std::string big;
    // big.txt is the member given the Deflate64 method, so it is the one refused in deflate64.zip.
    for (int i = 0; i < 20000; ++i)
        big += std::to_string(i) + "\n";
    Write(made + "big.txt", big);
    const std::string m = Quoted(made);
    // Each archive gets good.txt first and the refused member second.
    const std::string script =
        "cd " + m +
        " && zip -q zipcrypto.zip good.txt && zip -q -P pw zipcrypto.zip secret.txt"
        " && 7z a -tzip -mm=Copy aes.zip good.txt >/dev/null"
        " && 7z a -tzip -mem=AES256 -ppw aes.zip secret.txt >/dev/null"
        " && 7z a -tzip -mm=Copy deflate64.zip good.txt >/dev/null"
        " && 7z a -tzip -mm=Deflate64 deflate64.zip big.txt >/dev/null"
        " && python3 -c \"import zipfile\n"
        "for tag, name in (('esc', 'esc\\x1b[2J.txt'), ('cr', 'cr\\r.txt'),"
        " ('lf', 'lf\\n.txt'), ('tab', 'tab\\t.txt')):\n"
        "  with zipfile.ZipFile(tag + '.zip', 'w') as z:\n"
        "    z.writestr('good.txt', 'from the archive')\n"
        "    z.writestr(name, 'x')\n\""
        " && cp good.txt \"$(printf 'tab\\tname.txt')\""
        " && bsdtar -czf tab.tgz good.txt \"$(printf 'tab\\tname.txt')\"";
    std::string output;
    ASSERT_EQ(Shell(script, &output), 0) << output;

    // Where a name holds a control byte, the cause shows that byte escaped as \x1B, \r, \n or \t.
    const struct {
        std::string archive;
        std::string pattern;
        short mode;
        std::string cause;
    } cases[] = {
        {"zipcrypto.zip", "", 1, "secret.txt is encrypted"},
        {"aes.zip", "", 1, "secret.txt is encrypted"},
        {"deflate64.zip", "", 1,
         "big.txt: Unsupported ZIP compression method (9: deflation-64-bit)"},
        {"zipcrypto.zip", "*.doc", 1, "No entry matches *.doc"},
        {"esc.zip", "", 1, "Unsafe entry name: esc\\x1B[2J.txt"},
        {"cr.zip", "", 1, "Unsafe entry name: cr\\r.txt"},
        {"lf.zip", "", 1, "Unsafe entry name: lf\\n.txt"},
        {"tab.zip", "", 1, "Unsafe entry name: tab\\t.txt"},
        {"tab.tgz", "", 2, "Unsafe entry name: tab\\tname.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive + " " + c.pattern);
        Job->Actions.clear();
        Link.StatusLines.clear();
        // A folder per case, so output from one case cannot hide behind another's.
        const std::string out = Folder("out-" + c.archive + c.pattern);
        // A good.txt of the user's own already sits in the destination and must still hold "mine"
        // after the refusal.
        Write(out + "good.txt", "mine\n");
        AddDecompress(made + c.archive, out + c.pattern, c.mode);
        EXPECT_EQ(Run(), 2);
        const std::string text = "Error decompressing file... (" + c.cause + ")";
        EXPECT_EQ(Job->Actions[0]->GetStatusText(), text);
        EXPECT_EQ(Link.StatusLines.back(), text);
        // Decompress failures go to the log under the decompress dialog's tag.
        EXPECT_NE(Env.Log().find("jadfdlg(140) " + text + "\n"), std::string::npos) << Env.Log();
        EXPECT_EQ(FilesIn(out), (Lines{"good.txt"}));
        EXPECT_EQ(Read(out + "good.txt"), "mine\n");
    }
    EXPECT_EQ(Boxes.Count(), 0u);
}

// python's zipfile writes an empty LZMA member as a bare LZMA header, which
// the decoder rejects when asked for data that is not there.
TEST_F(ArchiveRunTest, ExtractsAnLzmaZipWithAnEmptyMember) {
    const std::string archive = testenv::TempPath("lzma.zip");
    // empty.txt sits between two members with data, so the run must get past it and still extract
    // c.txt.
    ASSERT_EQ(Shell("python3 -c \"import zipfile, sys\n"
                    "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_LZMA) as z:\n"
                    "  z.writestr('a.txt', 'first\\n' * 100)\n"
                    "  z.writestr('empty.txt', '')\n"
                    "  z.writestr('c.txt', 'last\\n')\" " +
                    Quoted(archive)),
              0);
    const std::string out = Folder("out");
    AddDecompress(archive, out);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(FilesIn(out), (Lines{"a.txt", "c.txt", "empty.txt"}));
    std::string first;
    for (int i = 0; i < 100; ++i)
        first += "first\n";
    EXPECT_EQ(Read(out + "a.txt"), first);
    EXPECT_EQ(Read(out + "empty.txt"), "");
    EXPECT_EQ(Read(out + "c.txt"), "last\n");
}

TEST_F(ArchiveRunTest, DestinationNamingAnExistingFolderExtractsIntoIt) {
    const std::string in = Folder("in");
    Write(in + "a.txt", "a\n");
    Write(in + "b.log", "b\n");
    const std::string archive = testenv::TempPath("two.zip");
    ASSERT_EQ(Shell("cd " + Quoted(in) + " && zip -q " + Quoted(archive) + " a.txt b.log"), 0);
    const std::string out = Folder("out");
    // The destination is the folder's path without its trailing slash; since the folder exists,
    // the archive is extracted into it.
    AddDecompress(archive, out.substr(0, out.size() - 1));
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(FilesIn(out), (Lines{"a.txt", "b.log"}));
    EXPECT_EQ(Read(out + "b.log"), "b\n");
}

// A disk that fills up is named in the system's words, and neither run
// destroys what the user had there.
TEST_F(ArchiveRunTest, AFullDiskIsNamedAndKeepsTheUsersFiles) {
    // A small private tmpfs. Ready is false when the process cannot create one, and the test is
    // then skipped.
    testenv::SmallDisk disk("small-disk", 512);
    if (!disk.Ready())
        GTEST_SKIP() << "a private tmpfs needs root";
    const std::string in = Folder("in");
    // Writing 2 MiB of noise fills the small disk partway through.
    Write(in + "noise.bin", Noise(2 << 20));
    Write(in + "small.txt", "small\n");
    // The system's own wording for a full disk, which each status must quote.
    const std::string full = "There is not enough space on the disk.";
    // By name only: the disk's path leads through another mount namespace.
    auto onDisk = [&disk] {
        Lines names;
        for (const auto& entry : fs::directory_iterator(disk.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    // That path passes the helper's /proc/<pid>/root, a link that names its
    // target by no text the opener could follow: the runs name the disk's
    // files from it as the current folder instead.
    struct TWorkIn {
        // The member initializer has already opened "." before this body runs, so the destructor
        // can return there. If chdir fails, the saved handle is dropped and Back becomes -1, which
        // the ASSERT below catches.
        explicit TWorkIn(const std::string& folder) {
            if (Back >= 0 && chdir(folder.c_str()) != 0) {
                close(Back);
                Back = -1;
            }
        }
        // Returns to the saved folder so later relative paths resolve as before; the handle is
        // closed only once that return has worked.
        ~TWorkIn() {
            if (Back >= 0 && fchdir(Back) == 0)
                close(Back);
        }
        int Back = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    } workIn(disk.Path());
    ASSERT_GE(workIn.Back, 0);

    // A relative name, resolved in the small disk's folder, which is now current.
    const std::string old = "pack.zip";
    Write(old, "the old archive");
    // In both formats the full disk must end the run before the old pack.zip changes.
    for (short mode : {1, 2}) {
        SCOPED_TRACE(mode);
        Job->Actions.clear();
        AddCompress(in + "*.*", old, mode);
        EXPECT_EQ(Run(), 2);
        const std::string compressText =
            "Error compressing file... (Cannot write " + old + ": " + full + ")";
        EXPECT_EQ(Job->Actions[0]->GetStatusText(), compressText);
        EXPECT_NE(Env.Log().find("jacfdlg(140) " + compressText), std::string::npos);
        EXPECT_EQ(Read(old), "the old archive");
        // Only pack.zip is on the disk: no partial file remains.
        EXPECT_EQ(onDisk(), (Lines{"pack.zip"}));
    }

    Job->Actions.clear();
    const std::string archive = testenv::TempPath("noise.zip");
    ASSERT_EQ(Shell("cd " + Quoted(in) + " && zip -q " + Quoted(archive) + " small.txt noise.bin"),
              0);
    // A file of the user's own under the name of a member the archive will try to extract.
    Write(disk.Path() + "small.txt", "the user's own\n");
    // ./ is the current folder, the small disk. The status must name noise.bin as the write that
    // failed.
    AddDecompress(archive, "./");
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(Job->Actions[0]->GetStatusText(),
              "Error decompressing file... (Cannot write ./noise.bin: " + full + ")");
    EXPECT_EQ(onDisk(), (Lines{"pack.zip", "small.txt"}));
    // small.txt keeps the user's text even though the archive holds a member with that name.
    EXPECT_EQ(Read(disk.Path() + "small.txt"), "the user's own\n");
}

// The other local user's side of a test, which needs root.
#define NEED_OTHER_USER(user)                                         \
    if (geteuid() != 0)                                               \
        QUILLAN_SKIP_WITHOUT_SERVER("another local user needs root"); \
    const passwd* user = testenv::OtherLocalUser();                   \
    ASSERT_NE(user, nullptr) << "cannot create the user " << testenv::kOtherUserName

// Another user swaps their own file, one of the sources, for a pipe while
// the member before it is being written: the run fails at once, naming the
// source and why, instead of waiting on the pipe with the job slot held,
// and the job asked for meanwhile runs when it has ended.
TEST_F(ArchiveRunTest, ASourceSwappedForAPipeEndsTheRunAndTheNextJobRuns) {
    NEED_OTHER_USER(user);
    const std::string in = Folder("in");
    // 01777 makes in a shared folder, world-writable with the sticky bit, where the other user
    // owns b.txt.
    ASSERT_EQ(chmod(in.c_str(), 01777), 0);
    // a-big.bin is compressed before b.txt, and its 50 MiB give the watcher time to swap b.txt
    // while it is written.
    Write(in + "a-big.bin", Noise(50 << 20));
    const std::string theirs = in + "b.txt";
    Write(theirs, "their own\n");
    ASSERT_EQ(lchown(theirs.c_str(), user->pw_uid, user->pw_gid), 0);
    const std::string store = Folder("store");
    AddCompress(in + "*", store + "pack.zip");

    // A second job on JobList, which the watcher asks the slot to run while the first job holds
    // it.
    TJob next(0x32);
    next.Description.Set("Next");
    JobList.push_back(&next);
    next.Actions.push_back(CreateJobAction(13, next.KeyPath(), 0x40));
    auto& nextAction = dynamic_cast<TJobAction_CompressFile&>(*next.Actions.back());
    const std::string small = Folder("small");
    Write(small + "s.txt", "small\n");
    nextAction.Source = small + "s.txt";
    nextAction.Destination = small + "next.zip";
    nextAction.Mode = 1;

    // The slot runs one job at a time. A job asked for while it is busy waits, and TakeWaitingJob
    // hands it back later.
    TJobSlot slot;
    std::atomic<int> keptMeanwhile{-1};
    WhenWritingIn(store, [&] {
        unlink(theirs.c_str());
        // Asked for only while the first holds the slot: a free slot would
        // run it on this thread.
        if (mkfifo(theirs.c_str(), 0644) == 0 &&
            lchown(theirs.c_str(), user->pw_uid, user->pw_gid) == 0 &&
            slot.IsRunning(Job.get()))
            keptMeanwhile = slot.RunJob(&next, nullptr) ? 0 : 1;
    });
    // Hang guard, far above the run's time: a run that waits on the pipe is
    // let go by a writer that comes and goes, and the test fails.
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    bool hung = false;
    // Once the wait expires, a non-blocking open for writing succeeds only while a reader has the
    // pipe open. Opening and closing it at once lets a reader blocked on the pipe go on to end of
    // file, so the test ends instead of hanging.
    std::thread guard([&] {
        std::unique_lock<std::mutex> held(lock);
        if (ended.wait_for(held, std::chrono::seconds(120), [&] { return done; }))
            return;
        hung = true;
        while (!done) {
            const int writer = open(theirs.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                close(writer);
            ended.wait_for(held, std::chrono::milliseconds(100));
        }
    });
    // Runs on this thread; the watcher's request for the next job arrives during this run.
    EXPECT_TRUE(slot.RunJob(Job.get(), nullptr));
    {
        // done is set under the lock, so the guard's wait predicate cannot miss it.
        std::lock_guard<std::mutex> held(lock);
        done = true;
    }
    ended.notify_all();
    guard.join();
    JoinWatcher();

    EXPECT_FALSE(hung) << "the run waited on the pipe";
    EXPECT_EQ(Job->Actions[0]->GetStatusText(),
              "Error compressing file... (Cannot open " + theirs + ": not a plain file)");
    // store is empty: the part-written archive is gone after the failure.
    EXPECT_TRUE(fs::is_empty(store));
    ASSERT_EQ(keptMeanwhile, 1) << "the pipe came too late, or the slot was free";
    EXPECT_EQ(slot.TakeWaitingJob(), &next);
    // The waiting job runs once the first job has ended, and succeeds.
    EXPECT_TRUE(slot.RunJob(&next, nullptr));
    EXPECT_EQ(nextAction.GetStatusText(), "Successful...");
    EXPECT_TRUE(fs::exists(small + "next.zip"));
    // Removes the pipe the watcher left.
    unlink(theirs.c_str());
}

// A source or destination that leads through another user's link in a
// shared folder fails the action with the opener's reason, and nothing is
// read or written through it; the user's own links there keep working.
TEST_F(ArchiveRunTest, NamesThroughAnotherUsersLinkFailWithTheReason) {
    NEED_OTHER_USER(user);
    const std::string victim = Folder("victim");
    // victim is a folder readable by its owner only, holding a file readable by its owner only.
    ASSERT_EQ(chmod(victim.c_str(), 0700), 0);
    Write(victim + "secret.txt", "root's own private bytes\n");
    ASSERT_EQ(chmod((victim + "secret.txt").c_str(), 0600), 0);
    const std::string mine = Folder("mine");
    Write(mine + "mine.txt", "mine\n");
    const std::string shared = Folder("shared");
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    // dl belongs to the other user and points into victim. own, made just below and not handed
    // over, stays with the running user and points to mine.
    ASSERT_EQ(symlink(victim.c_str(), (shared + "dl").c_str()), 0);
    ASSERT_EQ(lchown((shared + "dl").c_str(), user->pw_uid, user->pw_gid), 0);
    ASSERT_EQ(symlink(mine.c_str(), (shared + "own").c_str()), 0);
    const std::string archive = testenv::TempPath("one.zip");
    ASSERT_EQ(Shell("cd " + Quoted(mine) + " && zip -q " + Quoted(archive) + " mine.txt"), 0);
    const std::string refused =
        "Link not followed: " + shared + "dl is another user's link in a shared folder";

    // A trailing slash on the destination names a folder to create, so its refusal is wrapped in a
    // "Cannot create" cause.
    const struct {
        short type;
        std::string source;
        std::string destination;
        std::string text;
    } cases[] = {
        {13, shared + "dl/*.txt", "", "Error compressing file... (" + refused + ")"},
        {13, shared + "own/*.txt", "", "Successful..."},
        {14, archive, shared + "dl", "Error decompressing file... (" + refused + ")"},
        {14, archive, shared + "dl/",
         "Error decompressing file... (Cannot create " + shared + "dl/: " + refused + ")"},
        {14, archive, shared + "own", "Successful..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + " --> " + c.destination);
        Job->Actions.clear();
        const std::string store = Folder("store");
        if (c.type == 13)
            AddCompress(c.source, store + "x.zip");
        else
            AddDecompress(c.source, c.destination);
        // 1 for the cases expected to succeed, 2 for the rest.
        EXPECT_EQ(Run(), c.text == "Successful..." ? 1 : 2);
        EXPECT_EQ(Job->Actions[0]->GetStatusText(), c.text);
        // victim's listing is unchanged in every case: nothing was extracted into it.
        EXPECT_EQ(FilesIn(victim), (Lines{"secret.txt"}));
        if (c.type == 13) {
            // x.zip exists only when the source was read.
            EXPECT_EQ(FilesIn(store), c.text == "Successful..." ? Lines{"x.zip"} : Lines{});
        }
    }
    EXPECT_EQ(Read(mine + "mine.txt"), "mine\n");
}

// The twin properties dialogs.
class ArchiveDlgTest : public ArchiveRunTest {
protected:
    // The hook runs the test's checks on the open dialog and then sends button, which ends the
    // dialog so EditProperties returns. Tests read its result as 1 for OK and 2 for Cancel.
    int Edit(TArchiveAction& action, const std::function<void(owl::TDialog&)>& user,
             int button = win32::IDOK) {
        owl::SetExecuteHook([&](owl::TDialog& dialog) {
            user(dialog);
            dialog.SendMessage(win32::WM_COMMAND, win32::WPARAM(button), 0);
        });
        return action.EditProperties(nullptr);
    }
    static owl::TComboBox& Formats(owl::TDialog& dialog, int id) {
        // Finds the owl object behind the control with the given id.
        return *dynamic_cast<owl::TComboBox*>(owl::TWindow::FromHandle(dialog.GetDlgItem(id)));
    }
};

TEST_F(ArchiveDlgTest, ShowAndStoreTheValuesInBothTwins) {
    const struct {
        short type;
        int first;
        std::string caption;
    } twins[] = {{13, 2501, "Compress File Properties"}, {14, 2701, "Decompress File Properties"}};
    for (const auto& twin : twins) {
        SCOPED_TRACE(twin.caption);
        auto& action = *dynamic_cast<TArchiveAction*>(
            Job->Actions.emplace_back(CreateJobAction(twin.type, Job->KeyPath(), 0x40)).get());
        action.Source = "/in/$D.txt";
        action.Destination = "/out/";
        action.Mode = 2;
        EXPECT_EQ(Edit(action,
                       [&](owl::TDialog& d) {
                           EXPECT_EQ(d.GetWindowText(), twin.caption);
                           EXPECT_EQ(d.GetDlgItemText(twin.first), "/in/$D.txt");
                           EXPECT_EQ(d.GetDlgItemText(twin.first + 1), "/out/");
                           owl::TComboBox& formats = Formats(d, twin.first + 4);
                           ASSERT_EQ(formats.GetCount(), 2);
                           EXPECT_EQ(formats.GetString(formats.GetSelIndex()), "Proprietary");
                           d.SetDlgItemText(twin.first, " /a b/*.*  ");
                           d.SetDlgItemText(twin.first + 1, "/x.zip ");
                           // Choosing PkZip 2.x Compatible stores mode 1; mode 2 showed as
                           // Proprietary above.
                           formats.SetSelIndex(formats.FindString("PkZip 2.x Compatible"));
                       }),
                  1);
        EXPECT_EQ(action.Source, " /a b/*.*");
        EXPECT_EQ(action.Destination, "/x.zip");
        EXPECT_EQ(action.Mode, 1);

        // No selection keeps the mode; Cancel keeps everything.
        action.Mode = 9;
        EXPECT_EQ(Edit(action,
                       [&](owl::TDialog& d) {
                           // Mode 9 matches no entry, so the list opens with nothing selected.
                           EXPECT_EQ(Formats(d, twin.first + 4).GetSelIndex(), -1);
                           d.SetDlgItemText(twin.first, "typed");
                       }),
                  1);
        EXPECT_EQ(action.Mode, 9);
        EXPECT_EQ(action.Source, "typed");
        EXPECT_EQ(Edit(
                      action, [&](owl::TDialog& d) { d.SetDlgItemText(twin.first, "other"); },
                      win32::IDCANCEL),
                  2);
        EXPECT_EQ(action.Source, "typed");
    }
}

TEST_F(ArchiveDlgTest, BrowseButtonsAndHelp) {
    std::vector<owl::FileDialogCall> calls;
    std::optional<std::string> answer = "/chosen/file.zip";
    // Records every file dialog and answers with whatever answer holds at the time.
    owl::SetFileDialogHook([&](const owl::FileDialogCall& call) {
        calls.push_back(call);
        return answer;
    });
    win32::WinHelpRecorder help;
    auto& compress = AddCompress("src", "dst");
    Edit(compress, [&](owl::TDialog& d) {
        // 2504 browses for the destination: the chosen file replaces the destination field and
        // leaves the source alone.
        d.SendMessage(win32::WM_COMMAND, 2504, 0);
        EXPECT_EQ(d.GetDlgItemText(2502), "/chosen/file.zip");
        EXPECT_EQ(d.GetDlgItemText(2501), "src");
        // With no answer, as when the file dialog is cancelled, browsing for the source through
        // 2503 leaves the field as it was.
        answer.reset();
        d.SendMessage(win32::WM_COMMAND, 2503, 0);
        EXPECT_EQ(d.GetDlgItemText(2501), "src");
        // F1 is pressed on each listed control in turn; each press that finds a topic makes one
        // help call.
        testsupport::PressF1(d, {2501, 2503, 2502, 2504, 2505, 1});
        d.SendMessage(win32::WM_COMMAND, win32::IDHELP, 0);
    });
    auto& decompress = AddDecompress("a.zip", "/out/");
    Edit(decompress, [&](owl::TDialog& d) {
        d.SendMessage(win32::WM_COMMAND, 2703, 0);
        d.SendMessage(win32::WM_COMMAND, 2704, 0);
        testsupport::PressF1(d, {2701, 2703, 2702, 2704, 2705});
        d.SendMessage(win32::WM_COMMAND, win32::IDHELP, 0);
    });
    owl::SetFileDialogHook(nullptr);
    // Four file dialogs in all: two browses in each twin.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].title, "Select File To Archive To");
    EXPECT_EQ(calls[0].filter,
              "PkZip Compatible Files (*.zip)|*.zip|Proprietary Files (*.mwz)|*.mwz|All Files "
              "(*.*)|*.*|");
    EXPECT_EQ(calls[0].fileName, "dst");
    EXPECT_EQ(calls[1].title, "Select File To Compress");
    EXPECT_EQ(calls[1].filter, "All Files (*.*)|*.*|");
    EXPECT_EQ(calls[2].title, "Select File To Decompress");
    EXPECT_EQ(calls[2].filter, calls[0].filter);
    EXPECT_EQ(calls[3].title, "Select File To Decompress To");
    EXPECT_EQ(calls[3].filter, "All Files (*.*)|*.*|");
    std::vector<std::uintptr_t> data;
    for (const auto& call : help.Calls())
        data.push_back(call.data);
    // Six calls per twin: one for each F1 press that found a topic, then one for the Help button.
    // A field and its browse button share a topic: 2501 and 2503 both give 1099, 2502 and 2504
    // both 1100.
    EXPECT_EQ(data, (std::vector<std::uintptr_t>{1099, 1099, 1100, 1100, 1101, 1068, 1102, 1102,
                                                 1103, 1103, 1104, 1069}));
    ASSERT_EQ(Boxes.Count(), 1u);  // control 1 has no topic
    // The box's text names the compress dialog.
    EXPECT_NE(Boxes.Calls()[0].text.find("jacfdlg"), std::string::npos);
}

}  // namespace
