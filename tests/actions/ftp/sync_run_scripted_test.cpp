#include "actions/ftp/child.h"
#include "actions/ftp/sync.h"
#include "netclient/ftp_client.h"
#include "tests/actions/ftp/ftp_fixture.h"
#include "tests/support/test_users.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace ftptest;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class FtpSyncScriptedTest : public FtpJobTest {
public:
    void SetUp() override {
        FtpJobTest::SetUp();
        Base = testenv::TempPath("sync");
        Local = Base + "/local";
        fs::create_directories(Local);
    }

    // A peer that lists `listing` for the folder and answers RETR with `retr`
    // (and TYPE with `typeReply`), for that many connections.
    TJobAction_FTPSyncDir& Sync(unsigned short type, const std::string& listing,
                                std::function<void(ScriptedFtp&, int fd)> retr,
                                int connections = 1,
                                const std::string& typeReply = "200 Type set\r\n") {
        Peer = std::make_unique<ScriptedFtp>();
        Peer->Replies["CWD"] = "250 Directory changed\r\n";
        Peer->Replies["DELE"] = "250 Deleted\r\n";
        Peer->Replies["TYPE"] = typeReply;
        Peer->OnCommand = [listing, retr, stor = Stor](ScriptedFtp& peer, int fd, const std::string& verb,
                                          const std::string&) {
            if (verb == "LIST") {
                peer.SendListing(fd, listing);
                return true;
            }
            if (verb == "RETR" && retr) {
                retr(peer, fd);
                return true;
            }
            if (verb == "STOR" && stor) {
                stor(peer, fd);
                return true;
            }
            return false;
        };
        Peer->Start(connections);
        Job = std::make_unique<TJob>(1);
        TJobAction_FTPSuper& group = AddGroup(Peer->Port(), "user", "secret");
        auto& sync = AddChild<TJobAction_FTPSyncDir>(group, 23);
        sync.RemoteDirname = "pub";
        sync.LocalDirname = Local;
        sync.SyncType = type;
        Link.StatusLines.clear();
        return sync;
    }
    // The commands the peer received with the verb.
    Strings Sent(const std::string& verb) {
        Peer->Join();
        Strings found;
        for (const std::string& line : Peer->Commands())
            if (line.rfind(verb + " ", 0) == 0)
                found.push_back(line);
        return found;
    }

    // How the peer answers STOR; none: refused.
    std::function<void(ScriptedFtp&, int fd)> Stor;
    std::unique_ptr<ScriptedFtp> Peer;
    std::string Base;
    std::string Local;
};

// Sends `bytes` on a fresh data connection, then the final reply.
std::function<void(ScriptedFtp&, int)> Serve(const std::string& bytes, const char* finalReply) {
    return [bytes, finalReply](ScriptedFtp& peer, int fd) {
        nettest::SendAll(fd, "150 Opening BINARY mode data connection\r\n");
        int data = peer.OpenData();
        nettest::SendAll(data, bytes);
        ::close(data);
        nettest::SendAll(fd, finalReply);
    };
}

// Lines that name no file, or a name that would leave the folder, are
// skipped with a log line; the rest is synchronised.
TEST_F(FtpSyncScriptedTest, ListingLinesThatNameNoPlainFileAreSkipped) {
    const std::string listing =
        "total 24\r\n"
        "-rw-r--r--    1 0        0               5 Mar 04  2021\r\n"
        "-rw-r--r--\r\n" +
        ScriptedFtp::ListLine("..", 5) + ScriptedFtp::ListLine(".", 5) +
        ScriptedFtp::ListLine("a/b", 5) + ScriptedFtp::ListLine("/etc/x", 5) +
        ScriptedFtp::ListLine("sub", 0, true) + ScriptedFtp::ListLine("good  name.txt", 5);
    Sync(0x02, listing, Serve("hello", "226 Transfer complete\r\n"));
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(Sent("RETR"), (Strings{"RETR good  name.txt"}));
    EXPECT_EQ(nettest::ReadFile(Local + "/good  name.txt"), "hello");
    EXPECT_EQ(FilesStartingWith(Local, "").size(), 1u);
    EXPECT_EQ(FilesStartingWith(Base, "").size(), 1u) << "nothing beside the folder";
    const std::string log = Env.Log();
    for (const char* name : {"''", "'..'", "'.'", "'a/b'", "'/etc/x'"})
        EXPECT_NE(log.find(std::string("Skipped remote entry ") + name), std::string::npos)
            << name << "\n"
            << log;
    EXPECT_EQ(log.find("'sub'"), std::string::npos) << "folders go without a word";
}

// A transfer the server ends with 426 counts as failed: Move deletes
// nothing, an older local copy is kept, and Remove Failed decides only
// about a file that was not there before.
TEST_F(FtpSyncScriptedTest, BrokenTransferNeverCostsACopy) {
    struct Case {
        const char* Name;
        unsigned short Type;
        unsigned char RemoveFails;
        const char* Before;  // the local copy before, or none
        const char* After;   // afterwards, or none
    };
    const Case cases[] = {
        {"new file, Remove Failed", 0x22, 1, nullptr, nullptr},
        {"new file, keep what came", 0x22, 0, nullptr, "xxxx"},
        {"older copy, Remove Failed", 0x28, 1, "older copy", "older copy"},
        {"older copy, keep what came", 0x28, 0, "older copy", "older copy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(Local);
        fs::create_directories(Local);
        const std::string target = Local + "/file.bin";
        if (c.Before) {
            nettest::WriteFile(target, c.Before);
            fs::last_write_time(target, fs::file_time_type::clock::now() - std::chrono::hours(24 * 3000));
        }
        auto& sync = Sync(c.Type, ScriptedFtp::ListLine("file.bin", 10),
                          Serve("xxxx", "426 Connection closed; transfer aborted.\r\n"));
        sync.RemoveFails = c.RemoveFails;
        EXPECT_EQ(Run(), 2);
        EXPECT_EQ(sync.GetStatusText(), TransferNotCompletedText);
        EXPECT_TRUE(SawLine("Error downloading file..."));
        EXPECT_TRUE(Sent("DELE").empty());
        if (c.After) {
            EXPECT_EQ(nettest::ReadFile(target), c.After);
        } else {
            EXPECT_FALSE(fs::exists(target));
        }
        EXPECT_EQ(FilesStartingWith(Local, "").size(), c.After ? 1u : 0u);
    }
}

// Every file sets the image type before its transfer, on every run; a
// refusal fails that transfer with its own text.
TEST_F(FtpSyncScriptedTest, EveryFileSetsTheImageType) {
    const std::string listing = ScriptedFtp::ListLine("a.bin", 5) +
                                ScriptedFtp::ListLine("b.bin", 5) +
                                ScriptedFtp::ListLine("c.bin", 5);
    Sync(0x02, listing, Serve("hello", "226 Transfer complete\r\n"), 2);
    EXPECT_EQ(Run(), 1);
    fs::remove_all(Local);
    fs::create_directories(Local);
    EXPECT_EQ(Run(), 1);
    const Strings run{"TYPE A", "TYPE I", "TYPE I", "TYPE I"};
    Strings both = run;
    both.insert(both.end(), run.begin(), run.end());
    EXPECT_EQ(Sent("TYPE"), both);
    EXPECT_EQ(Sent("RETR").size(), 6u);
    EXPECT_EQ(FilesStartingWith(Local, "").size(), 3u);

    auto& refused = Sync(0x02, listing, Serve("hello", "226 Transfer complete\r\n"), 1,
                         "504 Type not implemented\r\n");
    fs::remove_all(Local);
    fs::create_directories(Local);
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(refused.GetStatusText(), "FTP -- Request Denied By Server");
    EXPECT_TRUE(Sent("RETR").empty());
    EXPECT_TRUE(FilesStartingWith(Local, "").empty());
}

// A data connection that goes silent ends the run after the group's
// time-out; nothing half-written is left.
TEST_F(FtpSyncScriptedTest, StalledTransferTimesOut) {
    TJAFTPSuperActionWnd::SetClientTimeOut(300);
    auto& sync = Sync(0x02, ScriptedFtp::ListLine("stuck.bin", 100) +
                                ScriptedFtp::ListLine("later.bin", 1),
                      [](ScriptedFtp& peer, int fd) {
                          nettest::SendAll(fd, "150 Opening\r\n");
                          int data = peer.OpenData();
                          nettest::SendAll(data, std::string(10, 'x'));
                          char byte;
                          ::recv(data, &byte, 1, 0);
                          ::close(data);
                          nettest::SendAll(fd, "426 Transfer aborted\r\n");
                      });
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(sync.GetStatusText(), DataTimedOutText);
    EXPECT_EQ(Sent("RETR"), (Strings{"RETR stuck.bin"}));
    EXPECT_TRUE(FilesStartingWith(Local, "").empty());
}

// A name cut at a NUL would fetch another file: such a line is skipped
// like one whose name holds CR or LF.
TEST_F(FtpSyncScriptedTest, NameHoldingNulIsSkipped) {
    const std::string listing = ScriptedFtp::ListLine(std::string("evil\0.txt", 9), 5) +
                                ScriptedFtp::ListLine("good.txt", 5);
    Sync(0x02, listing, Serve("hello", "226 Transfer complete\r\n"));
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(Sent("RETR"), (Strings{"RETR good.txt"}));
    EXPECT_FALSE(fs::exists(Local + "/evil"));
    EXPECT_EQ(FilesStartingWith(Local, "").size(), 1u);
    EXPECT_NE(Env.Log().find("Skipped remote entry ''"), std::string::npos) << Env.Log();
}

// A listing past the limit fails the run with its own text before any
// transfer; the client keeps none of it.
TEST_F(FtpSyncScriptedTest, ListingPastTheLimitFailsTheRun) {
    const std::size_t previous = QL_FTPClient::SetListingLimit(256 * 1024);
    std::string listing;
    for (int i = 0; listing.size() < 1024 * 1024; ++i)
        listing += ScriptedFtp::ListLine("file" + std::to_string(i), 5);
    auto& sync = Sync(0x00, listing, Serve("hello", "226 Transfer complete\r\n"));
    const short result = Run();
    QL_FTPClient::SetListingLimit(previous);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(sync.GetStatusText(), ListingTooLargeText);
    EXPECT_TRUE(SawLine("Remote directory not found..."));
    EXPECT_TRUE(Sent("RETR").empty());
    EXPECT_EQ(sync.RemoteCount(), 0u);
}

// A field of /proc/self/status in KiB; -1 when it cannot be read.
long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// A listing of many files costs the run at most 64 bytes a file on top of
// its name, however the memory is laid out: measured as the peak of the
// resident set while the remote folder is read.
TEST_F(FtpSyncScriptedTest, ListingCostsLittleMoreThanItsNames) {
    // AddressSanitizer's shadow and quarantine are resident too: the bound
    // holds for the program, not for that build.
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "no memory bound under AddressSanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "no memory bound under AddressSanitizer";
#endif
#endif
    constexpr int kFiles = 400000;
    constexpr std::size_t kNameBytes = 10;
    constexpr long kPerFile = 64;
    std::string listing;
    listing.reserve(std::size_t(kFiles) * 64);
    char name[16];
    for (int i = 0; i < kFiles; ++i) {
        std::snprintf(name, sizeof name, "f%09d", i);
        listing += ScriptedFtp::ListLine(name, 5);
    }
    auto& sync = Sync(0x00, listing, nullptr);
    listing.clear();
    listing.shrink_to_fit();
    // The recording of the status lines is the test's, not the program's.
    Link.OnStatusLine = [this](const std::string&) {
        std::lock_guard<std::mutex> guard(Link.Lock);
        Link.StatusLines.clear();
    };
    // The peak starts again from what is resident now.
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.close();
        if (!clear)
            GTEST_SKIP() << "the peak of the resident set cannot be reset here";
    }
    const long before = StatusKiB("VmRSS:");
    EXPECT_EQ(Run(), 1);
    const long peak = StatusKiB("VmHWM:");
    ASSERT_GT(before, 0);
    EXPECT_EQ(sync.RemoteCount(), std::size_t(kFiles));
    EXPECT_EQ(sync.RemoteName(kFiles - 1), "f000399999");
    RecordProperty("BytesAFile", int((peak - before) * 1024 / kFiles));
    const long allowed = kFiles * (kPerFile + long(kNameBytes)) / 1024;
    // Fixed costs (receive buffers, a status line) are not a file's.
    const long fixed = 4 * 1024;
    EXPECT_LE(peak - before, allowed + fixed)
        << (peak - before) * 1024 / kFiles << " bytes a file";
}

// A failed upload with Remove Failed set deletes what the server kept, also
// where the server had a copy before: the truncated one would look newer
// than the local file from then on.
TEST_F(FtpSyncScriptedTest, FailedUploadOverRemoteCopyRemovesIt) {
    struct Case {
        const char* Name;
        unsigned short Type;
        unsigned char RemoveFails;
        bool Deleted;
    };
    const Case cases[] = {
        {"newer local over an older remote copy", 0x04, 1, true},
        {"the same, keep what came", 0x04, 0, false},
        {"a file the server lacked", 0x01, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(Local);
        fs::create_directories(Local);
        nettest::WriteFile(Local + "/file.bin", std::string(4096, 'l'));
        Stor = [](ScriptedFtp& peer, int fd) {
            nettest::SendAll(fd, "150 Ok to send data\r\n");
            int data = peer.OpenData();
            char some[100];
            ::recv(data, some, sizeof some, 0);
            ::close(data);
            nettest::SendAll(fd, "426 Failure writing to local file\r\n");
        };
        const std::string listing =
            c.Type == 0x04 ? ScriptedFtp::ListLine("file.bin", 5) : std::string();
        auto& sync = Sync(c.Type, listing, nullptr);
        sync.RemoveFails = c.RemoveFails;
        EXPECT_EQ(Run(), 2);
        EXPECT_TRUE(SawLine("Error uploading file..."));
        EXPECT_EQ(Sent("DELE"), c.Deleted ? Strings{"DELE file.bin"} : Strings{});
        EXPECT_EQ(nettest::ReadFile(Local + "/file.bin"), std::string(4096, 'l'));
    }
    Stor = nullptr;
}

// Records what each STOR brought.
std::function<void(ScriptedFtp&, int)> Record(Strings& received) {
    return [&received](ScriptedFtp& peer, int fd) {
        nettest::SendAll(fd, "150 Ok to send data\r\n");
        int data = peer.OpenData();
        std::string bytes;
        char buffer[256];
        for (ssize_t n; (n = ::recv(data, buffer, sizeof buffer, 0)) > 0;)
            bytes.append(buffer, std::size_t(n));
        ::close(data);
        received.push_back(bytes);
        nettest::SendAll(fd, "226 Transfer complete\r\n");
    };
}

// In a local folder everyone may write to (mode 1777), another user's link
// is neither uploaded (it may name our private file) nor written through,
// nor is our own link that leads through theirs; our own files and links
// there go as usual.
TEST_F(FtpSyncScriptedTest, AnotherUsersLinkInASharedFolderIsLeftAlone) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a link of another user needs root";
    const passwd* other = testenv::OtherLocalUser();
    ASSERT_NE(other, nullptr);
    const std::string victim = Base + "/victim";
    fs::create_directories(victim);
    ::chmod(victim.c_str(), 0700);
    nettest::WriteFile(victim + "/secret.txt", "private");
    nettest::WriteFile(victim + "/linked.txt", "ours, linked");
    ::chmod(Local.c_str(), 01777);
    nettest::WriteFile(Local + "/mine.txt", "mine");
    fs::create_symlink(victim + "/secret.txt", Local + "/planted.txt");
    ASSERT_EQ(::lchown((Local + "/planted.txt").c_str(), other->pw_uid, other->pw_gid), 0);
    fs::create_symlink(victim + "/linked.txt", Local + "/ours.txt");
    fs::create_symlink(Local + "/planted.txt", Local + "/via.txt");
    Strings received;
    Stor = Record(received);
    Sync(TJobAction_FTPSyncDir::UploadMissing, "", nullptr);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(Sent("STOR"), (Strings{"STOR mine.txt", "STOR ours.txt"}));
    EXPECT_EQ(received, (Strings{"mine", "ours, linked"}));
    // Each refused link is named in the log.
    const std::string refused = "jafsddlg(353) " + files::ForeignLinkText(Local + "/planted.txt");
    const std::string log = Env.Log();
    const std::size_t first = log.find(refused);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(refused, first + 1), std::string::npos) << log;
    Stor = nullptr;
}

// The local folder, or a folder above it, that is another user's link in a
// folder others may write (with the sticky bit or without) is refused before
// anything is read from it: none of the files it leads to is uploaded or,
// with Move, deleted; the run fails and names the link.
TEST_F(FtpSyncScriptedTest, LocalFolderThroughAnotherUsersLinkIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a link of another user needs root";
    const passwd* other = testenv::OtherLocalUser();
    ASSERT_NE(other, nullptr);
    struct Case {
        const char* Name;
        mode_t Mode;
        const char* Below;  // the local folder below the link
    };
    const Case cases[] = {
        {"the folder itself, in a sticky shared folder", 01777, ""},
        {"a folder above it", 01777, "/keys"},
        {"the folder itself, in a shared folder without the sticky bit", 0777, ""},
    };
    const std::string shared = Base + "/tmp";
    const std::string victim = Base + "/private";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(shared);
        fs::remove_all(victim);
        fs::create_directories(shared);
        fs::create_directories(victim + "/keys");
        ASSERT_EQ(::chmod(shared.c_str(), c.Mode), 0);
        ASSERT_EQ(::chmod(victim.c_str(), 0700), 0);
        nettest::WriteFile(victim + "/id.key", "root's key");
        nettest::WriteFile(victim + "/keys/other.key", "root's other key");
        const std::string link = shared + "/x";
        fs::create_symlink(victim, link);
        ASSERT_EQ(::lchown(link.c_str(), other->pw_uid, other->pw_gid), 0);
        Strings received;
        Stor = Record(received);
        auto& sync = Sync(TJobAction_FTPSyncDir::UploadMissing | TJobAction_FTPSyncDir::UploadMove,
                          "", nullptr);
        sync.LocalDirname = link + c.Below;
        EXPECT_EQ(Run(), 2);
        EXPECT_EQ(sync.GetStatusText(), files::ForeignLinkText(link));
        EXPECT_TRUE(SawLine("Local directory not found..."));
        EXPECT_EQ(Sent("STOR"), Strings{});
        EXPECT_TRUE(received.empty());
        EXPECT_EQ(nettest::ReadFile(victim + "/id.key"), "root's key");
        EXPECT_EQ(nettest::ReadFile(victim + "/keys/other.key"), "root's other key");
        Stor = nullptr;
    }
}

// Our own files beside of killed downloads are neither uploaded nor kept;
// another user's files, whatever their names, are files like any other.
TEST_F(FtpSyncScriptedTest, OwnLeftoversBesideAreNotUploaded) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a file of another user needs root";
    const passwd* other = testenv::OtherLocalUser();
    ASSERT_NE(other, nullptr);
    nettest::WriteFile(Local + "/a.txt", "a");
    const files::TFd folder(::open(Local.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string ours, theirs;
    int error = 0;
    ASSERT_GE(files::TFd(files::CreateBeside(folder.Get(), "a.txt", 0644, ours, error)).Get(), 0);
    ASSERT_GE(files::TFd(files::CreateBeside(folder.Get(), "a.txt", 0644, theirs, error)).Get(), 0);
    nettest::WriteFile(Local + "/" + theirs, "theirs");
    ASSERT_EQ(::chown((Local + "/" + theirs).c_str(), other->pw_uid, other->pw_gid), 0);
    Strings received;
    Stor = Record(received);
    Sync(TJobAction_FTPSyncDir::UploadMissing, "", nullptr);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(Sent("STOR"), (Strings{"STOR a.txt", "STOR " + theirs}));
    EXPECT_FALSE(fs::exists(Local + "/" + ours));
    EXPECT_TRUE(fs::exists(Local + "/" + theirs));
    Stor = nullptr;
}

// Mounts a tmpfs of `size` on folder in a mount namespace of this process
// alone; empty when done, else why not.
std::string MountSmallDisk(const std::string& folder, const char* size) {
    if (::geteuid() != 0)
        return "a private tmpfs needs root";
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "cannot make a private mount namespace";
    const std::string options = std::string("size=") + size;
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return "cannot mount a tmpfs";
    return {};
}

// A full disk is named with the system's text, not as a broken
// connection; nothing half-written stays.
TEST_F(FtpSyncScriptedTest, FullDiskIsNamedAsSuch) {
    if (const std::string why = MountSmallDisk(Local, "256k"); !why.empty())
        GTEST_SKIP() << why;
    const std::string big(2 * 1024 * 1024, 'x');
    auto& sync = Sync(0x02, ScriptedFtp::ListLine("big.bin", long(big.size())),
                      Serve(big, "226 Transfer complete\r\n"));
    const short result = Run();
    ::umount2(Local.c_str(), MNT_DETACH);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(sync.GetStatusText(), "There is not enough space on the disk.");
    EXPECT_TRUE(SawLine("Error downloading file..."));
    EXPECT_NE(Env.Log().find("jafsddlg(478)"), std::string::npos) << Env.Log();
}

}  // namespace
