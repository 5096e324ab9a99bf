// FTP jobs against pyftpdlib, a server that answers 125 to a transfer,
// connects to the data port as soon as PORT comes and refuses the listing of
// a name that is not there.
#include "actions/ftp/child.h"
#include "actions/ftp/download_file.h"
#include "actions/ftp/upload_file.h"
#include "tests/actions/ftp/ftp_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace ftptest;
namespace fs = std::filesystem;
using nettest::PyftpdlibServer;

using FtpJobPyftpdlibTest = FtpJobServerTest<PyftpdlibServer>;

TEST_F(FtpJobPyftpdlibTest, UploadsAndDownloadsOverOneLogin) {
    const std::string source = Local + "/source.bin";
    nettest::MakeFile(source, 2 * 1024 * 1024 + 3, 5);
    nettest::MakeFile(Server.Root() + "/there.bin", 70000, 6);
    TJobAction_FTPSuper& group = Group();
    Transfer<TJobAction_FTPUploadFile>(group, source, "up.bin");
    Transfer<TJobAction_FTPDownloadFile>(group, "up.bin", Local + "/back.bin");
    Transfer<TJobAction_FTPDownloadFile>(group, "there.bin", Local + "/there.bin");

    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(group.GetStatusText(), "Successful...");
    for (const auto& child : group.Children)
        EXPECT_EQ(child->GetLastRunStatus(), 1) << child->GetDescription();
    EXPECT_EQ(nettest::HashFile(Server.Root() + "/up.bin"), nettest::HashFile(source));
    EXPECT_EQ(nettest::HashFile(Local + "/back.bin"), nettest::HashFile(source));
    EXPECT_EQ(nettest::HashFile(Local + "/there.bin"),
              nettest::HashFile(Server.Root() + "/there.bin"));
    EXPECT_TRUE(SawLine("FTP Download [there.bin] 70000 of 70000 bytes (100.00%)"));
    EXPECT_EQ(Boxes.Count(), 0u);
}

// The server refuses "LIST nosuch.bin" with 550 after it has connected to the
// data port: the download fails as a refused listing, and nothing runs after it.
TEST_F(FtpJobPyftpdlibTest, RefusedListingIsTheListFailure) {
    TJobAction_FTPSuper& group = Group();
    auto& download = Transfer<TJobAction_FTPDownloadFile>(group, "nosuch.bin", Local + "/x.bin");
    nettest::MakeFile(Local + "/after.bin", 10);
    Transfer<TJobAction_FTPUploadFile>(group, Local + "/after.bin", "after.bin");

    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(download.GetStatusText(), "FTP -- LIST Command Failed");
    EXPECT_EQ(download.GetLastRunStatus(), 2);
    EXPECT_NE(Env.Log().find("jafdndlg(64) FTP -- LIST Command Failed"), std::string::npos)
        << Env.Log();
    EXPECT_EQ(Env.Log().find("Data Port"), std::string::npos) << Env.Log();
    EXPECT_FALSE(fs::exists(Local + "/x.bin"));
    EXPECT_FALSE(fs::exists(Server.Root() + "/after.bin"));
}

}  // namespace
