/*
 * Tests for the program's notice features under gtest: the about box, the version and message
 * notice dialogs, menu and toolbar enablers, the joining of numbered info lines, download queueing
 * and page browsing. The fixture replaces modal dialog execution with a hook. The hook records
 * each dialog's child texts and enabled states into Shown, runs the optional OnDialog callback,
 * and then ends the dialog with IDOK. Tests call Start to build the app, use Info to fill the stat
 * thread's current-info table, drive commands, and compare Shown and the pending globals. TearDown
 * resets those globals, so no notice or queue number leaks into the next test.
 */
#include "app/about_dialog.h"
#include "app/application.h"
#include "app/main_client.h"
#include "app/main_frame.h"
#include "app/message_dialog.h"
#include "app/program_state.h"
#include "app/statistics_thread.h"
#include "app/usage_report.h"
#include "app/version_dialog.h"
#include "engine/dropbox.h"
#include "engine/job.h"
#include "engine/settings.h"
#include "platform/owl/dialog.h"
#include "platform/owl/gadgets.h"
#include "platform/owl/popupmenu.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/process/process.h"
#include "platform/win32/registry/registry.h"
#include "platform/win32/version.h"
#include "resources/app_version.h"
#include "resources/ids.h"
#include "tests/engine/job_fakes.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace jobfakes;

using TInfo = std::vector<std::pair<std::string, std::string>>;

// What one shown dialog held: its controls' texts and enabled states.
struct TShown {
    // Resource id of the dialog, as reported by GetResId.
    int Id = 0;
    // Keyed by child control id, so a test reads a control's text as Texts[id]; a missing id reads
    // back as an empty string.
    std::map<int, std::string> Texts;
    std::map<int, bool> Enabled;
};

class NoticesTest : public ::testing::Test {
protected:
    // Deletes the stored CurrentInfo key before any Start, so the table the app loads begins empty
    // unless a test fills it.
    void SetUp() override {
        RegisterFakeKinds();
        win32::RegDeleteKey(win32::HKEY_CLASSES_ROOT,
                            (std::string(AppKeyName) + "\\CurrentInfo").c_str());
        // Runs in place of a real modal loop, so tests never block on a dialog and every shown
        // dialog leaves exactly one TShown behind.
        owl::SetExecuteHook([this](owl::TDialog& d) {
            TShown shown;
            shown.Id = d.GetResId();
            for (owl::TWindow* child : d.GetChildren()) {
                // Children with a zero or negative id are not recorded, because they could not be
                // told apart by key.
                if (child->GetId() <= 0)
                    continue;
                shown.Texts[child->GetId()] = child->GetWindowText();
                shown.Enabled[child->GetId()] = child->IsWindowEnabled();
            }
            Shown.push_back(shown);
            // OnDialog runs after the snapshot, so the record shows the dialog as it first
            // appeared, before any presses the callback makes.
            if (OnDialog)
                OnDialog(d);
            // The callback may already have closed the dialog; EndDialog is only called on a live
            // window.
            if (d.IsWindow())
                d.EndDialog(win32::IDOK);
        });
    }
    // Clears the pending notice flags, the drop box number and the machine id that tests set
    // directly. DeclareProgramVersion restores the version resource that SetProgramVersionResource
    // replaces.
    void TearDown() override {
        App.reset();
        owl::SetExecuteHook(nullptr);
        PendingReleaseNotice = PendingBetaNotice = PendingMessageNotice = 0;
        PendingDropBoxEntry = 0;
        MachineId = 0;
        resources::DeclareProgramVersion();
    }

    // Must run before Info or any client access, since the client and frame pointers come from the
    // new app. A failed ASSERT here only returns from Start, not from the calling test.
    void Start() {
        App = std::make_unique<TQuillanApp>();
        App->InitInstance();
        Client = App->GetClient();
        Frame = App->GetFrame();
        ASSERT_NE(Client, nullptr);
        ASSERT_NE(Client->GetStatThread(), nullptr);
        Shown.clear();  // the first start's survey
    }
    // Writes through the stat thread owned by the client, so the client's enablers and dialogs see
    // the values at once.
    void Info(const TInfo& entries) {
        for (const auto& [key, value] : entries)
            Client->GetStatThread()->SetCurrentInfoValue(key, value);
    }
    // Only the MF_CHECKED bit of the menu state is tested.
    bool MenuChecked(int id) {
        return (Frame->GetMenu()->GetMenuState(id, owl::MF_BYCOMMAND) & owl::MF_CHECKED) != 0;
    }
    // A missing gadget, or one that is not a button, counts as disabled rather than failing the
    // test.
    bool ButtonEnabled(int id) {
        auto* button = dynamic_cast<owl::TButtonGadget*>(ToolBar->GadgetWithId(id));
        return button && button->GetEnabled();
    }
    std::vector<int> ShownIds() const {
        std::vector<int> ids;
        for (const TShown& s : Shown)
            ids.push_back(s.Id);
        return ids;
    }

    std::unique_ptr<TQuillanApp> App;
    TQuillanDlgClient* Client = nullptr;
    TSDIDecFrame* Frame = nullptr;
    // One entry per dialog shown since the last clear, in the order the dialogs were shown.
    std::vector<TShown> Shown;
    // Optional per-dialog action, run while the dialog is still open.
    std::function<void(owl::TDialog&)> OnDialog;
};

// The machine id is shown as two zero-padded groups of four uppercase hex digits, high half first.
// For example, 0x0012ABCD gives "0012-ABCD", and 0 gives "0000-0000".
TEST_F(NoticesTest, AboutBoxShowsTheVersionDataAndTheMachineId) {
    Start();
    const struct {
        std::uint32_t Id;
        const char* Shown;
    } ids[] = {{0, "0000-0000"}, {0x0012ABCD, "0012-ABCD"}, {0xFFFF0001, "FFFF-0001"}};
    for (const auto& c : ids) {
        SCOPED_TRACE(c.Shown);
        MachineId = c.Id;
        // Cleared each round so ShownIds sees only this round's about box.
        Shown.clear();
        ASSERT_TRUE(Frame->RouteCommand(resources::CM_HELPABOUT));
        ASSERT_EQ(ShownIds(), std::vector<int>{resources::IDD_ABOUT});
        EXPECT_EQ(Shown[0].Texts[22004], "Quillan for Win95");
        // Rebuilt from the resource's "Version" every time.
        EXPECT_EQ(Shown[0].Texts[22001], "Quillan for Win95 Version 1.0d4");
        EXPECT_EQ(Shown[0].Texts[22002], "Copyright \xC2\xA9 Merrowind. All rights reserved.");
        EXPECT_EQ(Shown[0].Texts[22003], c.Shown);
    }
}

TEST_F(NoticesTest, AboutBoxWithoutVersionDataKeepsTheResourceTexts) {
    Start();
    MachineId = 0x00120034;
    win32::TVersionResource noCopyright = resources::ProgramVersionResource();
    // Removes only the entry with this key, leaving the other version strings in place.
    std::erase_if(noCopyright.Strings, [](const auto& e) { return e.first == "LegalCopyright"; });
    win32::TVersionResource noName = resources::ProgramVersionResource();
    std::erase_if(noName.Strings, [](const auto& e) { return e.first == "ProductName"; });
    const struct {
        const char* Case;
        std::optional<win32::TVersionResource> Resource;
        const char *Product, *Version, *Copyright;
    } cases[] = {
        {"none", std::nullopt, "", "Version", ""},
        {"no copyright", noCopyright, "Quillan for Win95", "Quillan for Win95 Version 1.0d4", ""},
        {"no product name", noName, "", "Version",
         "Copyright \xC2\xA9 Merrowind. All rights reserved."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // Passing std::nullopt removes the version data entirely.
        win32::SetProgramVersionResource(c.Resource);
        Shown.clear();
        // Calls the handler directly instead of routing a command.
        App->CmAbout();
        ASSERT_EQ(Shown.size(), 1u);
        EXPECT_EQ(Shown[0].Texts[22004], c.Product);
        EXPECT_EQ(Shown[0].Texts[22001], c.Version);
        EXPECT_EQ(Shown[0].Texts[22002], c.Copyright);
        // 0x00120034 splits into 0012 and 0034.
        EXPECT_EQ(Shown[0].Texts[22003], "0012-0034");
    }
}

TEST_F(NoticesTest, TrayMenuAboutReachesTheAboutBox) {
    Start();
    // The tray menu sends its commands to the client window.
    win32::SendMessage(Client->GetHandle(), win32::WM_COMMAND, resources::CM_HELPABOUT, 0);
    EXPECT_EQ(ShownIds(), std::vector<int>{resources::IDD_ABOUT});
}

// Menu items are enabled only once the table holds data. Buttons and check marks follow the
// pending notice flags alone. A release or a beta notice drives the version button and check, and
// a message notice drives the message ones.
TEST_F(NoticesTest, EnablersAndCheckMarksFollowTheTableAndTheNotices) {
    Start();
    const struct {
        const char* Case;
        bool Info;
        unsigned char Release, Beta, Message;
        bool VersionMenu, MessageMenu, VersionButton, MessageButton;
        bool VersionChecked, MessageChecked;
    } cases[] = {
        {"nothing received", false, 0, 0, 0, false, false, false, false, false, false},
        {"received, nothing new", true, 0, 0, 0, true, true, false, false, false, false},
        {"new release", true, 1, 0, 0, true, true, true, false, true, false},
        {"new beta", true, 0, 1, 0, true, true, true, false, true, false},
        {"new message", true, 0, 0, 1, true, true, false, true, false, true},
        {"all three", true, 1, 1, 1, true, true, true, true, true, true},
        // A notice without a table (never so in use): only the buttons.
        {"notice, empty table", false, 1, 0, 1, false, false, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // Deleting the key and reloading empties the table, so each case starts from "nothing
        // received".
        win32::RegDeleteKey(win32::HKEY_CLASSES_ROOT,
                            (std::string(AppKeyName) + "\\CurrentInfo").c_str());
        Client->GetStatThread()->LoadCurrentInfo(AppKeyName);
        // A single entry is enough for the table to count as received.
        if (c.Info)
            Info({{"CSN", "4"}});
        PendingReleaseNotice = c.Release;
        PendingBetaNotice = c.Beta;
        PendingMessageNotice = c.Message;
        EXPECT_EQ(Frame->IsCommandEnabled(resources::CM_VERSIONMENU), c.VersionMenu);
        EXPECT_EQ(MenuChecked(resources::CM_VERSIONMENU), c.VersionChecked);
        EXPECT_EQ(ButtonEnabled(resources::CM_VERSIONBUTTON), c.VersionButton)
            << "the menu's enabler asks the button again";
        EXPECT_EQ(Frame->IsCommandEnabled(resources::CM_MESSAGEMENU), c.MessageMenu);
        EXPECT_EQ(MenuChecked(resources::CM_MESSAGEMENU), c.MessageChecked);
        EXPECT_EQ(ButtonEnabled(resources::CM_MESSAGEBUTTON), c.MessageButton);
        EXPECT_EQ(Frame->IsCommandEnabled(resources::CM_VERSIONBUTTON), c.VersionButton);
        EXPECT_EQ(Frame->IsCommandEnabled(resources::CM_MESSAGEBUTTON), c.MessageButton);
    }
}

TEST_F(NoticesTest, ShowingANoticeClearsItsFlagsAndGreysItsButton) {
    Start();
    // The CN*F values make the stat thread's new-notice flags start out true, alongside the
    // pending flags.
    Info({{"CSN", "4"}, {"CNRF", "1"}, {"CNBF", "1"}, {"CNMF", "1"}});
    PendingReleaseNotice = PendingBetaNotice = PendingMessageNotice = 1;
    // Showing version information clears both the release and the beta notice, in the stat thread
    // and in the pending flags. The message notice is untouched. The menu stays enabled but loses
    // its check.
    ASSERT_TRUE(Frame->RouteCommand(resources::CM_VERSIONBUTTON));
    EXPECT_EQ(ShownIds(), std::vector<int>{resources::IDD_VERSIONINFO});
    EXPECT_FALSE(Client->GetStatThread()->GetNewReleaseFlag());
    EXPECT_FALSE(Client->GetStatThread()->GetNewBetaFlag());
    EXPECT_TRUE(Client->GetStatThread()->GetNewMessageFlag());
    EXPECT_EQ(PendingReleaseNotice | PendingBetaNotice, 0);
    EXPECT_EQ(PendingMessageNotice, 1);
    EXPECT_FALSE(ButtonEnabled(resources::CM_VERSIONBUTTON));
    EXPECT_TRUE(ButtonEnabled(resources::CM_MESSAGEBUTTON));
    EXPECT_TRUE(Frame->IsCommandEnabled(resources::CM_VERSIONMENU));
    EXPECT_FALSE(MenuChecked(resources::CM_VERSIONMENU));

    ASSERT_TRUE(Frame->RouteCommand(resources::CM_MESSAGEMENU));
    EXPECT_EQ(ShownIds(),
              (std::vector<int>{resources::IDD_VERSIONINFO, resources::IDD_CURRENTMESSAGE}));
    EXPECT_FALSE(Client->GetStatThread()->GetNewMessageFlag());
    EXPECT_EQ(PendingMessageNotice, 0);
    EXPECT_FALSE(ButtonEnabled(resources::CM_MESSAGEBUTTON));

    // The menu item opens the dialog with no notice waiting too.
    ASSERT_TRUE(Frame->RouteCommand(resources::CM_VERSIONMENU));
    // Earlier records remain in Shown, so only the last one is checked.
    EXPECT_EQ(Shown.back().Id, resources::IDD_VERSIONINFO);
}

TEST_F(NoticesTest, ANoticeSeenStaysSeenAfterExitAndRestart) {
    Start();
    Info({{"CNRF", "1"}, {"CNMF", "1"}, {"MSG01", "Hello"}});
    // Stores the table with both flags set before any dialog is shown.
    Client->GetStatThread()->SaveCurrentInfo(AppKeyName);  // as the last exchange left it
    PendingReleaseNotice = PendingMessageNotice = 1;
    ASSERT_TRUE(Frame->RouteCommand(resources::CM_VERSIONBUTTON));
    ASSERT_FALSE(Client->GetStatThread()->GetNewReleaseFlag());
    // Exiting destroys the frame; App.reset then tears down the rest before the registry is read
    // back.
    ASSERT_TRUE(Frame->RouteCommand(resources::CM_EXIT));
    ASSERT_FALSE(Frame->IsWindow());
    App.reset();

    // A stat thread with no owner serves only as a reader of the stored table. The cleared release
    // flag must have reached the registry before the app went away.
    TStatThread stored(nullptr);
    stored.LoadCurrentInfo(AppKeyName);
    EXPECT_FALSE(stored.GetNewReleaseFlag()) << "seen before the exit";
    EXPECT_TRUE(stored.GetNewMessageFlag()) << "not seen yet";
    EXPECT_EQ(stored.GetCurrentInfoValue("MSG01"), "Hello");
}

TEST_F(NoticesTest, PendingNoticesShowTheDialogsInsteadOfTheCommand) {
    {
        // Saved before Start, so the started app finds this job in JobList with a failed status.
        TJob job(0x0900);
        job.Description.Set("Failed");
        job.LastRunStatus.Set(2);
        job.SaveToRegistry();
    }
    Start();
    Info({{"CSN", "4"}});
    PendingReleaseNotice = 1;
    PendingMessageNotice = 1;
    // While a release or message notice is pending, a command shows those dialogs instead of
    // running. The job's status stays 2.
    ASSERT_TRUE(Frame->RouteCommand(resources::CM_CLEARALLSTATUS));
    EXPECT_EQ(ShownIds(),
              (std::vector<int>{resources::IDD_VERSIONINFO, resources::IDD_CURRENTMESSAGE}));
    TJob* job = nullptr;
    for (TJob* j : JobList)
        if (j->GetDescription() == "Failed")
            job = j;
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->LastRunStatus.Get(), 2) << "the command itself did not run";

    Shown.clear();
    // Showing the dialogs cleared the notices, so the same command now runs and resets the status
    // to 1.
    ASSERT_TRUE(Frame->RouteCommand(resources::CM_CLEARALLSTATUS));
    EXPECT_TRUE(Shown.empty());
    EXPECT_EQ(job->LastRunStatus.Get(), 1);

    // A beta notice alone shows only the version information.
    PendingBetaNotice = 1;
    ASSERT_TRUE(Frame->RouteCommand(resources::CM_SHOWLASTSTATUS));
    EXPECT_EQ(ShownIds(), std::vector<int>{resources::IDD_VERSIONINFO});
}

// JoinCurrentInfoLines reads keys made from the format with 1, 2, 3 and so on until a key is
// missing. A "*" adds a blank-line break, "." stops the text, and other lines are joined by one
// space. For example, First, *, Second, ., Third gives "First\r\n\r\nSecond"; the "." hides Third.
TEST(NoticeTexts, NumberedLinesJoinAsTheTableSays) {
    const struct {
        const char* Case;
        TInfo Lines;
        const char* Joined;
    } cases[] = {
        {"empty", {}, ""},
        {"paragraph break and a stop", {{"CRF1", "First"}, {"CRF2", "*"}, {"CRF3", "Second"},
                                       {"CRF4", "."}, {"CRF5", "Third"}},
         "First\r\n\r\nSecond"},
        {"lines joined by a blank", {{"CRF1", "Hello,"}, {"CRF2", "world"}, {"CRF3", "again"}},
         "Hello, world again"},
        {"a gap ends the text", {{"CRF1", "One"}, {"CRF3", "Three"}}, "One"},
        {"a break first", {{"CRF1", "*"}, {"CRF2", "Two"}}, "\r\n\r\nTwo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        TStatThread stats(nullptr);
        for (const auto& [key, value] : c.Lines)
            stats.SetCurrentInfoValue(key, value);
        EXPECT_EQ(JoinCurrentInfoLines(stats, "CRF%01d"), c.Joined);
    }
    // Message keys take two digits at least, and go on past 99.
    TStatThread stats(nullptr);
    // %02d pads to at least two digits, so MSG100 and MSG101 follow MSG99 and are still read.
    // There are 99 "x" lines, each followed by a space (99 * 2 characters), and then "hundred x".
    for (int n = 1; n <= 101; ++n) {
        char key[16];
        std::snprintf(key, sizeof key, "MSG%02d", n);
        stats.SetCurrentInfoValue(key, n == 100 ? "hundred" : "x");
    }
    const std::string text = JoinCurrentInfoLines(stats, "MSG%02d");
    EXPECT_EQ(text.substr(text.size() - 9), "hundred x");
    EXPECT_EQ(text.size(), 99 * 2 + std::string("hundred x").size());
}

TEST_F(NoticesTest, VersionDialogHalvesFollowTheTable) {
    Start();
    // An empty table: the program's own version, nothing to fetch or open.
    EXPECT_FALSE(Frame->RouteCommand(resources::CM_VERSIONMENU)) << "greyed";
    Client->ShowVersionNotice();
    ASSERT_EQ(Shown.size(), 1u);
    // The release half's controls start at 4401 and the beta half's at 4421, at the same offsets.
    // With an empty table, both show the program's own version and empty texts, and keep the two
    // buttons disabled.
    for (int first : {4401, 4421}) {
        SCOPED_TRACE(first);
        EXPECT_EQ(Shown[0].Texts[first + 1], "1.0d4");
        EXPECT_EQ(Shown[0].Texts[first + 2], "");
        EXPECT_EQ(Shown[0].Texts[first + 5], "");
        EXPECT_FALSE(Shown[0].Enabled[first + 4]) << "Download";
        EXPECT_FALSE(Shown[0].Enabled[first + 6]) << "Browse";
    }

    Info({{"CRV", "2.0"}, {"CRD", "12/01/26"}, {"CRF1", "First"}, {"CRF2", "*"},
          {"CRF3", "Second"}, {"CRF4", "."}, {"CRF5", "Third"},
          {"CRCF", "ftp.example.com/pub/q20.zip"}, {"CRCH", "www.example.com/q20"},
          {"CBV", "1.0d4"}, {"CBCF", "ftp.example.com/pub/beta.zip"}, {"CBCH", ""}});
    Shown.clear();
    Client->ShowVersionNotice();
    ASSERT_EQ(Shown.size(), 1u);
    TShown& d = Shown[0];
    EXPECT_EQ(d.Texts[4402], "2.0");
    EXPECT_EQ(d.Texts[4403], "12/01/26");
    EXPECT_EQ(d.Texts[4404], "First\r\n\r\nSecond");
    EXPECT_EQ(d.Texts[4406], "ftp.example.com/pub/q20.zip");
    EXPECT_EQ(d.Texts[4408], "www.example.com/q20");
    EXPECT_TRUE(d.Enabled[4405]);
    EXPECT_TRUE(d.Enabled[4407]);
    EXPECT_EQ(d.Texts[4422], "1.0d4");
    EXPECT_EQ(d.Texts[4426], "*** You already have the latest beta ***");
    EXPECT_FALSE(d.Enabled[4425]);
    EXPECT_FALSE(d.Enabled[4427]) << "no page";
}

TEST_F(NoticesTest, DownloadQueuesOnceAndRaisesTheDuplicateNotice) {
    Start();
    Info({{"CRV", "2.0"}, {"CRCF", "ftp.versions.test/pub/q20.zip"}});
    const std::size_t before = DropBoxQueue::LiveEntries().size();
    std::vector<std::int32_t> pending;
    // Presses control 4405 twice inside the open dialog. The first press queues one drop box entry
    // and stores its number in PendingDropBoxEntry. The second press is a duplicate: it queues
    // nothing and sets -1.
    OnDialog = [&](owl::TDialog& d) {
        for (int press = 0; press < 2; ++press) {
            d.EvCommand(4405, 0, 0);
            pending.push_back(PendingDropBoxEntry);
        }
        // Reset so the stored number does not outlive the dialog.
        PendingDropBoxEntry = 0;
        EXPECT_TRUE(d.IsWindow()) << "the dialog stays open";
    };
    Client->ShowVersionNotice();
    const std::vector<DropBoxEntry> live = DropBoxQueue::LiveEntries();
    ASSERT_EQ(live.size(), before + 1);
    const DropBoxEntry& entry = live.back();
    EXPECT_EQ(entry.Protocol, "ftp");
    // The location is split at its first slash: the host before it and the file path after it.
    EXPECT_EQ(entry.HostName, "ftp.versions.test");
    EXPECT_EQ(entry.FileName, "pub/q20.zip");
    EXPECT_EQ(entry.Local, "");
    EXPECT_EQ(entry.Retries, 0u);
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0], std::int32_t(entry.Number));
    EXPECT_EQ(pending[1], -1);
}

TEST_F(NoticesTest, DownloadWithoutAHostOrPathQueuesNothing) {
    const std::size_t before = DropBoxQueue::LiveEntries().size();
    // A location needs both a host and a path after a slash. No slash, an empty host and an empty
    // path are each rejected, leaving PendingDropBoxEntry at 0 and the queue unchanged.
    for (const char* location : {"nohostpath", "/pub/file.zip", "host.only/"}) {
        SCOPED_TRACE(location);
        TVersionDlg::QueueDownload(location);
        EXPECT_EQ(PendingDropBoxEntry, 0);
        EXPECT_EQ(DropBoxQueue::LiveEntries().size(), before);
    }
}

TEST(BrowsePage, OnlyAPlainHttpUrlReachesTheUrlHandler) {
    const struct {
        std::string Page;
        bool Opened;
    } cases[] = {
        {"www.example.com/q20", true},
        {"www.example.com/a?b=c&d=%20", true},
        {"host:8080/path", true},
        {"", false},
        {"www.example.com/a b", false},
        {"www.example.com/\tx", false},
        {"www.example.com/\nrm -rf ~", false},
        {std::string("www.example.com/\x7F", 17), false},
        {"$(touch${IFS}/tmp/x)", true},  // one argument, no shell: harmless text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Page);
        std::vector<std::vector<std::string>> launched;
        // SetUrlOpenHook returns the hook it replaced, which is put back after the call. Returning
        // 33 makes the start count as successful here.
        auto previous = win32::SetUrlOpenHook([&](const std::vector<std::string>& argv) {
            launched.push_back(argv);
            return win32::UINT(33);
        });
        // Collects the message boxes BrowsePage raises during this case.
        win32::MessageBoxRecorder boxes;
        TVersionDlg::BrowsePage(c.Page);
        win32::SetUrlOpenHook(previous);
        if (c.Opened) {
            ASSERT_EQ(launched.size(), 1u);
            EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", "http://" + c.Page}));
            EXPECT_EQ(boxes.Count(), 0u);
        } else {
            EXPECT_TRUE(launched.empty());
            ASSERT_EQ(boxes.Count(), 1u);
            EXPECT_NE(boxes.Calls()[0].text.find("Unable to execute http://"), std::string::npos);
            // Even when the page held a newline, the box text contains none.
            EXPECT_EQ(boxes.Calls()[0].text.find('\n'), std::string::npos);
        }
    }
}

TEST(BrowsePage, AFailedStartIsReported) {
    // A returned 2 is reported with its system error text appended to the "Unable to execute"
    // message.
    auto previous = win32::SetUrlOpenHook(
        [](const std::vector<std::string>&) { return win32::UINT(2); });
    win32::MessageBoxRecorder boxes;
    TVersionDlg::BrowsePage("www.example.com/q20");
    win32::SetUrlOpenHook(previous);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Calls()[0].text.find(
                  "Unable to execute http://www.example.com/q20 (The system cannot find the "
                  "file specified.)"),
              std::string::npos);
}

TEST_F(NoticesTest, MessageDialogShowsTheJoinedMessageAndItsDate) {
    Start();
    // MSGD fills the date control. The MSG lines join as in NumberedLinesJoinAsTheTableSays, so
    // MSG06 after the "." never appears.
    Info({{"MSGD", "12/10/26"}, {"MSG01", "Hello"}, {"MSG02", "world"}, {"MSG03", "*"},
          {"MSG04", "Bye"}, {"MSG05", "."}, {"MSG06", "hidden"}});
    Client->ShowImportantMessage();
    ASSERT_EQ(ShownIds(), std::vector<int>{resources::IDD_CURRENTMESSAGE});
    EXPECT_EQ(Shown[0].Texts[4301], "12/10/26");
    EXPECT_EQ(Shown[0].Texts[4302], "Hello world\r\n\r\nBye");
}

}  // namespace
