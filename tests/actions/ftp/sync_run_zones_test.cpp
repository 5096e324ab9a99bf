// The FTP sync against servers that list times in UTC while Quillan runs in
// another zone: the server's own time (MDTM) decides which copy is newer.
#include "actions/ftp/sync.h"
#include "platform/bcl/time.h"
#include "tests/actions/ftp/ftp_fixture.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>

#include <pwd.h>
#include <unistd.h>
#include <utime.h>

namespace {

using namespace ftptest;
namespace fs = std::filesystem;

void SetModified(const std::string& path, std::time_t when) {
    utimbuf times{};
    times.actime = times.modtime = when;
    ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

// The times the run compared, as Unix times, for a failure to show.
std::string TimesSeen(const TJobAction_FTPSyncDir& sync) {
    std::ostringstream seen;
    seen << "remote:";
    for (std::size_t i = 0; i < sync.RemoteCount(); ++i)
        seen << " '" << sync.RemoteName(i) << "' " << sync.RemoteTimes[i].ToUnix();
    seen << "; local:";
    for (std::size_t i = 0; i < sync.LocalNames.size(); ++i)
        seen << " '" << sync.LocalNames[i] << "' " << sync.LocalTimes[i].ToUnix();
    return seen.str();
}

// vsftpd as installed lists in UTC; the shared fixture's runs in the tests' zone.
struct UtcVsftpd : nettest::VsftpdServer {
    UtcVsftpd() { LocalTime = false; }
};

template <class ServerType>
class FtpSyncZonesTest : public FtpJobServerTest<ServerType> {
public:
    void TearDown() override {
        bcl::SetTimeZone("");
        FtpJobServerTest<ServerType>::TearDown();
    }
    void HandOver(const std::string& path) {
        passwd* user = ::getpwnam(ServerType::kUser);
        ASSERT_NE(user, nullptr);
        ASSERT_EQ(::chown(path.c_str(), user->pw_uid, user->pw_gid), 0);
    }
};

using Servers = ::testing::Types<UtcVsftpd, nettest::ProftpdServer>;
TYPED_TEST_SUITE(FtpSyncZonesTest, Servers);

// Two hours apart either way, with Quillan east and west of UTC: the newer
// copy wins on both sides, and a downloaded file carries the server's time
// to the second.
TYPED_TEST(FtpSyncZonesTest, NewerCopyWinsWhateverTheZone) {
    for (const char* zone : {"Asia/Tokyo", "America/New_York"}) {
        SCOPED_TRACE(zone);
        bcl::SetTimeZone(zone);
        const std::string remote = this->Server.Root() + "/sync";
        fs::remove_all(remote);
        fs::remove_all(this->Local);
        fs::create_directories(remote);
        fs::create_directories(this->Local);
        this->HandOver(remote);
        // Recent enough to list as "Mon dd hh:mm"; seconds that a listing
        // cannot show.
        const std::time_t recent = std::time(nullptr) - 3 * 3600 - 17;
        const std::time_t older = recent - 2 * 3600;
        auto put = [&](const std::string& folder, const std::string& name, const char* text,
                       std::time_t when) {
            nettest::WriteFile(folder + "/" + name, text);
            if (folder == remote)
                this->HandOver(folder + "/" + name);
            SetModified(folder + "/" + name, when);
        };
        put(remote, "remote newer.txt", "new remote", recent);
        put(this->Local, "remote newer.txt", "old local", older);
        put(remote, "local newer.txt", "old remote", older);
        put(this->Local, "local newer.txt", "new local", recent);

        this->Job = std::make_unique<TJob>(1);
        TJobAction_FTPSuper& group = this->Group();
        auto& sync = this->template AddChild<TJobAction_FTPSyncDir>(group, 23);
        sync.RemoteDirname = "sync";
        sync.LocalDirname = this->Local;
        sync.SyncType = TJobAction_FTPSyncDir::DownloadNewer | TJobAction_FTPSyncDir::UploadNewer;
        EXPECT_EQ(this->Run(), 1) << sync.GetStatusText();
        SCOPED_TRACE("recent " + std::to_string(recent) + ", older " + std::to_string(older) +
                     "; " + TimesSeen(sync));

        EXPECT_EQ(nettest::ReadFile(this->Local + "/remote newer.txt"), "new remote");
        EXPECT_EQ(ModificationTime(this->Local + "/remote newer.txt"), recent);
        EXPECT_EQ(nettest::ReadFile(remote + "/remote newer.txt"), "new remote");
        EXPECT_EQ(nettest::ReadFile(remote + "/local newer.txt"), "new local");
        EXPECT_EQ(nettest::ReadFile(this->Local + "/local newer.txt"), "new local");
        EXPECT_EQ(ModificationTime(this->Local + "/local newer.txt"), recent);
    }
}

}  // namespace
