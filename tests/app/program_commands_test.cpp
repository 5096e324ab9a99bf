/*
 * Drives the program-level commands of the main client window (copying a job, editing the default
 * connection, editing program properties) against jobs stored in the registry, and checks memory,
 * store, job tree and tray afterwards. Each test stores jobs first and only then calls Start, so
 * the application loads them as it would on launch. A global execute hook records every modal
 * dialog's resource id and answers it from the Answers map. Any dialog still open after its answer
 * is cancelled. TearDown puts back the globals the tests replace, so each test starts from the
 * same hooks and notice flags.
 */
#include "app/program_commands.h"

#include "actions/net/connect.h"
#include "app/application.h"
#include "app/job_commands.h"
#include "app/main_client.h"
#include "app/main_frame.h"
#include "app/messages.h"
#include "app/program_state.h"
#include "engine/action_type.h"
#include "engine/job.h"
#include "engine/settings.h"
#include "platform/owl/control.h"
#include "platform/owl/dialog.h"
#include "platform/owl/tray.h"
#include "platform/owl/treewind.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/registry/registry.h"
#include "resources/ids.h"
#include "tests/app/forget_program_state.h"
#include "tests/engine/job_fakes.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace jobfakes;
using namespace win32;

// A stored number of the application key, or -1.
long StoredNumber(const std::string& subkey, const char* name) {
    // An empty subkey reads a value stored directly under the application key. Otherwise the
    // subkey is appended after a backslash, as in "0" for the default connection's values.
    std::string path = std::string(AppKeyName) + (subkey.empty() ? "" : "\\" + subkey);
    HKEY key = 0;
    if (RegOpenKey(HKEY_CLASSES_ROOT, path.c_str(), &key) != ERROR_SUCCESS)
        return -1;
    DWORD value = 0, size = sizeof value, type = 0;
    // Only a DWORD-sized value is read. A failed query and a key that cannot be opened both give
    // -1, so a test can tell "not stored" from a stored 0.
    LONG rc = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? long(value) : -1;
}

// A reference dynamic_cast throws std::bad_cast if the job's connect action is of any other kind,
// which fails the test rather than reading a wrong object.
TJobAction_NetConnect& ConnectionOf(TJob& job) {
    return dynamic_cast<TJobAction_NetConnect&>(*job.GetConnectAction());
}

class ProgramCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterFakeKinds();
        // Kind 1 is registered as the net connection here; the copy test later expects its
        // connection to report type 1.
        RegisterActionKind(1, &CreateActionOfKind<TJobAction_NetConnect>,
                           &CopyActionOfKind<TJobAction_NetConnect>);
        // A fixed seed makes the ids drawn for new jobs repeat from run to run; tests that need
        // exact ids replace IdRandomSource with a queue.
        std::srand(11);
        IdRandomSource = [] { return std::rand(); };
        DefaultConnectionDialog = [](TJobAction& action, owl::TWindow* parent) {
            return TJobAction_NetConnect::RunPropertiesDialog(
                dynamic_cast<TJobAction_NetConnect&>(action), parent, true);
        };
        // By default the job properties dialog is confirmed, so a copy is kept unless a test
        // overrides this answer.
        Answers[resources::IDD_JOBPROPERTIES] = [](owl::TDialog& d) { d.CloseWindow(IDOK); };
        owl::SetExecuteHook([this](owl::TDialog& d) {
            Opened.push_back(d.GetResId());
            auto it = Answers.find(d.GetResId());
            if (it != Answers.end())
                it->second(d);
            // An unanswered dialog, or one whose answer leaves it open, is ended with IDCANCEL so
            // the modal call returns instead of blocking the test.
            if (d.IsWindow())
                d.EndDialog(IDCANCEL);
        });
    }
    // The application is destroyed first, while the execute hook is still installed, and then
    // every global the tests replace is put back.
    void TearDown() override {
        App.reset();
        owl::SetExecuteHook(nullptr);
        IdRandomSource = [] { return std::rand(); };
        DefaultConnectionDialog = nullptr;
        SendReceiveNewMail = nullptr;
        AnimateMailIcon = nullptr;
        PendingReleaseNotice = PendingBetaNotice = PendingMessageNotice = 0;
    }

    void Start(short defaultMethod = 1) {
        App = std::make_unique<TQuillanApp>();
        App->InitInstance();
        Client = App->GetClient();
        Frame = App->GetFrame();
        // An ASSERT inside a helper only returns from the helper, so a null client ends Start but
        // the calling test continues.
        ASSERT_NE(Client, nullptr);
        // Dialogs opened while the application starts are dropped, so Opened holds only what the
        // test's own commands show.
        Opened.clear();
        // The default connection's method is set in memory only, after loading.
        Default().Method = defaultMethod;
    }
    void Restart(short defaultMethod = 1) {
        App.reset();
        Start(defaultMethod);
    }
    TJobAction_NetConnect& Default() {
        return dynamic_cast<TJobAction_NetConnect&>(*Client->DefaultConnection);
    }
    TJob* Find(short id) {
        // Linear search over the loaded jobs; returns nullptr when no job has the id.
        for (TJob* job : JobList)
            if (job->GetId() == id)
                return job;
        return nullptr;
    }
    const TJobTreeNodes& Nodes() const { return Client->GetJobTreeNodes(); }
    void Select(const owl::TTreeNode& node) { Client->GetJobTree()->SelectItem(node); }
    bool Enabled(int id) { return Frame->IsCommandEnabled(id); }

    std::unique_ptr<TQuillanApp> App;
    TQuillanDlgClient* Client = nullptr;
    TSDIDecFrame* Frame = nullptr;
    std::vector<int> Opened;
    std::map<int, std::function<void(owl::TDialog&)>> Answers;
    // Message boxes are answered with IDOK unless a test queues another answer, as the delete step
    // does with IDYES.
    MessageBoxRecorder Boxes{IDOK};
};

// A job with its own dial-up connection, a password, a plain action and a
// group with a child, as it was stored.
void StoreSource(short id) {
    // The job is built and saved here, then goes out of scope, so the application later reads it
    // back from the store only.
    TJob job(id);
    job.Description.Set("Source");
    job.Status.Set("Last time it failed");
    job.LastRunStatus.Set(2);
    job.EnablePW.Set(true);
    job.HotList.Set(true);
    job.SetPassword("Pw");
    job.SetLastRun(bcl::TTime(bcl::ClockTy(1000000000)));
    // The source's own connection (method 2, entry "Home") must not reach a copy, which takes the
    // default connection instead.
    ConnectionOf(job).Method = 2;
    ConnectionOf(job).Entry = "Home";
    AddNamed(job, 24, 0x40, "log");
    AddNamed(job, 15, 0x80, "group");
    // The child's key path is derived from the group action's key path under the job's key path,
    // so it is stored beneath the group.
    auto child = CreateJobAction(19, job.Actions[1]->KeyPath(job.KeyPath()), 1);
    job.Actions[1]->AddChild(std::move(child));
    job.SaveToRegistry();
}

TEST_F(ProgramCommandsTest, CopyJobMakesAnIndependentJobWithTheDefaultConnection) {
    StoreSource(0x0100);
    Start(1);
    Default().Entry = "Office";
    TJob* source = Find(0x0100);
    Select(Nodes().JobNode(*source));
    ASSERT_TRUE(Enabled(resources::CM_COPYJOB));
    // The copy keeps the source's description, status, last run, password and flags, but not its
    // connection. The confirm answer from SetUp keeps it.
    Client->CmCopyJob();
    EXPECT_EQ(Opened, (std::vector<int>{resources::IDD_JOBPROPERTIES}))
        << "no job password is asked for";
    ASSERT_EQ(JobList.size(), 2u);
    TJob* copy = JobList.back();
    ASSERT_NE(copy, source);
    EXPECT_NE(copy->GetId(), source->GetId());
    EXPECT_NE(copy->GetId(), 0);
    EXPECT_EQ(copy->GetDescription(), "Source");
    EXPECT_EQ(copy->GetStatus(), "Last time it failed");
    EXPECT_EQ(copy->LastRunStatus.Get(), 2);
    EXPECT_EQ(copy->GetLastRun().Seconds(), source->GetLastRun().Seconds());
    EXPECT_TRUE(copy->EnablePW.Get());
    EXPECT_TRUE(copy->HotList.Get());
    EXPECT_EQ(copy->GetPassword(), "Pw");
    TJobAction_NetConnect& connect = ConnectionOf(*copy);
    EXPECT_EQ(connect.Method, 1) << "the default connection's settings, not the source's";
    EXPECT_EQ(connect.Entry, "Office");
    // The copy's connection action is expected to carry id -64 and type 1 regardless of the
    // source's connection.
    EXPECT_EQ(connect.GetId(), -64);
    EXPECT_EQ(connect.GetType(), 1);
    EXPECT_EQ(ConnectionOf(*source).Entry, "Home");
    ASSERT_EQ(copy->Actions.size(), 2u);
    EXPECT_EQ(copy->Actions[0]->GetId(), 0x40);
    EXPECT_EQ(copy->Actions[1]->GetId(), 0x80);
    ASSERT_EQ(copy->Actions[1]->Children.size(), 1u);

    // Rows of its own, under its own node; the selection stays.
    ASSERT_TRUE(Nodes().JobNode(*copy));
    EXPECT_NE(Nodes().JobNode(*copy), Nodes().JobNode(*source));
    ASSERT_TRUE(Nodes().ActionNode(*copy->Actions[0]));
    EXPECT_EQ(Nodes().ActionNode(*copy->Actions[0]).GetParent(), Nodes().JobNode(*copy));
    EXPECT_EQ(Nodes().ActionNode(*source->Actions[0]).GetParent(), Nodes().JobNode(*source));
    EXPECT_EQ(Client->GetJobTree()->GetRootCount(), 2);
    // Copying adds a second root and its own rows but does not move the selection to the copy.
    EXPECT_EQ(Client->SelectedJob, source);

    // Deleting the source leaves the copy whole, also after a restart.
    short copyId = copy->GetId();
    Select(Nodes().JobNode(*source));
    // The delete confirmation is answered IDYES so the source really goes.
    Boxes.QueueAnswer(IDYES);
    Client->CmDelete();
    ASSERT_EQ(JobList.size(), 1u);
    // Restart reloads from the store, showing the copy's password, default-derived connection and
    // the group child were saved under its own key.
    Restart();
    ASSERT_EQ(JobList.size(), 1u);
    TJob* again = Find(copyId);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetDescription(), "Source");
    EXPECT_EQ(again->GetPassword(), "Pw");
    EXPECT_EQ(ConnectionOf(*again).Entry, "Office");
    ASSERT_EQ(again->Actions.size(), 2u);
    EXPECT_EQ(again->Actions[1]->Children.size(), 1u);
}

TEST_F(ProgramCommandsTest, CopyJobCancelledLeavesNoTraceAndIdsAreDrawnUntilFree) {
    StoreSource(0x0005);
    Start();
    ASSERT_EQ(JobList.size(), 1u);
    Select(Nodes().JobNode(*Find(0x0005)));
    // 4 gives id 5, which the source has: drawn again.
    std::deque<int> draws = {4, 4, 6};
    IdRandomSource = [&draws] {
        int r = draws.front();
        draws.pop_front();
        return r;
    };
    Answers[resources::IDD_JOBPROPERTIES] = [](owl::TDialog& d) {
        d.SetDlgItemText(101, "Dropped");
        d.EndDialog(IDCANCEL);
    };
    Client->CmCopyJob();
    EXPECT_EQ(Opened, (std::vector<int>{resources::IDD_JOBPROPERTIES}));
    EXPECT_TRUE(draws.empty());
    // Cancelling the properties dialog discards the drawn id 7: no list entry, tree root or
    // registry key remains, and Jobs keeps one subkey.
    EXPECT_EQ(JobList.size(), 1u);
    EXPECT_EQ(Client->GetJobTree()->GetRootCount(), 1);
    EXPECT_FALSE(KeyExists(JobPath(7)));
    owl::TRegKey jobs(HKEY_CLASSES_ROOT, std::string(AppKeyName) + "\\Jobs");
    EXPECT_EQ(jobs.GetSubkeyCount(), 1u);

    // A single draw of 7 gives id 8, proving the id drawn for the cancelled copy was not kept
    // reserved.
    draws = {7};
    Answers[resources::IDD_JOBPROPERTIES] = [](owl::TDialog& d) {
        d.SetDlgItemText(101, "Renamed copy");
        d.CloseWindow(IDOK);
    };
    Client->CmCopyJob();
    ASSERT_EQ(JobList.size(), 2u);
    EXPECT_EQ(JobList.back()->GetId(), 8);
    EXPECT_EQ(JobList.back()->GetDescription(), "Renamed copy");
    EXPECT_EQ(Find(0x0005)->GetDescription(), "Source");
    EXPECT_TRUE(KeyExists(JobPath(8)));
}

TEST_F(ProgramCommandsTest, CopyJobIsOnlyForAJobNodeWhileNothingRuns) {
    StoreSource(0x0200);
    Start();
    TJob* job = Find(0x0200);
    struct Case {
        const char* what;
        std::function<void()> select;
        bool enabled;
    } cases[] = {
        {"nothing", [&] { Client->GetJobTree()->SelectItem({}); }, false},
        {"job", [&] { Select(Nodes().JobNode(*job)); }, true},
        {"action", [&] { Select(Nodes().ActionNode(*job->Actions[0])); }, false},
        {"child", [&] { Select(Nodes().ActionNode(*job->Actions[1]->Children[0])); }, false},
    };
    for (const Case& c : cases) {
        c.select();
        EXPECT_EQ(Enabled(resources::CM_COPYJOB), c.enabled) << c.what;
    }
    Select(Nodes().JobNode(*job));
    // JobRunning is set directly, and with it set the command is disabled even with a job node
    // selected.
    JobRunning = 1;
    EXPECT_FALSE(Enabled(resources::CM_COPYJOB)) << "a job runs";
    JobRunning = 0;
    // Checked with nothing running and a job node selected.
    EXPECT_TRUE(Enabled(resources::CM_PROGRAMPROPERTIES));
    EXPECT_TRUE(Enabled(resources::CM_DEFAULTCONNECTION));
}

TEST_F(ProgramCommandsTest, DefaultConnectionIsStoredAndTheTreeFollowsIt) {
    {
        TJob job(0x0300);
        job.Description.Set("ByDefault");
        // This job's action text is expected to follow the program default, while the "Own" job
        // with method 1 keeps its own connection.
        ConnectionOf(job).Method = 5;
        AddNamed(job, 6, 0x40, "net");
        job.SaveToRegistry();
    }
    {
        TJob job(0x0400);
        job.Description.Set("Own");
        ConnectionOf(job).Method = 1;
        AddNamed(job, 6, 0x40, "net");
        job.SaveToRegistry();
    }
    Start(1);
    // The tree is rebuilt so its texts reflect the in-memory default set by Start.
    Client->RefreshJobTree();  // with the direct default set above
    auto text = [this](short id) { return Nodes().ActionNode(*Find(id)->Actions[0]).GetText(); };
    ASSERT_EQ(text(0x0300).find("DISABLED: "), std::string::npos);
    bool defaultHidden = false;
    Answers[resources::IDD_NETCONNECT] = [&defaultHidden](owl::TDialog& d) {
        owl::TWindow* programDefault = d.ChildWithId(213);
        // The program-default choice (control 213) is expected to be disabled when the edited
        // connection is the default itself.
        defaultHidden = programDefault && !programDefault->IsWindowEnabled();
        for (int id : {201, 203, 212, 213})
            d.CheckDlgButton(id, BST_UNCHECKED);
        d.CheckDlgButton(211, BST_CHECKED);  // CompuServe
        d.CloseWindow(IDOK);
    };
    Client->CmDefaultConnection();
    EXPECT_EQ(Opened, (std::vector<int>{resources::IDD_NETCONNECT}));
    EXPECT_TRUE(defaultHidden) << "the default cannot be the default";
    EXPECT_EQ(Default().Method, 3);
    // The default connection is stored in subkey "0" under the application key.
    EXPECT_EQ(StoredNumber("0", "Method"), 3);
    // rfind with position 0 only matches at the start, so this checks that "DISABLED: " is a
    // prefix.
    EXPECT_EQ(text(0x0300).rfind("DISABLED: ", 0), 0u);
    EXPECT_EQ(text(0x0400).find("DISABLED: "), std::string::npos) << "its own connection";

    // Cancel keeps the values the dialog showed, yet still stores the default
    // as held and rebuilds the tree from it: a default changed in memory
    // since (here straight back to direct) reaches the store and the tree.
    Default().Method = 1;
    Answers[resources::IDD_NETCONNECT] = [](owl::TDialog& d) {
        d.CheckDlgButton(201, BST_UNCHECKED);
        d.CheckDlgButton(211, BST_CHECKED);  // CompuServe, then thrown away
        d.EndDialog(IDCANCEL);
    };
    Client->CmDefaultConnection();
    EXPECT_EQ(Default().Method, 1) << "Cancel leaves the values as they were";
    EXPECT_EQ(StoredNumber("0", "Method"), 1) << "Cancel still stores";
    EXPECT_EQ(text(0x0300).find("DISABLED: "), std::string::npos) << "Cancel still rebuilds the tree";
    EXPECT_EQ(text(0x0400).find("DISABLED: "), std::string::npos);
}

TEST_F(ProgramCommandsTest, PendingNoticeComesFirst) {
    Start();
    AppSettings().ConnTimeOut.Set(123);
    // A pointer-to-member loop runs the same check for each of the three commands.
    for (auto command : {&TQuillanDlgClient::CmProgramProperties,
                         &TQuillanDlgClient::CmDefaultConnection, &TQuillanDlgClient::CmCopyJob}) {
        PendingMessageNotice = 1;
        Opened.clear();
        (Client->*command)();
        // With a notice pending, only the current-message dialog opens and the command's own
        // dialog does not, and the flag is cleared each time.
        EXPECT_EQ(Opened, std::vector<int>{resources::IDD_CURRENTMESSAGE});
        EXPECT_EQ(PendingMessageNotice, 0);
    }
    // The in-memory timeout of 123 is not written by any of the three commands.
    EXPECT_NE(StoredNumber("", "ConnTimeOut"), 123) << "nothing saved";
}

TEST_F(ProgramCommandsTest, ProgramPropertiesSavesAndTheTrayFollows) {
    {
        TJob job(0x0500);
        job.Description.Set("Mail");
        TFakeMail* mail = AddAction<TFakeMail>(job, 5, 0x40);
        (void)mail;
        job.SaveToRegistry();
    }
    Start();
    owl::TTrayService& tray = owl::TTrayService::Get();
    // Three counted messages on the mail check are what make the mail tray icon expected after the
    // dialog.
    dynamic_cast<TFakeMail&>(*Find(0x0500)->Actions[0]).Messages = 3;

    // Cancel: the icons are put right and the unchanged settings written.
    tray.Delete(TrayIdProgram);
    // JobSnooze is changed only in memory before the cancelled dialog, so finding 77 stored shows
    // that cancel still writes settings.
    AppSettings().JobSnooze.Set(77);
    Client->CmProgramProperties();
    EXPECT_EQ(Opened, (std::vector<int>{resources::IDD_PROGRAMPROPERTIES}));
    EXPECT_TRUE(tray.IsPresent(TrayIdProgram));
    EXPECT_TRUE(tray.IsPresent(TrayIdMail)) << "a mail check counted messages";
    EXPECT_EQ(StoredNumber("", "JobSnooze"), 77);

    // Tray icon off: both go at once, and the option is stored.
    Answers[resources::IDD_PROGRAMPROPERTIES] = [](owl::TDialog& d) {
        // Unchecking control 1708 is expected to set NoTrayIcon and bit 0x80 of the stored
        // AppFlags. The empty text in 1701 is expected to store ConnTimeOut as 0.
        d.CheckDlgButton(1708, BST_UNCHECKED);
        d.SetDlgItemText(1701, "");
        d.CloseWindow(IDOK);
    };
    Client->CmProgramProperties();
    EXPECT_FALSE(tray.IsPresent(TrayIdProgram));
    EXPECT_FALSE(tray.IsPresent(TrayIdMail));
    EXPECT_TRUE(AppSettings().NoTrayIcon.Get());
    EXPECT_EQ(AppSettings().ConnTimeOut.Get(), 0);
    EXPECT_EQ(StoredNumber("", "ConnTimeOut"), 0);
    EXPECT_NE(StoredNumber("", "AppFlags") & 0x80, 0);

    // And on again.
    Answers[resources::IDD_PROGRAMPROPERTIES] = [](owl::TDialog& d) {
        d.CheckDlgButton(1708, BST_CHECKED);
        d.CloseWindow(IDOK);
    };
    Client->CmProgramProperties();
    EXPECT_TRUE(tray.IsPresent(TrayIdProgram));
    EXPECT_TRUE(tray.IsPresent(TrayIdMail));
    EXPECT_FALSE(AppSettings().NoTrayIcon.Get());
    EXPECT_EQ(StoredNumber("", "AppFlags") & 0x80, 0);
}

TEST_F(ProgramCommandsTest, MailIconFlashesAsTheOptionAndTheMailSay) {
    {
        TJob job(0x0600);
        job.Description.Set("SendReceive");
        AddNamed(job, 7, 0x40, "email");
        job.SaveToRegistry();
    }
    Start();
    owl::TTrayService& tray = owl::TTrayService::Get();
    std::vector<bool> animation;
    AnimateMailIcon = [&animation](bool on) { animation.push_back(on); };
    bool newMail = false;
    SendReceiveNewMail = [&newMail](TJobAction&) { return newMail; };
    // The animation callback is expected once per command with flash && newMail, while the mail
    // icon follows newMail alone. For example, flash on without new mail gives false and no icon.
    struct Case {
        bool flash, newMail, animated, mailIcon;
    } cases[] = {
        {true, false, false, false},
        {true, true, true, true},
        {false, true, false, true},
    };
    for (const Case& c : cases) {
        AppSettings().FlashMailIcon.Set(c.flash);
        newMail = c.newMail;
        animation.clear();
        Client->CmProgramProperties();
        EXPECT_EQ(animation, (std::vector<bool>{c.animated})) << c.flash << c.newMail;
        EXPECT_EQ(tray.IsPresent(TrayIdMail), c.mailIcon) << c.flash << c.newMail;
    }
}

}  // namespace
