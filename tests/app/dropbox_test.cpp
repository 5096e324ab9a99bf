#include "engine/dropbox.h"

#include "app/application.h"
#include "app/dropbox_dde.h"
#include "app/dropbox_thread.h"
#include "app/main_client.h"
#include "app/main_frame.h"
#include "app/program_state.h"
#include "app/usage_report.h"
#include "engine/job.h"
#include "engine/settings.h"
#include "platform/dde/ddeml.h"
#include "platform/owl/dialog.h"
#include "platform/owl/opensave.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/registry/registry.h"
#include "platform/win32/window.h"
#include "resources/ids.h"
#include "tests/engine/job_fakes.h"
#include "tests/platform/dde/peer_process.h"
#include "tests/support/test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace jobfakes;
namespace Q = DropBoxQueue;

TEST(OpenUrlItem, TakesOnlyFilesOfTheThreeKinds) {
    struct Case {
        const char* item;
        bool queued;
        const char* protocol = "";
        const char* host = "";
        const char* path = "";
    } cases[] = {
        {"\"ftp://host/pub/file.ZIP\",,0xFFFFFFFF,0x0", true, "ftp", "host", "/pub/file.ZIP"},
        {"\"http://www.example.com:8080/a/b/setup.exe\"", true, "http", "www.example.com:8080",
         "/a/b/setup.exe"},
        {"\"ftp://host\\dir\\old.arc\"", true, "ftp", "host", "\\dir\\old.arc"},
        {"\"ftp://host/.zip\"", true, "ftp", "host", "/.zip"},
        {"\"ftp://host/pub/\"", false},
        {"\"ftp://host\\dir\\\"", false},
        {"\"ftp://host\"", false},
        {"\"ftp:///file.zip\"", false},
        {"\"ftp://host/readme.txt\"", false},
        {"\"ftp://host/pub.dir/readme\"", false},
        {"\"ftp://host/zip\"", false},
        {"no colon here", false},
        {"\"ftp:", false},
        {"\"ftp:/", false},
        {"", false},
        {"\"", false},
    };
    for (const Case& c : cases) {
        TOpenUrl url;
        ASSERT_EQ(ParseOpenUrlItem(c.item, url), c.queued) << c.item;
        if (c.queued) {
            EXPECT_EQ(url.Protocol, c.protocol);
            EXPECT_EQ(url.Host, c.host);
            EXPECT_EQ(url.Path, c.path);
        }
    }
    // A URL longer than any buffer is taken whole.
    std::string path = "/" + std::string(5000, 'd') + "/file.zip";
    TOpenUrl url;
    ASSERT_TRUE(ParseOpenUrlItem("\"http://host" + path + "\"", url));
    EXPECT_EQ(url.Path, path);
}

TEST(DdeTrace, NamesTheClassItsFirstFlagAndBothStrings) {
    EXPECT_EQ(FormatDdeTrace(dde::XTYP_POKE, "WWW_OpenURL", "x"), "XTYP_POKE [] WWW_OpenURL::x");
    EXPECT_EQ(FormatDdeTrace(dde::XTYP_CONNECT, "WWW_OpenURL", "VRN9Quillan"),
              "XTYP_CONNECT [XTYPF_NOBLOCK] WWW_OpenURL::VRN9Quillan");
    EXPECT_EQ(FormatDdeTrace(dde::XTYP_EXECUTE | dde::XTYPF_NODATA | dde::XTYPF_ACKREQ, "", ""),
              "XTYP_EXECUTE [XTYPF_NODATA] ::");
    EXPECT_EQ(FormatDdeTrace(dde::XTYP_REQUEST, "T", std::string(4000, 'i')).size(), 2047u);
}

// The program with its DDE server, and the peers of another process.
class DropBoxAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterFakeKinds();
        win32::RegDeleteKey(win32::HKEY_CLASSES_ROOT, Q::KeyPath().c_str());
        DropBoxFirstUseNotice = false;
        PendingDropBoxEntry = 0;
        DdeRegisterRequest = 0;
        AppSettings().FTPDropBox.Set(true);
        LogPath = testenv::TempPath("quillan.log");
        AppSettings().LogFilename.Set(LogPath);
        // No first pause; the looks at the request keep their length.
        PreviousPause = TDDEThread::SetPauseHook([](int ms) { return ms == TDDEThread::FirstPauseMs ? 0 : ms; });
        owl::SetFileDialogHook([this](const owl::FileDialogCall& call) {
            std::lock_guard lock(Mutex);
            Dialogs.push_back(call);
            DialogOnUiThread = win32::IsUiThread();
            if (OnDialog)
                OnDialog();
            return Answer;
        });
    }
    void TearDown() override {
        App.reset();
        owl::SetFileDialogHook({});
        TDDEThread::SetPauseHook(PreviousPause);
        AppSettings().LogFilename.Set("");
    }
    void Start() {
        App = std::make_unique<TQuillanApp>();
        App->InitInstance();
        Client = App->GetClient();
        ASSERT_NE(Client, nullptr);
        Tick();  // starts the workers
    }
    void Tick() {
        Client->EvTimer(1);
        App->PumpWaitingMessages();
    }
    // Ticks until done() holds; false after 5 s.
    bool TickUntil(const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > 5000)
                return false;
            Tick();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }
    // Hands the item over as a browser does; its answer line.
    std::string Send(const std::string& item) {
        ddetest::PeerProcess sender;
        EXPECT_TRUE(sender.Start(DDE_FAKE_URL_SENDER, {item}));
        std::string line = sender.WaitForLine("", 8000);
        sender.Wait();
        return line;
    }
    std::string Log() {
        std::ifstream in(LogPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::unique_ptr<TQuillanApp> App;
    TQuillanDlgClient* Client = nullptr;
    win32::MessageBoxRecorder Boxes;
    std::mutex Mutex;
    std::vector<owl::FileDialogCall> Dialogs;
    bool DialogOnUiThread = false;
    std::optional<std::string> Answer;
    std::function<void()> OnDialog;
    std::string LogPath;
    TDDEThread::TPauseHook PreviousPause;
};

TEST_F(DropBoxAppTest, UrlIsQueuedExplainedAndGivenItsDestination) {
    Start();
    const std::string folder = testenv::TempPath("downloads");
    const std::string chosen = folder + "/file.ZIP";
    Answer = chosen;
    const auto countsBefore = UsageCounters;
    EXPECT_EQ(Send("\"ftp://host/pub/file.ZIP\",,0xFFFFFFFF,0x0"), "DATA 01000000");
    // The answer asks for a tick at once; the wait for it pumps the UI, so
    // the intake thread may have taken the entry already.
    EXPECT_TRUE(PendingDropBoxEntry == 1 || PendingDropBoxEntry == 0) << PendingDropBoxEntry;
    DropBoxEntry e = *Q::ReadEntry(1);
    EXPECT_EQ(e.Protocol, "ftp");
    EXPECT_EQ(e.HostName, "host");
    EXPECT_EQ(e.FileName, "/pub/file.ZIP");
    EXPECT_EQ(e.StatusStr, "New Entry...");

    ASSERT_TRUE(TickUntil([] { return PendingDropBoxEntry == 0; }));
    // The explanation first, then the destination, in one request.
    ASSERT_EQ(Boxes.Count(), 1u);
    EXPECT_EQ(Boxes.Calls()[0].text, DropBoxExplanation);
    EXPECT_EQ(Boxes.Calls()[0].caption, "Quillan for Win95");
    {
        std::lock_guard lock(Mutex);
        ASSERT_EQ(Dialogs.size(), 1u);
        EXPECT_EQ(Dialogs[0].fileName, "file.ZIP");
        EXPECT_EQ(Dialogs[0].title, "Quillan for Win95 -- Select Destination Filename");
        EXPECT_TRUE(Dialogs[0].save);
        EXPECT_TRUE(DialogOnUiThread);
    }
    EXPECT_EQ(Q::ReadEntry(1)->Local, chosen);
    EXPECT_EQ(Q::ReadSettings().LastDir, folder + "/");
    EXPECT_FALSE(DropBoxFirstUseNotice);
    // The intake has its own slot in the report; the one before it is no
    // operation's.
    EXPECT_EQ(UsageCounters[4], countsBefore[4] + 1);
    EXPECT_EQ(UsageCounters[3], countsBefore[3]);

    // The same file again: served, nothing added, the duplicate notice.
    EXPECT_EQ(Send("\"ftp://host/pub/file.ZIP\""), "DATA 01000000");
    // The intake thread may have given its notice already.
    EXPECT_TRUE(PendingDropBoxEntry == -1 || PendingDropBoxEntry == 0) << PendingDropBoxEntry;
    ASSERT_TRUE(TickUntil([] { return PendingDropBoxEntry == 0; }));
    ASSERT_EQ(Boxes.Count(), 2u);
    EXPECT_EQ(Boxes.Calls()[1].text, DropBoxDuplicateText);
    EXPECT_EQ(Q::ReadHead().Count, 1u);

    // Cancelled: the entry goes, its status stays.
    Answer.reset();
    EXPECT_EQ(Send("\"http://host/other.exe\""), "DATA 01000000");
    ASSERT_TRUE(TickUntil([] { return PendingDropBoxEntry == 0; }));
    DropBoxEntry cancelled = *Q::ReadEntry(2);
    EXPECT_EQ(cancelled.Retries, Q::Removed);
    EXPECT_EQ(cancelled.StatusStr, "New Entry...");
    EXPECT_EQ(cancelled.Protocol, "");
    // A refused file is left to the browser, which is asked to register us again.
    DdeRegisterRequest = 0;
    Client->KillTimer(1);  // so that no tick takes the request before we look
    EXPECT_EQ(Send("\"http://host/readme.txt\""), "ERROR 0x4009");
    EXPECT_EQ(DdeRegisterRequest, 1);
}

TEST_F(DropBoxAppTest, OpenHandOverOrBusyIntakeRefusesTheNext) {
    Start();
    // The first tick after the hand-over may already take the register
    // request the refusal made: it is looked for before every tick, and only
    // the test ticks.
    Client->KillTimer(1);
    Answer = testenv::TempPath("a.zip");
    std::string nested;
    // While the destination is asked for, another URL arrives.
    OnDialog = [&] { nested = Send("\"ftp://host/b.zip\""); };
    EXPECT_EQ(Send("\"ftp://host/a.zip\""), "DATA 01000000");
    bool registerAsked = false;
    ASSERT_TRUE(TickUntil([&] {
        registerAsked = registerAsked || DdeRegisterRequest == 1;
        return PendingDropBoxEntry == 0;
    }));
    EXPECT_EQ(nested, "ERROR 0x4009");
    EXPECT_EQ(Q::ReadHead().Count, 1u);
    EXPECT_TRUE(registerAsked);

    // Busy with a notice alone (nothing handed over) refuses too.
    OnDialog = {};
    std::atomic<bool> inBox{false}, release{false};
    Boxes.OnCall([&](const win32::MessageBoxCall&) {
        inBox = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    DropBoxFirstUseNotice = true;
    Client->GetDropBoxThread()->Kick();
    ASSERT_TRUE(TickUntil([&] { return inBox.load(); }));
    EXPECT_TRUE(Client->GetDropBoxThread()->IsBusy());
    EXPECT_EQ(PendingDropBoxEntry, 0);
    EXPECT_EQ(Send("\"ftp://host/c.zip\""), "ERROR 0x4009");
    release = true;
    ASSERT_TRUE(TickUntil([&] { return !Client->GetDropBoxThread()->IsBusy(); }));
    EXPECT_EQ(Q::ReadHead().Count, 1u);
}

TEST_F(DropBoxAppTest, SwitchedOffRefusesAndTracesTheConnection) {
    AppSettings().FTPDropBox.Set(false);
    Start();
    EXPECT_EQ(Send("\"ftp://host/a.zip\""), "ERROR 0x400A");
    EXPECT_NE(Log().find("atxfrdlc(3496) XTYP_CONNECT [XTYPF_NOBLOCK] WWW_OpenURL::VRN9Quillan"),
              std::string::npos)
        << Log();
    EXPECT_EQ(Q::ReadHead().HasValues, false);
    EXPECT_EQ(Boxes.Count(), 0u);
}

TEST_F(DropBoxAppTest, RegistersWithTheBrowserAndEndsItWhenSwitchedOff) {
    Start();
    ddetest::PeerProcess browser;
    ASSERT_TRUE(browser.Start(DDE_FAKE_BROWSER, {}));
    ASSERT_EQ(browser.WaitForLine("READY"), "READY");
    // Its registration notice asks for ours; the next slow ticks serve it.
    // Our own service's notice asks as well, and when the two come on either
    // side of a registration's start a second one follows: the end state is
    // read once nothing is asked or under way.
    ASSERT_TRUE(TickUntil([this] {
        return Client->BrowserRegistered.load() && DdeRegisterRequest == 0 &&
               !Client->GetDDEThread()->IsBusy();
    }));
    EXPECT_EQ(browser.WaitForLine("CONNECT"), "CONNECT WWW_RegisterProtocol");
    EXPECT_EQ(browser.WaitForLine("REQUEST"), "REQUEST VRN9Quillan,ftp");
    EXPECT_EQ(browser.WaitForLine("REQUEST"), "REQUEST VRN9Quillan,http");
    EXPECT_EQ(Client->GetDDEThread()->GetRegisteredBrowserName(), "NETSCAPE");
    EXPECT_NE(Client->BrowserConversation.load(), 0u);

    Client->CmDropBoxEnable();
    EXPECT_FALSE(AppSettings().FTPDropBox.Get());
    EXPECT_FALSE(Client->BrowserRegistered.load());
    EXPECT_EQ(Client->BrowserConversation.load(), 0u);
    EXPECT_EQ(browser.WaitForLine("DISCONNECT"), "DISCONNECT");
    Client->CmDropBoxEnable();
    EXPECT_EQ(DdeRegisterRequest, 1);
    browser.CloseInput();
    EXPECT_EQ(browser.Wait(), 0);
}

TEST_F(DropBoxAppTest, RefusedProtocolIsReportedOnceAndTheOtherNotAsked) {
    Start();
    ddetest::PeerProcess browser;
    ASSERT_TRUE(browser.Start(DDE_FAKE_BROWSER, {"--refuse", "VRN9Quillan,ftp"}));
    ASSERT_EQ(browser.WaitForLine("READY"), "READY");
    ASSERT_TRUE(TickUntil([this] { return Log().find("atxfrdlc(4368)") != std::string::npos; }));
    EXPECT_EQ(browser.WaitForLine("REQUEST"), "REQUEST VRN9Quillan,ftp");
    EXPECT_FALSE(Client->BrowserRegistered.load());
    browser.CloseInput();
    EXPECT_EQ(browser.Wait(), 0);
    EXPECT_EQ(browser.Output().find("REQUEST VRN9Quillan,http"), std::string::npos);
    EXPECT_EQ(Log().find("atxfrdlc(4382)"), std::string::npos);
}

TEST_F(DropBoxAppTest, RegistrationWaitsTenSecondsFirstAndAFailedOneWaitsForTheNextRequest) {
    // The pauses are recorded; the first is held until the test lets it go.
    // The record outlives the test body: the thread ends only in TearDown.
    struct TPauses {
        std::mutex Lock;
        std::vector<int> Lengths;
    };
    auto pauses = std::make_shared<TPauses>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    TDDEThread::SetPauseHook([pauses, released](int ms) {
        {
            std::lock_guard lock(pauses->Lock);
            pauses->Lengths.push_back(ms);
        }
        if (ms == TDDEThread::FirstPauseMs) {
            released.wait();
            return 0;
        }
        return 1;
    });
    auto pausesSoFar = [pauses] {
        std::lock_guard lock(pauses->Lock);
        return pauses->Lengths;
    };
    auto attempts = [this] {
        std::size_t n = 0;
        const std::string log = Log();
        for (std::size_t at = log.find("atxfrdlc(4368)"); at != std::string::npos;
             at = log.find("atxfrdlc(4368)", at + 1))
            ++n;
        return n;
    };
    ddetest::PeerProcess browser;
    ASSERT_TRUE(browser.Start(DDE_FAKE_BROWSER, {"--refuse", "VRN9Quillan,ftp"}));
    ASSERT_EQ(browser.WaitForLine("READY"), "READY");
    Start();
    // The browser's notice asks for a registration; the ticks hand it over.
    const bool handedOver = TickUntil([&] { return DdeRegisterRequest == 0 && !pausesSoFar().empty(); });
    for (int i = 0; i < 20; ++i)
        Tick();
    EXPECT_EQ(pausesSoFar(), std::vector<int>{TDDEThread::FirstPauseMs}) << "still in the first pause";
    EXPECT_EQ(attempts(), 0u);
    release.set_value();  // before any early return, or the thread would wait for good
    ASSERT_TRUE(handedOver);
    ASSERT_TRUE(TickUntil([&] { return attempts() == 1; }));
    // Many ticks later, with nobody asking again, the thread still sleeps.
    for (int i = 0; i < 50; ++i)
        Tick();
    EXPECT_EQ(attempts(), 1u) << "a failed registration is not repeated until asked";
    EXPECT_EQ(pausesSoFar(), std::vector<int>{TDDEThread::FirstPauseMs}) << "it sleeps until asked";

    // Asked again: one more attempt.
    DdeRegisterRequest = 1;
    ASSERT_TRUE(TickUntil([&] { return attempts() == 2; }));
    browser.CloseInput();
    EXPECT_EQ(browser.Wait(), 0);
}

TEST_F(DropBoxAppTest, PropertiesCommandOpensTheDialog) {
    Start();
    int shown = 0;
    owl::SetExecuteHook([&](owl::TDialog& d) {
        ++shown;
        EXPECT_EQ(d.GetCaption(), "FTP Drop-Box Properties");
        d.CloseWindow(2);
    });
    Client->SendMessage(win32::WM_COMMAND, resources::CM_DROPBOXPROPERTIES, 0);
    owl::SetExecuteHook({});
    EXPECT_EQ(shown, 1);
}

}  // namespace
