/*
 * Runs the FTP sync action against a vsftpd server from the fixture and checks its effects on both
 * folders. Each test writes files with chosen modification times into the server's folder and the
 * local folder, builds a one-action job with `Sync`, runs it, and then compares the regular files
 * on each side, the status lines and the log. `SetUp` registers the recording action kind 24,
 * clears its record, creates the remote folder and passes it to `HandOver`. `Recent` is three
 * hours back, cut to whole minutes to match the listing: a clock of 1000000 gives 989160. `Sync`
 * replaces `Job` and clears the status lines, so a test can run several configurations one after
 * another.
 */
#include "actions/ftp/sync.h"
#include "engine/settings.h"
#include "tests/actions/ftp/ftp_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <set>

#include <pwd.h>
#include <unistd.h>
#include <utime.h>

namespace {

using namespace ftptest;
namespace fs = std::filesystem;
using nettest::VsftpdServer;
using Names = std::set<std::string>;

// Sets both the access and the modification time to `when`. A failing `utime` fails the test, but
// the ASSERT returns only from this helper.
void SetModified(const std::string& path, std::time_t when) {
    utimbuf times{};
    times.actime = times.modtime = when;
    ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

// Files (not folders) of a folder.
Names FilesOf(const std::string& folder) {
    // Keeps only regular files, so the sub-folders the tests create never show up among the names.
    Names names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            names.insert(entry.path().filename().string());
    return names;
}

// The per-file job's action: records what `$P` and `$F` give.
class TRecordFileContext : public TJobAction {
public:
    using TJobAction::TJobAction;
    // Expands `$P|$F` for the file the sync passes on and returns 1, which is the value a
    // successful `Run` also yields in these tests.
    int Execute(owl::TWindow*) override {
        Seen.push_back(ExpandMacrosCopy("$P|$F"));
        return 1;
    }
    // Static, so the instance the job creates and the test read the same record. `SetUp` empties
    // it.
    static inline std::vector<std::string> Seen;
};

class FtpSyncVsftpdTest : public VsftpdJobTest {
public:
    void SetUp() override {
        VsftpdJobTest::SetUp();
        // When the base set-up skipped the test, nothing else is prepared.
        if (IsSkipped())
            return;
        // Kind 24 is the kind the per-file job builds with `CreateJobAction(24, ...)`.
        RegisterActionKind<TRecordFileContext>(24);
        TRecordFileContext::Seen.clear();
        Remote = Server.Root() + "/sync";
        fs::create_directories(Remote);
        HandOver(Remote);
        // Recent times list as "Mon dd hh:mm" in local time.
        Recent = (std::time(nullptr) - 3 * 3600) / 60 * 60;
    }
    void TearDown() override {
        // `JobList` may hold the address of a test's local `TJob` or of `Job`, so it is emptied
        // before the base tear-down.
        JobList.clear();
        VsftpdJobTest::TearDown();
    }

    void RemoteFile(const std::string& name, const std::string& text, std::time_t when) {
        nettest::WriteFile(Remote + "/" + name, text);
        // The time is set after the write, because writing would reset the modification time.
        HandOver(Remote + "/" + name);
        SetModified(Remote + "/" + name, when);
    }
    void LocalFile(const std::string& name, const std::string& text, std::time_t when) {
        nettest::WriteFile(Local + "/" + name, text);
        SetModified(Local + "/" + name, when);
    }

    // Each call builds a fresh job with id 1: a group with the server's credentials and one sync
    // child of kind 23. `remote` defaults to the `sync` folder under the login folder.
    TJobAction_FTPSyncDir& Sync(unsigned short type, const std::string& remote = "sync") {
        Job = std::make_unique<TJob>(1);
        Job->Description.Set("FTP sync");
        TJobAction_FTPSuper& group =
            AddGroup(Server.Port(), VsftpdServer::kUser, VsftpdServer::kPassword);
        auto& sync = AddChild<TJobAction_FTPSyncDir>(group, 23);
        sync.RemoteDirname = remote;
        sync.LocalDirname = Local;
        sync.SyncType = type;
        // Clearing here means `SawLine` and `Transfers` see only the next run.
        Link.StatusLines.clear();
        return sync;
    }
    size_t Transfers() {
        const auto lines = StatusLines();
        // A line counts when it starts with a download or upload tag and contains "Completed". For
        // example, "FTP Download [c.txt] Completed" counts, while "FTP Delete [r 1.txt]" does not.
        return size_t(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return (line.rfind("FTP Download [", 0) == 0 || line.rfind("FTP Upload [", 0) == 0) &&
                   line.find("Completed") != std::string::npos;
        }));
    }

    std::string Remote;
    std::time_t Recent = 0;
};

// Every pass of the SyncType bits over one pair of folders: files on one
// side, on both sides newer and older, and sub-folders that never count.
TEST_F(FtpSyncVsftpdTest, EachSyncTypeTakesItsFiles) {
    struct Case {
        unsigned short Type;
        Names Local;   // afterwards
        Names Remote;  // afterwards
        Names Changed;  // files whose copy now matches the other side's
    };
    // Files present on both sides; they stay on both sides in every case.
    const Names both = {"both newer remote.txt", "both newer local.txt"};
    // Takes `names` by value, so every case starts from its own copy of `both`.
    auto with = [&](Names names, std::initializer_list<const char*> more) {
        for (const char* name : more)
            names.insert(name);
        return names;
    };
    // Each row gives the expected effect of its bits. For example, 0x22 leaves "remote only.txt"
    // only on this machine, and 0x11 leaves "local only.txt" only on the server.
    const Case cases[] = {
        {0, with(both, {"local only.txt"}), with(both, {"remote only.txt"}), {}},
        {0x02, with(both, {"local only.txt", "remote only.txt"}), with(both, {"remote only.txt"}),
         {"remote only.txt"}},
        {0x08, with(both, {"local only.txt"}), with(both, {"remote only.txt"}),
         {"both newer remote.txt"}},
        {0x0A, with(both, {"local only.txt", "remote only.txt"}), with(both, {"remote only.txt"}),
         {"remote only.txt"}},
        {0x01, with(both, {"local only.txt"}), with(both, {"remote only.txt", "local only.txt"}),
         {"local only.txt"}},
        {0x04, with(both, {"local only.txt"}), with(both, {"remote only.txt"}),
         {"both newer local.txt"}},
        {0x05, with(both, {"local only.txt"}), with(both, {"remote only.txt", "local only.txt"}),
         {"local only.txt", "both newer local.txt"}},
        {0x03, with(both, {"local only.txt", "remote only.txt"}),
         with(both, {"remote only.txt", "local only.txt"}), {"remote only.txt", "local only.txt"}},
        {0x22, with(both, {"local only.txt", "remote only.txt"}), both, {"remote only.txt"}},
        {0x11, both, with(both, {"remote only.txt", "local only.txt"}), {"local only.txt"}},
        {0x0F, with(both, {"local only.txt", "remote only.txt"}),
         with(both, {"remote only.txt", "local only.txt"}),
         {"remote only.txt", "local only.txt", "both newer local.txt"}},
    };
    // Each case rebuilds both folders from nothing, including a sub-folder on each side with a
    // file that must never cross over.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "SyncType " << c.Type);
        fs::remove_all(Local);
        fs::create_directories(Local + "/local sub");
        nettest::WriteFile(Local + "/local sub/inner.txt", "local inner");
        fs::remove_all(Remote);
        fs::create_directories(Remote + "/remote sub");
        // `Remote` was just removed, so the new folder is passed to `HandOver` again.
        HandOver(Remote);
        nettest::WriteFile(Remote + "/remote sub/inner.txt", "remote inner");
        RemoteFile("remote only.txt", "from the server", Recent);
        LocalFile("local only.txt", "from this machine", Recent);
        RemoteFile("both newer remote.txt", "remote, newer", Recent);
        // Five minutes older, which the minute-precise listing can still tell apart.
        LocalFile("both newer remote.txt", "local, older", Recent - 300);
        RemoteFile("both newer local.txt", "remote, older", Recent - 300);
        LocalFile("both newer local.txt", "local, newer", Recent);

        TJobAction_FTPSyncDir& sync = Sync(c.Type);
        ASSERT_EQ(Run(), 1) << sync.GetStatusText();
        EXPECT_EQ(sync.GetLastRunStatus(), 1);
        EXPECT_EQ(FilesOf(Local), c.Local);
        EXPECT_EQ(FilesOf(Remote), c.Remote);
        // A changed file holds the newer side's text wherever it now is.
        const std::map<std::string, std::string> newer = {
            {"remote only.txt", "from the server"},
            {"local only.txt", "from this machine"},
            {"both newer remote.txt", "remote, newer"},
            {"both newer local.txt", "local, newer"}};
        for (const std::string& name : c.Changed) {
            for (const std::string& folder : {Local, Remote}) {
                if (fs::exists(folder + "/" + name)) {
                    EXPECT_EQ(nettest::ReadFile(folder + "/" + name), newer.at(name))
                        << folder << "/" << name;
                }
            }
        }
        // Each changed file costs exactly one completed transfer, so the count must match the
        // expected set.
        EXPECT_EQ(Transfers(), c.Changed.size());
        EXPECT_FALSE(fs::exists(Local + "/remote sub"));
        EXPECT_FALSE(fs::exists(Remote + "/local sub"));
        EXPECT_TRUE(SawLine("FTP Synchronize Directory 'sync' to '" + Local + "'..."));
        EXPECT_TRUE(SawLine("Successful..."));
        // With bit 0x20 the downloaded source must be gone from the server; with 0x10 the uploaded
        // source must be gone locally.
        if (c.Type & 0x20) {
            EXPECT_FALSE(fs::exists(Remote + "/remote only.txt"));
        }
        if (c.Type & 0x10) {
            EXPECT_FALSE(fs::exists(Local + "/local only.txt"));
        }
    }
    // No message box may have appeared in any case.
    EXPECT_EQ(Boxes.Count(), 0u);
}

// A downloaded file carries the listed time, so a second run finds nothing
// newer and nothing missing.
TEST_F(FtpSyncVsftpdTest, SecondRunHasNothingToDo) {
    RemoteFile("a.txt", "alpha", Recent);
    RemoteFile("old b.txt", "beta", 1262347200);  // 2010: listed with its year, read as noon
    LocalFile("c.txt", "gamma", Recent);
    // 0x0B takes three transfers: "a.txt" and "old b.txt" down, "c.txt" up.
    Sync(0x0B);
    ASSERT_EQ(Run(), 1);
    EXPECT_EQ(Transfers(), 3u);
    // `Recent` is whole minutes, so the listed time and the file's time can be equal.
    EXPECT_EQ(ModificationTime(Local + "/a.txt"), Recent);
    std::tm noon{};
    noon.tm_year = 110;
    noon.tm_mon = 0;
    noon.tm_mday = 1;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    // `tm_isdst` of -1 lets `mktime` decide daylight saving for the noon the year-only listing
    // implies.
    EXPECT_EQ(ModificationTime(Local + "/old b.txt"), std::mktime(&noon));

    Sync(0x0B);
    ASSERT_EQ(Run(), 1);
    EXPECT_EQ(Transfers(), 0u);
    // An upload keeps the server's time of arrival: that copy is newer.
    Sync(0x08);
    ASSERT_EQ(Run(), 1);
    EXPECT_EQ(Transfers(), 1u);
    EXPECT_TRUE(SawLine("FTP Download [c.txt] Completed"));
    Sync(0x08);
    ASSERT_EQ(Run(), 1);
    EXPECT_EQ(Transfers(), 0u) << "equal times transfer nothing";
}

// Each transferred file runs the chosen job with its folder and name;
// a job id that names no job ends the run after the first file.
TEST_F(FtpSyncVsftpdTest, PerFileJobSeesTheFileAndAMissingJobEndsTheRun) {
    // Job 0x42 holds a single recording action of kind 24.
    TJob perFile(0x42);
    perFile.Description.Set("per file");
    perFile.Actions.push_back(CreateJobAction(24, perFile.KeyPath(), 0x40));
    // The per-file id is looked up in `JobList`, so `perFile` must be in it.
    JobList = {&perFile};
    RemoteFile("down one.txt", "1", Recent);
    RemoteFile("down two.txt", "2", Recent);
    LocalFile("up.txt", "3", Recent);

    auto& sync = Sync(0x03);
    sync.RunDownJobId = 0x42;
    sync.RunUpJobId = 0x42;
    ASSERT_EQ(Run(), 1);
    // Downloads report the local folder and uploads report the remote folder, each with the bare
    // file name, in the order the files were transferred.
    EXPECT_EQ(TRecordFileContext::Seen,
              (std::vector<std::string>{Local + "|down one.txt", Local + "|down two.txt",
                                        "sync|up.txt"}));

    TRecordFileContext::Seen.clear();
    fs::remove(Local + "/down one.txt");
    fs::remove(Local + "/down two.txt");
    auto& missing = Sync(0x02);
    // 0x77 names no job in `JobList`.
    missing.RunDownJobId = 0x77;
    EXPECT_EQ(Run(), 2);
    EXPECT_TRUE(SawLine("Specified job not found..."));
    EXPECT_TRUE(fs::exists(Local + "/down one.txt")) << "the file stays transferred";
    // After the first download the missing job ends the run, so the second file is never fetched.
    EXPECT_FALSE(fs::exists(Local + "/down two.txt")) << "no later file";
    EXPECT_TRUE(TRecordFileContext::Seen.empty());
}

// A per-file job that is the running job itself is not started again.
TEST_F(FtpSyncVsftpdTest, PerFileJobAlreadyRunningIsNotStarted) {
    RemoteFile("a.txt", "1", Recent);
    RemoteFile("b.txt", "2", Recent);
    auto& sync = Sync(0x02);
    // The running job is itself the per-file job. Both files still arrive, and the log notes that
    // the job is already running.
    JobList = {Job.get()};
    sync.RunDownJobId = Job->GetId();
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(FilesOf(Local), (Names{"a.txt", "b.txt"}));
    EXPECT_NE(Env.Log().find("jafsddlg(700) Job already running..."), std::string::npos);
}

// Move deletes each source right after its verified transfer.
TEST_F(FtpSyncVsftpdTest, MoveDeletesSourcesAfterTheirTransfer) {
    RemoteFile("r 1.txt", std::string(100000, 'r'), Recent);
    LocalFile("l 1.txt", std::string(70000, 'l'), Recent);
    // 0x33 is 0x20, 0x10, 0x02 and 0x01: both sides' only-files move across.
    Sync(0x33);
    ASSERT_EQ(Run(), 1);
    EXPECT_EQ(FilesOf(Local), (Names{"r 1.txt"}));
    EXPECT_EQ(FilesOf(Remote), (Names{"l 1.txt"}));
    EXPECT_EQ(nettest::ReadFile(Local + "/r 1.txt"), std::string(100000, 'r'));
    EXPECT_EQ(nettest::ReadFile(Remote + "/l 1.txt"), std::string(70000, 'l'));
    EXPECT_TRUE(SawLine("FTP Delete [r 1.txt]"));
    EXPECT_TRUE(SawLine("Local Delete [l 1.txt]"));
}

// The folders' failures: each names its cause and ends the run.
TEST_F(FtpSyncVsftpdTest, MissingFoldersEndTheRun) {
    auto& local = Sync(0x03);
    local.LocalDirname = Local + "/missing";
    EXPECT_EQ(Run(), 2);
    EXPECT_TRUE(SawLine("Local directory not found..."));
    // After a local failure the remote folder is never read.
    EXPECT_FALSE(SawLine("Reading Remote Dir"));
    EXPECT_NE(Env.Log().find("jafsddlg(343) The system cannot find the file specified."),
              std::string::npos)
        << Env.Log();

    auto& remote = Sync(0x03, "no such folder");
    EXPECT_EQ(Run(), 2);
    EXPECT_TRUE(SawLine("Remote directory not found..."));
    EXPECT_EQ(remote.GetStatusText(), "FTP -- Request Denied");
}

// A refused upload names STOR and removes nothing the server had.
TEST_F(FtpSyncVsftpdTest, RefusedUploadKeepsTheServersCopy) {
    RemoteFile("kept.txt", "server copy", Recent - 600);
    ::chmod((Remote + "/kept.txt").c_str(), 0444);
    passwd* root = ::getpwnam("root");
    ASSERT_EQ(::chown((Remote + "/kept.txt").c_str(), root->pw_uid, root->pw_gid), 0);
    LocalFile("kept.txt", "newer local copy", Recent);
    auto& sync = Sync(0x04);
    // Even with Remove Failed set, a refused STOR must delete nothing on the server.
    sync.RemoveFails = 1;
    EXPECT_EQ(Run(), 2);
    EXPECT_TRUE(SawLine("Error uploading file..."));
    EXPECT_EQ(sync.GetStatusText(), "FTP -- STOR Command Failed");
    EXPECT_EQ(nettest::ReadFile(Remote + "/kept.txt"), "server copy");
}

// Stop while a file downloads: the run ends, no part of the file is left
// and no later file is taken.
TEST_F(FtpSyncVsftpdTest, StopInTheMiddleEndsTheRun) {
    // 32 MiB, so the stop arrives while the transfer is still running.
    nettest::MakeFile(Remote + "/a big.bin", 32 * 1024 * 1024, 3);
    HandOver(Remote + "/a big.bin");
    RemoteFile("b small.txt", "small", Recent);
    auto& sync = Sync(0x02);
    bool stopped = false;
    Link.OnStatusLine = [&](const std::string& line) {
        // `stopped` makes the cancel happen only once, on the first status line about the big
        // file.
        if (!stopped && line.rfind("FTP Download [a big.bin] ", 0) == 0) {
            stopped = true;
            Job->CancelCurrentAction();
        }
    };
    EXPECT_EQ(Run(), 2);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(SawLine("Error downloading file..."));
    EXPECT_EQ(sync.GetLastRunStatus(), 2);
    // Neither a partial big file nor the small file may remain locally.
    EXPECT_TRUE(FilesOf(Local).empty());
}

}  // namespace
