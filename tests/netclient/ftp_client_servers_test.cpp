// The FTP client against two real servers on loopback ports: vsftpd, which
// logs local users in through PAM (the fixture creates the local user
// "quillanftp" when it is missing; that needs root) and serves a fresh folder
// owned by it, and pyftpdlib, which answers 125 to a transfer and connects to
// the client's data port as soon as PORT comes.
#include "netclient/ftp_client.h"
#include "tests/netclient/test_servers.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <type_traits>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using nettest::HashFile;
using nettest::MakeFile;
using nettest::PyftpdlibServer;
using nettest::VsftpdServer;

constexpr uint64_t kMiB = 1024 * 1024;

template <class Server>
class FtpServerTest : public ::testing::Test {
protected:
    static constexpr bool kVsftpd = std::is_same_v<Server, VsftpdServer>;

    void SetUp() override {
        std::string why = server.Start();
        if (!why.empty())
            QUILLAN_SKIP_WITHOUT_SERVER(why);
        client.SetControlPort(server.Port());
        ASSERT_EQ(client.Connect("127.0.0.1", Server::kUser, Server::kPassword), 0);
    }
    void TearDown() override { winsock::SetHostResolver(nullptr); }

    // A file in the served folder, readable by the server's user.
    std::string ServerFile(const std::string& name, uint64_t size, uint64_t seed = 7) {
        std::string path = server.Root() + "/" + name;
        MakeFile(path, size, seed);
        ::chmod(path.c_str(), 0644);
        return path;
    }
    // The served folder as the server names it: vsftpd gives the real path,
    // pyftpdlib its own root.
    std::string FolderAsNamed() const { return kVsftpd ? server.Root() : "/"; }

    Server server;
    QL_FTPClient client;
};

struct ServerNames {
    template <class Server>
    static std::string GetName(int) {
        return std::is_same_v<Server, VsftpdServer> ? "vsftpd" : "pyftpdlib";
    }
};
using Servers = ::testing::Types<VsftpdServer, PyftpdlibServer>;
TYPED_TEST_SUITE(FtpServerTest, Servers, ServerNames);

struct Sample {
    const char* name;
    uint64_t size;
};

const Sample kSamples[] = {
    {"empty.bin", 0},
    {"one.bin", 1},
    {"one-mib.bin", kMiB},
    {"big.bin", 100 * kMiB},
    {"my file with blanks.txt", 4000},
};

TYPED_TEST(FtpServerTest, LogsInAndReportsItsFolder) {
    char folder[512] = {};
    EXPECT_EQ(this->client.GetCurDir(folder, sizeof folder), 0);
    EXPECT_NE(std::string(folder).find(this->FolderAsNamed()), std::string::npos) << folder;
    EXPECT_EQ(this->client.NoOp(), 0);

    QL_FTPClient other;
    other.SetControlPort(this->server.Port());
    EXPECT_EQ(other.Connect("127.0.0.1", TypeParam::kUser, "wrong password"), 8);

    // Names go through the look-up seam; a failed look-up is code 1.
    winsock::SetHostResolver([](const std::string& name, std::vector<winsock::IN_ADDR>& out) {
        if (name != "ftp.quillan.test")
            return int(winsock::WSAHOST_NOT_FOUND);
        winsock::IN_ADDR a{};
        a.s_addr = winsock::inet_addr("127.0.0.1");
        out.push_back(a);
        return 0;
    });
    EXPECT_EQ(other.Connect("ftp.quillan.test", TypeParam::kUser,
                            TypeParam::kPassword),
              0);
    EXPECT_EQ(other.Connect("nowhere.quillan.test", "u", "p"), 1);
}

TYPED_TEST(FtpServerTest, DownloadsWholeFilesByteForByte) {
    ASSERT_EQ(this->client.SetTransferType(1), 0);
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.name);
        std::string remote = this->ServerFile(s.name, s.size);
        std::string local = testenv::TempPath("download");
        ASSERT_EQ(this->client.ReceiveFile(s.name, local), 0);
        EXPECT_EQ(fs::file_size(local), s.size);
        EXPECT_EQ(HashFile(local), HashFile(remote));
    }
}

TYPED_TEST(FtpServerTest, DownloadsBlockByBlock) {
    ASSERT_EQ(this->client.SetTransferType(1), 0);
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.name);
        std::string remote = this->ServerFile(s.name, s.size, 11);
        std::string local = testenv::TempPath("blocks");
        ASSERT_EQ(this->client.ReceiveFileStart(s.name), 0);
        long total = 0, blocks = 0, count = 0;
        int rc;
        do {
            count = blocks++ == 0 ? 0 : 1;
            rc = this->client.ReceiveFileBlock(local, &count);
            total += count;
        } while (rc == 3);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(this->client.ReceiveFileEnd(), 0);
        EXPECT_EQ(uint64_t(total), s.size);
        // Large files come in several blocks, so the caller can show progress.
        EXPECT_GE(uint64_t(blocks), s.size / (16 * kMiB));
        EXPECT_EQ(HashFile(local), HashFile(remote));
    }
}

TYPED_TEST(FtpServerTest, UploadsWholeAndBlockwise) {
    ASSERT_EQ(this->client.SetTransferType(1), 0);
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.name);
        std::string local = testenv::TempPath("upload");
        MakeFile(local, s.size, 23);
        std::string whole = std::string("whole ") + s.name;
        ASSERT_EQ(this->client.SendFile(local, whole), 0);
        EXPECT_EQ(HashFile(this->server.Root() + "/" + whole), HashFile(local));

        std::string stepped = std::string("stepped ") + s.name;
        ASSERT_EQ(this->client.SendFileStart(stepped), 0);
        long sent = -1;
        EXPECT_EQ(this->client.SendFileBlock(local, &sent), 0);
        EXPECT_EQ(uint64_t(sent), s.size);
        EXPECT_EQ(this->client.SendFileEnd(), 0);
        EXPECT_EQ(HashFile(this->server.Root() + "/" + stepped), HashFile(local));
    }
    // A local file that is not there leaves the remote one alone.
    EXPECT_EQ(this->client.SendFile(testenv::TempPath("missing"), "whole one.bin"), 5);
    EXPECT_EQ(fs::file_size(this->server.Root() + "/whole one.bin"), 1u);
}

TYPED_TEST(FtpServerTest, ListsNamesSizesAndFolders) {
    this->ServerFile("my file.txt", 1234);
    this->ServerFile("plain", 5);
    fs::create_directory(this->server.Root() + "/folder");
    ASSERT_EQ(this->client.GetDirInfo(nullptr), 0);
    std::map<std::string, FTPDirEntry> byName;
    for (int i = 0; i < this->client.GetDirInfoCount(); ++i) {
        FTPDirEntry e;
        ASSERT_EQ(this->client.GetDirEntry(i, &e), 0);
        byName[e.name] = e;
    }
    ASSERT_EQ(byName.count("my file.txt"), 1u);
    EXPECT_EQ(byName["my file.txt"].size, 1234);
    EXPECT_EQ(byName["my file.txt"].isDirectory, 0);
    ASSERT_EQ(byName.count("folder"), 1u);
    EXPECT_EQ(byName["folder"].isDirectory, 1);
    EXPECT_EQ(this->client.GetDirEntry(this->client.GetDirInfoCount(), nullptr), 1);

    // A listing of one file, as the download action asks for it.
    ASSERT_EQ(this->client.GetDirInfo("plain"), 0);
    ASSERT_EQ(this->client.GetDirInfoCount(), 1);
    char name[8];
    EXPECT_EQ(this->client.GetDirEntryName(0, name, sizeof name), 0);
    EXPECT_STREQ(name, "plain");
}

// A listing of a name that is not there: vsftpd sends an empty listing,
// pyftpdlib refuses the LIST (after it has connected to the data port); the
// refusal is the LIST failure (4), not a failed data connection (3).
TYPED_TEST(FtpServerTest, ListingOfAMissingName) {
    const int rc = this->client.GetDirInfo("nosuch.bin");
    if (this->kVsftpd) {
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(this->client.GetDirInfoCount(), 0);
    } else {
        EXPECT_EQ(rc, 4);
    }
    EXPECT_EQ(this->client.NoOp(), 0);
    this->ServerFile("there.bin", 3);
    ASSERT_EQ(this->client.GetDirInfo("there.bin"), 0);
    EXPECT_EQ(this->client.GetDirInfoCount(), 1);
}

TYPED_TEST(FtpServerTest, RenamesDeletesAndManagesFolders) {
    this->ServerFile("old name.txt", 10);
    EXPECT_EQ(this->client.MkDir("sub dir"), 0);
    EXPECT_TRUE(fs::is_directory(this->server.Root() + "/sub dir"));
    EXPECT_EQ(this->client.MkDir("sub dir"), 2);
    EXPECT_EQ(this->client.RenameFile("old name.txt", "sub dir/new name.txt"), 0);
    EXPECT_TRUE(fs::exists(this->server.Root() + "/sub dir/new name.txt"));
    EXPECT_EQ(this->client.RenameFile("no such file", "x"), 2);
    EXPECT_EQ(this->client.ChDir("sub dir"), 0);
    EXPECT_EQ(this->client.DeleteFile("new name.txt"), 0);
    EXPECT_EQ(this->client.DeleteFile("new name.txt"), 2);
    EXPECT_EQ(this->client.ChDirUp(), 0);
    EXPECT_EQ(this->client.RmDir("sub dir"), 0);
    EXPECT_FALSE(fs::exists(this->server.Root() + "/sub dir"));
    EXPECT_EQ(this->client.RmDir("sub dir"), 2);
    EXPECT_EQ(this->client.ChDir("nowhere"), 2);
    EXPECT_EQ(this->client.ReceiveFileStart("nowhere.bin"), 3);
    // The failed transfer left the connection usable.
    EXPECT_EQ(this->client.NoOp(), 0);
}

TYPED_TEST(FtpServerTest, RefusesArgumentsThatWouldInjectCommands) {
    this->ServerFile("victim", 3);
    EXPECT_EQ(this->client.DeleteFile(std::string("x\r\nDELE victim")), 2);
    EXPECT_EQ(this->client.RenameFile("victim", "a\nb"), 4);
    EXPECT_EQ(this->client.MkDir(std::string("a\0b", 3)), 2);
    EXPECT_EQ(this->client.ReceiveFileStart("victim\r\nRMD ."), 3);
    EXPECT_EQ(this->client.GetDirInfo("x\ry"), 4);
    EXPECT_TRUE(fs::exists(this->server.Root() + "/victim"));
    EXPECT_EQ(this->client.NoOp(), 0);
}

}  // namespace
