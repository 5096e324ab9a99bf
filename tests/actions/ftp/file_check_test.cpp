#include "actions/ftp/file_check.h"

#include "actions/frame/action_frame.h"
#include "netclient/internet.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/window.h"
#include "platform/win32/winhelp.h"
#include "tests/actions/frame/frame_fakes.h"
#include "tests/actions/ftp/ftp_fixture.h"
#include "tests/netclient/test_servers.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

using nettest::VsftpdServer;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr win32::UINT WmDestroyNow = win32::WM_USER + 0x177;

// The file check, plus a message a test posts to destroy it at once.
class TTestFileCheck : public TFileCheckDlg {
public:
    TTestFileCheck(const std::string& path)
        : TFileCheckDlg(path, "127.0.0.1", nullptr) {
        OnMessage(WmDestroyNow, [this](win32::WPARAM, win32::LPARAM) -> win32::LRESULT {
            Destroy(win32::IDCANCEL);
            return 0;
        });
    }
};

// The login folder a connection returns to after a search that entered a
// folder, as a PWD reply names it.
TEST(PwdReplyTest, QuotedFolder) {
    struct Case {
        const char* Reply;
        std::optional<std::string> Folder;
    };
    const Case cases[] = {
        {"257 \"/\" is the current directory", "/"},
        {"257 \"/home/a b\"", "/home/a b"},
        {"257 \"/say \"\"hi\"\"\" created", "/say \"hi\""},
        {"257 \"\"\"\"", "\""},
        {"257 \"\" empty", ""},
        {"257 \"/x\" then \"/y\"", "/x"},
        {"257 no quote at all", std::nullopt},
        {"257 \"/cut short", std::nullopt},
        {"257 \"/ends in a doubled quote\"\"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Reply);
        EXPECT_EQ(wininet::ParsePwdReply(c.Reply), c.Folder);
    }
}

class FileCheckTest : public ::testing::Test {
public:
    void SetUp() override {
        PreviousStep = TFileCheckDlg::SetStepInterval(5);
    }
    void TearDown() override {
        TFileCheckDlg::SetStepInterval(PreviousStep);
        wininet::SetPortOverride(0);
    }
    // Runs the check modally; `during` acts on the running dialog.
    int Check(const std::string& path, std::function<void(TTestFileCheck&)> during = nullptr) {
        TTestFileCheck dialog(path);
        if (during)
            owl::SetExecuteHook([&](owl::TDialog&) { during(dialog); });
        const int result = dialog.Execute();
        owl::SetExecuteHook(nullptr);
        return result;
    }
    bool TrayShowed(const std::string& text) {
        std::lock_guard<std::mutex> guard(Link.Lock);
        return std::find(Link.TrayTips.begin(), Link.TrayTips.end(), text) != Link.TrayTips.end();
    }
    size_t LogCount(const std::string& text) {
        const std::string log = Env.Log();
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }

    framefakes::TActionEnvironment Env;
    framefakes::TRecordingLink Link;
    win32::MessageBoxRecorder Boxes;
    win32::UINT PreviousStep = 0;
};

class FileCheckVsftpdTest : public FileCheckTest {
public:
    void SetUp() override {
        FileCheckTest::SetUp();
        Server.Anonymous = true;
        const std::string why = Server.Start();
        if (!why.empty()) {
            QUILLAN_SKIP_WITHOUT_SERVER(why);
        }
        wininet::SetPortOverride(Server.Port());
        fs::create_directories(Server.Root() + "/anon/pub/folder");
        nettest::WriteFile(Server.Root() + "/anon/pub/a file.txt", "here");
    }
    VsftpdServer Server;
};

// A file gives 1; a folder, a missing path give 2; the server's notices
// reach the dialog's line and the log.
TEST_F(FileCheckVsftpdTest, FileFolderAndMissingPath) {
    struct Case {
        const char* Path;
        int Result;
    };
    for (const Case& c : {Case{"pub/a file.txt", 1}, Case{"/pub/folder", 2},
                          Case{"pub/no such file", 2}, Case{"pub/a file.txt", 1}}) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(Check(c.Path), c.Result);
    }
    EXPECT_EQ(LogCount("filecheck(236) There are no more files."), 1u) << Env.Log();
    for (const char* notice :
         {"ISC-Resolving Name '127.0.0.1'...", "ISC-Connected To Server",
          "ISC-Received Response From Server", "ISC-Handle Created", "ISC-Handle Closed"}) {
        EXPECT_EQ(LogCount(notice) > 0, true) << notice;
        EXPECT_TRUE(TrayShowed(notice)) << notice;
    }
    EXPECT_TRUE(TrayShowed("FTP Filecheck 'pub/a file.txt'..."));
    EXPECT_TRUE(TrayShowed("Processing Actions..."));
    std::lock_guard<std::mutex> guard(Link.Lock);
    EXPECT_EQ(Link.TrayTips.back(), "");
}

// A refused connection is tried again every step and reported once; once
// the server answers, the check goes on.
TEST_F(FileCheckVsftpdTest, RefusedConnectionIsRetried) {
    wininet::SetPortOverride(nettest::FreePort());
    std::thread mover;
    const int result = Check("pub/a file.txt", [&](TTestFileCheck&) {
        // The server comes once the check has tried a third time, however
        // long its tries take (a hang guard bounds the wait).
        mover = std::thread([&] {
            const auto end = std::chrono::steady_clock::now() + 60s;
            while (LogCount("ISC-Connecting To Server...") < 3 &&
                   std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(5ms);
            wininet::SetPortOverride(Server.Port());
        });
    });
    mover.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(LogCount("filecheck(176) Internet -- Cannot Connect"), 1u) << Env.Log();
    EXPECT_GT(LogCount("ISC-Connecting To Server..."), 2u) << "tried again";
}

// Cancel before the connection ends the dialog with 2.
TEST_F(FileCheckVsftpdTest, CancelBeforeConnecting) {
    const int result = Check("pub/a file.txt", [](TTestFileCheck& d) {
        win32::PostMessage(d.GetHandle(), win32::WM_COMMAND, win32::IDCANCEL, 0);
    });
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(TrayShowed("Cancelling Action..."));
}

// Help opens the help file's contents; F1 over a control, or over the dialog
// itself, the pop-up whose context is the control's id.
TEST_F(FileCheckTest, HelpButtonAndContextHelp) {
    TFileCheckDlg::SetStepInterval(60000);  // stays before connecting
    win32::WinHelpRecorder help;
    win32::HWND dialogHandle = 0;
    const int result = Check("pub/a file.txt", [&](TTestFileCheck& d) {
        dialogHandle = d.GetHandle();
        d.SendMessage(win32::WM_COMMAND, win32::IDHELP, 0);
        for (int id : {4601, win32::IDCANCEL}) {
            win32::HELPINFO info;
            info.iCtrlId = id;
            info.hItemHandle = d.GetDlgItem(id);
            // F1 reaches the control, which hands it to its dialog.
            win32::SendMessage(d.GetDlgItem(id), win32::WM_HELP, 0, win32::LPARAM(&info));
        }
        win32::PostMessage(d.GetHandle(), win32::WM_COMMAND, win32::IDCANCEL, 0);
    });
    EXPECT_EQ(result, 2);
    struct Expected {
        win32::UINT Command;
        std::uintptr_t Data;
    };
    const Expected expected[] = {{win32::HELP_CONTENTS, 0},
                                 {win32::HELP_CONTEXTPOPUP, 4601},
                                 {win32::HELP_CONTEXTPOPUP, win32::IDCANCEL}};
    const auto calls = help.Calls();
    ASSERT_EQ(calls.size(), std::size(expected));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].command, expected[i].Command);
        EXPECT_EQ(calls[i].data, expected[i].Data);
        EXPECT_EQ(calls[i].window, dialogHandle);
        EXPECT_EQ(calls[i].helpFile, GetActionHelpFile());
    }
}

class FileCheckScriptedTest : public FileCheckTest {
public:
    // A peer whose CWD runs `onCwd` (on the peer's thread) before answering.
    void Start(std::function<void(int fd)> onCwd) {
        Peer.Replies["PWD"] = "257 \"/\" is the current directory\r\n";
        Peer.OnCommand = [onCwd](ftptest::ScriptedFtp& peer, int fd, const std::string& verb,
                                 const std::string&) {
            if (verb == "CWD" && onCwd) {
                onCwd(fd);
                return true;
            }
            if (verb == "LIST") {
                peer.SendListing(fd, ftptest::ScriptedFtp::ListLine("there.txt", 4));
                return true;
            }
            return false;
        };
        Peer.Start();
        wininet::SetPortOverride(Peer.Port());
    }
    std::atomic<win32::HWND> Dialog{0};
    ftptest::ScriptedFtp Peer;
};

// Cancel while the search runs neither shortens it nor changes its result.
TEST_F(FileCheckScriptedTest, CancelDuringTheSearchKeepsItsResult) {
    const struct {
        const char* Path;
        const char* CwdReply;
        int Result;
    } cases[] = {{"there.txt", "550 Not a directory\r\n", 1}, {"folder", "250 Directory changed\r\n", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        {
            std::lock_guard<std::mutex> guard(Link.Lock);
            Link.TrayTips.clear();
        }
        Start([this, reply = c.CwdReply](int fd) {
            win32::PostMessage(Dialog.load(), win32::WM_COMMAND, win32::IDCANCEL, 0);
            std::this_thread::sleep_for(100ms);  // the dialog takes the cancel first
            nettest::SendAll(fd, reply);
        });
        const int result = Check(c.Path, [this](TTestFileCheck& d) { Dialog = d.GetHandle(); });
        EXPECT_EQ(result, c.Result);
        Peer.Join();
        EXPECT_TRUE(TrayShowed("ISC-Received Response From Server")) << "the search ran to its end";
        EXPECT_FALSE(TrayShowed("Cancelling Action..."));
    }
}

// Destroyed while the server keeps the search waiting: the search is ended
// at once and the thread joined, long before the server would answer.
TEST_F(FileCheckScriptedTest, DestroyedDuringTheSearchEndsIt) {
    Start([this](int fd) {
        win32::PostMessage(Dialog.load(), WmDestroyNow, 0, 0);
        nettest::ReadLine(fd);  // until the client goes
    });
    const auto start = std::chrono::steady_clock::now();
    {
        TTestFileCheck dialog("there.txt");
        owl::SetExecuteHook([&](owl::TDialog&) { Dialog = dialog.GetHandle(); });
        dialog.Execute();
        owl::SetExecuteHook(nullptr);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    Peer.Join();
    EXPECT_TRUE(Peer.Received("CWD there.txt")) << "the search had begun";
}

}  // namespace
