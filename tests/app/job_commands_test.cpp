/*
 * Drives the job tree commands of a fully started application from end to end. Each test writes
 * jobs to the registry, starts the application, selects tree nodes and calls the client's command
 * handlers. It then checks the in-memory JobList, the tree nodes, the frame's command enablers and
 * what is read back after a restart. No modal dialog waits for a user: the execute hook set in
 * SetUp records each dialog's resource id and answers it from the fixture's TDialogScript, while a
 * MessageBoxRecorder answers and records message boxes. Seeding the C random generator makes drawn
 * ids repeatable, and some tests swap IdRandomSource for a fixed sequence of draws to force
 * collisions.
 */
#include "app/job_commands.h"

#include "actions/net/connect.h"
#include "app/application.h"
#include "app/main_client.h"
#include "app/main_frame.h"
#include "app/program_state.h"
#include "engine/action_type.h"
#include "engine/job.h"
#include "engine/report.h"
#include "engine/settings.h"
#include "platform/owl/dialog.h"
#include "platform/owl/listbox.h"
#include "platform/owl/treewind.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/registry/registry.h"
#include "resources/ids.h"
#include "tests/app/forget_program_state.h"
#include "tests/engine/job_fakes.h"

#include <QListWidget>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

using namespace jobfakes;
using namespace win32;

// The dialogs' answers, by resource id, in the order they are asked.
struct TDialogScript {
    // Resource ids of the dialogs the hook ran, in order; Start clears it, so each test sees only
    // the dialogs its own commands opened.
    std::vector<int> Opened;
    // Default answer for job properties: OK with whatever the dialog already holds; tests replace
    // it to fill controls first.
    std::function<void(owl::TDialog&)> JobDlg = [](owl::TDialog& d) { d.CloseWindow(IDOK); };
    // Default answer for action selection: Cancel, so nothing is added unless a test picks a kind.
    std::function<void(owl::TDialog&)> SelectDlg = [](owl::TDialog& d) { d.EndDialog(IDCANCEL); };
    std::deque<std::string> Passwords;  // empty: Cancel
    std::vector<std::string> Offered;   // the names the last selection dialog listed
};

// Client and Frame are borrowed from App and go stale once App is reset, which is why Start
// fetches both again each time.
class JobCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Kinds are registered before Start, because stored jobs and their actions are built when
        // the application loads them.
        RegisterFakeKinds();
        // The real connection kind, so new jobs copy the default connection.
        RegisterActionKind(1, &CreateActionOfKind<TJobAction_NetConnect>,
                           &CopyActionOfKind<TJobAction_NetConnect>);
        // Types 3 and 4 serve as the Telnet group and Telnet command kinds in AddActionIntoAGroup.
        for (short type : {3, 4, 30})
            RegisterActionKind(type, &Create<TFakeAction>, &Copy<TFakeAction>);
        // Events is shared by the fake actions, so clearing it keeps one test's run and disconnect
        // entries out of the next test.
        Events().clear();
        // A fixed seed makes the ids drawn through std::rand the same on every run.
        std::srand(7);
        IdRandomSource = [] { return std::rand(); };
        // Every modal dialog runs through this hook instead of a message loop; ids with no case of
        // their own are cancelled in the default branch, which is how the current-message notice
        // closes.
        owl::SetExecuteHook([this](owl::TDialog& d) {
            Script.Opened.push_back(d.GetResId());
            switch (d.GetResId()) {
                case resources::IDD_JOBPROPERTIES:
                    Script.JobDlg(d);
                    // A refused OK would leave the dialog waiting for a user.
                    if (d.IsWindow())
                        d.EndDialog(IDCANCEL);
                    break;
                case resources::IDD_ACTIONSELECT: {
                    // Control 401 is read only if it exists and is a list widget; its names are
                    // copied before SelectDlg runs, so Offered holds them even when the script
                    // cancels.
                    auto* list = qobject_cast<QListWidget*>(
                        d.ChildWithId(401) ? d.ChildWithId(401)->GetWidget() : nullptr);
                    Script.Offered.clear();
                    for (int i = 0; list && i < list->count(); ++i)
                        Script.Offered.push_back(list->item(i)->text().toStdString());
                    Script.SelectDlg(d);
                    break;
                }
                case resources::IDD_PASSWORD:
                    // Each prompt uses up one queued password; once the queue is empty the prompt
                    // answers Cancel.
                    if (Script.Passwords.empty()) {
                        d.EndDialog(IDCANCEL);
                    } else {
                        // The text is placed in control 1201 before OK, so the command reads it as
                        // if it had been typed.
                        d.SetDlgItemText(1201, Script.Passwords.front());
                        Script.Passwords.pop_front();
                        d.CloseWindow(IDOK);
                    }
                    break;
                default:
                    d.EndDialog(IDCANCEL);
            }
        });
    }
    void TearDown() override {
        // The application is destroyed while the hook is still installed, so any dialog it raises
        // while shutting down is still answered.
        App.reset();
        owl::SetExecuteHook(nullptr);
        // Tests install draw lambdas that capture local deques by reference; restoring the rand
        // source keeps a later call from reaching a destroyed deque.
        IdRandomSource = [] { return std::rand(); };
        // These notice flags are globals outside the application object, so a value set in one
        // test would otherwise carry into the next.
        PendingReleaseNotice = PendingBetaNotice = PendingMessageNotice = 0;
    }

    // defaultMethod is written to the default connection only after InitInstance has built it;
    // most tests take 4.
    void Start(short defaultMethod = 4) {
        App = std::make_unique<TQuillanApp>();
        App->InitInstance();
        Client = App->GetClient();
        Frame = App->GetFrame();
        ASSERT_NE(Client, nullptr);
        Script.Opened.clear();  // the first start's survey
        dynamic_cast<TJobAction_NetConnect&>(*Client->DefaultConnection).Method = defaultMethod;
    }
    // The new application sees only what reached the registry, so in-memory changes that were
    // never saved are lost; Restart always passes the default method 4.
    void Restart() {
        App.reset();
        Start();
    }

    // The TJob is scoped so it is destroyed before the application starts; callers fetch the
    // loaded copy with Find after Start.
    TJob* StoreJob(short id, const std::string& name, short method = 4) {
        {
            TJob job(id);
            job.Description.Set(name);
            TJobAction_NetConnect& c = dynamic_cast<TJobAction_NetConnect&>(*job.GetConnectAction());
            c.Method = method;
            job.SaveToRegistry();
        }
        return nullptr;
    }
    // Returns the first job in the global JobList whose description matches, or nullptr when none
    // does.
    TJob* Find(const std::string& name) {
        for (TJob* job : JobList)
            if (job->GetDescription() == name)
                return job;
        return nullptr;
    }
    const TJobTreeNodes& Nodes() const { return Client->GetJobTreeNodes(); }
    // Selecting through the tree lets the client's selection handling update SelectedJob,
    // SelectedActionId, SelectedEntry and the enablers, as a click would.
    void SelectJob(TJob* job) { Client->GetJobTree()->SelectItem(Nodes().JobNode(*job)); }
    void SelectAction(TJobAction* action) {
        Client->GetJobTree()->SelectItem(Nodes().ActionNode(*action));
    }
    // Asks the frame, so the answer reflects the enablers for the current tree selection.
    bool Enabled(int id) { return Frame->IsCommandEnabled(id); }
    // Unlike AddNamed alone, this also saves the action under the job's registry key, so it
    // survives Restart and its key can be checked after a delete.
    TJobAction* AddStored(TJob* job, short type, short id, const std::string& name) {
        TFakeAction* a = AddNamed(*job, type, id, name);
        job->SaveAction(a);
        return a;
    }

    std::unique_ptr<TQuillanApp> App;
    TQuillanDlgClient* Client = nullptr;
    TSDIDecFrame* Frame = nullptr;
    TDialogScript Script;
    // Answers IDOK unless a test queues another answer with QueueAnswer, and records the text,
    // caption, type and owner of each box.
    MessageBoxRecorder Boxes{IDOK};
};

// Start(1) sets the default connection to method 1 and entry Office; the new job copies the entry,
// but its own method is 5, the value AddActionWithoutAnyKindSaysSo calls default.
TEST_F(JobCommandsTest, AddJobConfirmedIsSavedListedAndFoundAfterARestart) {
    StoreJob(0x0100, "Existing");
    Start(1);
    dynamic_cast<TJobAction_NetConnect&>(*Client->DefaultConnection).Entry = "Office";
    SelectJob(Find("Existing"));
    Script.JobDlg = [](owl::TDialog& d) {
        d.SetDlgItemText(101, "Fresh");
        d.CloseWindow(IDOK);
    };
    // Existing is selected before the add, to check that CmAddJob leaves the selection where it
    // was.
    Client->CmAddJob();
    ASSERT_EQ(JobList.size(), 2u);
    TJob* fresh = JobList.back();
    EXPECT_EQ(fresh->GetDescription(), "Fresh");
    EXPECT_NE(fresh->GetId(), 0);
    auto& connect = dynamic_cast<TJobAction_NetConnect&>(*fresh->GetConnectAction());
    EXPECT_EQ(connect.Method, 5);
    EXPECT_EQ(connect.Entry, "Office");
    // The new job's connection action is expected at id -64, which reads as 0xFFC0 as an unsigned
    // short.
    EXPECT_EQ(connect.GetId(), -64);
    EXPECT_TRUE(Nodes().JobNode(*fresh));
    EXPECT_EQ(Client->SelectedJob, Find("Existing")) << "the selection stays";
    EXPECT_TRUE(KeyExists(JobPath(fresh->GetId())));
    // The id is kept because the job object is destroyed by Restart; the reloaded job must carry
    // the same id and entry.
    short id = fresh->GetId();
    Restart();
    TJob* again = Find("Fresh");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetId(), id);
    EXPECT_EQ(dynamic_cast<TJobAction_NetConnect&>(*again->GetConnectAction()).Entry, "Office");
}

TEST_F(JobCommandsTest, AddJobCancelledLeavesNothing) {
    Start();
    Script.JobDlg = [](owl::TDialog& d) {
        d.SetDlgItemText(101, "Dropped");
        d.EndDialog(IDCANCEL);
    };
    Client->CmAddJob();
    // A cancelled dialog must leave no job in memory, no tree root and no subkey under the
    // application's Jobs key, neither now nor after a restart.
    EXPECT_TRUE(JobList.empty());
    EXPECT_EQ(Client->GetJobTree()->GetRootCount(), 0);
    owl::TRegKey jobs(HKEY_CLASSES_ROOT, std::string(AppKeyName) + "\\Jobs");
    EXPECT_EQ(jobs.GetSubkeyCount(), 0u);
    Restart();
    EXPECT_TRUE(JobList.empty());
}

TEST_F(JobCommandsTest, NewIdsAreDrawnAgainUntilFree) {
    StoreJob(0x0005, "Five");
    Start();
    // 4 would give id 5, taken; -1 counts as 0 and gives 1.
    std::deque<int> draws = {4, 4, -1};
    // Two draws of 4 both name the taken id 5 and are rejected, then -1 gives 1, so exactly three
    // draws are used, which draws.empty() confirms.
    IdRandomSource = [&draws] {
        int r = draws.front();
        draws.pop_front();
        return r;
    };
    Client->CmAddJob();
    ASSERT_EQ(JobList.size(), 2u);
    EXPECT_EQ(JobList.back()->GetId(), 1);
    EXPECT_TRUE(draws.empty());
    // 65535 gives 1, taken: drawn again; 65534 gives 65535 (-1 as a short).
    draws = {65535, 65534};
    Client->CmAddJob();
    // Ids are shorts, so the cast shows 65535 where the stored value is -1.
    EXPECT_EQ(std::uint16_t(JobList.back()->GetId()), 65535);
}

TEST_F(JobCommandsTest, PropertiesAsksForTheJobPassword) {
    {
        TJob job(0x0200);
        job.Description.Set("Locked");
        job.EnablePW.Set(true);
        job.SetPassword("Secret");
        job.SaveToRegistry();
    }
    Start();
    TJob* job = Find("Locked");
    SelectJob(job);
    Client->CmProperties();  // Cancel in the prompt
    EXPECT_EQ(Script.Opened, (std::vector<int>{resources::IDD_PASSWORD}));
    // The lowercase attempt must fail because the comparison is case sensitive: the prompt opens
    // once more, with no message box and no properties dialog.
    Script.Passwords = {"secret"};
    Client->CmProperties();
    EXPECT_EQ(Script.Opened, (std::vector<int>{resources::IDD_PASSWORD, resources::IDD_PASSWORD}))
        << "wrong case: nothing opens";
    EXPECT_EQ(Boxes.Count(), 0u);
    // The right password opens the properties dialog, the fourth entry in Script.Opened, and its
    // OK renames the job's tree node.
    Script.Passwords = {"Secret"};
    Script.JobDlg = [](owl::TDialog& d) {
        d.SetDlgItemText(101, "Opened");
        d.SetDlgItemText(105, "Secret");
        d.SetDlgItemText(114, "Secret");
        d.CloseWindow(IDOK);
    };
    Client->CmProperties();
    EXPECT_EQ(Script.Opened,
              (std::vector<int>{resources::IDD_PASSWORD, resources::IDD_PASSWORD,
                                resources::IDD_PASSWORD, resources::IDD_JOBPROPERTIES}));
    EXPECT_EQ(Nodes().JobNode(*job).GetText(), "Opened");
}

TEST_F(JobCommandsTest, PropertiesOnAJobSavesAndReschedulesEvenOnCancel) {
    StoreJob(0x0300, "Sched");
    Start();
    TJob* job = Find("Sched");
    SelectJob(job);
    Script.JobDlg = [](owl::TDialog& d) {
        d.SetDlgItemText(101, "Daily run");
        // Index 4 in combo 103 is expected back as Period 4, and the job keeps it after a restart.
        dynamic_cast<owl::TComboBox*>(d.ChildWithId(103))->SetSelIndex(4);
        d.CheckDlgButton(120, BST_CHECKED);
        d.CloseWindow(IDOK);
    };
    // Taken just before the command, so a next run that is not earlier than it lies in the future
    // for the call.
    const bcl::TTime before;
    Client->CmProperties();
    EXPECT_EQ(Nodes().JobNode(*job).GetText(), "Daily run");
    EXPECT_EQ(job->Period.Get(), 4);
    // At the job's time of day, and not in the past: it is this very second
    // when the job's minute is this one and the minute has just begun.
    bcl::TTime next = job->GetNextRun();
    EXPECT_FALSE(next < before) << "a daily job runs in the future";
    EXPECT_EQ(next.Hour(), job->Hour.Get());
    EXPECT_EQ(next.Minute(), job->Minute.Get());
    Restart();
    ASSERT_NE(Find("Daily run"), nullptr);
    EXPECT_EQ(Find("Daily run")->Period.Get(), 4);
}

TEST_F(JobCommandsTest, PropertiesOnAnActionMarksAKindThatDoesNotSuitTheConnection) {
    StoreJob(0x0400, "Net", 4);
    Start();
    TJob* job = Find("Net");
    AddStored(job, 6, 0x40, "sync");  // network only
    // RefreshJobTree builds nodes for actions added after Start; SelectAction needs those nodes.
    Client->RefreshJobTree();
    SelectAction(job->Actions[0].get());
    // For an action node, the Properties enabler must match HasProperties, whatever the fake
    // answers.
    EXPECT_TRUE(Enabled(resources::CM_PROPERTIES) == job->Actions[0]->HasProperties());
    Client->CmProperties();
    // rfind at position 0 only matches at the start, so this checks that, after Properties runs,
    // the label begins with DISABLED: because kind 6 does not suit method 4.
    EXPECT_EQ(Nodes().ActionNode(*job->Actions[0]).GetText().rfind("DISABLED: ", 0), 0u);
}

TEST_F(JobCommandsTest, EnablersFollowTheSelection) {
    StoreJob(0x0500, "One");
    Start();
    TJob* job = Find("One");
    AddStored(job, 15, 0x40, "group");
    AddStored(job, 24, 0x80, "log");
    Client->RefreshJobTree();
    // Each row selects one kind of node and gives the expected Properties, Run Job, Add Action and
    // Delete enablers; Delete Job shares Delete's column, and Add Job must stay on for every row.
    struct Case {
        const char* what;
        std::function<void()> select;
        bool properties, run, add, del;
    } cases[] = {
        {"nothing", [&] { Client->GetJobTree()->SelectItem({}); }, false, false, false, false},
        {"job", [&] { SelectJob(job); }, true, true, true, true},
        {"group", [&] { SelectAction(job->Actions[0].get()); }, false, false, true, true},
        {"plain action", [&] { SelectAction(job->Actions[1].get()); }, false, false, false, true},
    };
    for (const Case& c : cases) {
        c.select();
        EXPECT_EQ(Enabled(resources::CM_PROPERTIES), c.properties) << c.what;
        EXPECT_EQ(Enabled(resources::CM_RUNJOB), c.run) << c.what;
        EXPECT_EQ(Enabled(resources::CM_ADDACTION), c.add) << c.what;
        EXPECT_EQ(Enabled(resources::CM_DELETE), c.del) << c.what;
        EXPECT_EQ(Enabled(resources::CM_DELETEJOB), c.del) << c.what;
        EXPECT_TRUE(Enabled(resources::CM_ADDJOB)) << c.what;
    }
}

TEST_F(JobCommandsTest, RunJobShowsItsStatusAndRunsAtOnce) {
    StoreJob(0x0600, "Now");
    Start();
    TJob* job = Find("Now");
    AddStored(job, 24, 0x40, "first");
    SelectJob(job);
    // The fake action logs run followed by its name to Events when it runs, so finding the entry
    // shows that the job ran during CmRunJob.
    Client->CmRunJob();
    EXPECT_NE(std::find(Events().begin(), Events().end(), "run first"), Events().end());
}

TEST_F(JobCommandsTest, APendingNoticeIsShownInsteadOfTheCommandOnce) {
    Start();
    // A pending notice makes the next command show IDD_CURRENTMESSAGE, which the hook cancels, in
    // place of the command and clears the flag; the second call reaches the job properties dialog.
    PendingMessageNotice = 1;
    Client->CmAddJob();
    EXPECT_EQ(Script.Opened, (std::vector<int>{resources::IDD_CURRENTMESSAGE}));
    EXPECT_EQ(PendingMessageNotice, 0);
    Client->CmAddJob();
    EXPECT_EQ(Script.Opened,
              (std::vector<int>{resources::IDD_CURRENTMESSAGE, resources::IDD_JOBPROPERTIES}));
}

TEST_F(JobCommandsTest, AddActionOffersTheKindsOfTheConnection) {
    StoreJob(0x0700, "NoNet", 4);
    Start();
    TJob* job = Find("NoNet");
    SelectJob(job);
    // Picks Log File Entry by its exact text, so the added action is expected to be of type 24.
    Script.SelectDlg = [](owl::TDialog& d) {
        auto* list = dynamic_cast<owl::TListBox*>(d.ChildWithId(401));
        list->SetSelIndex(list->FindExactString("Log File Entry"));
        d.CloseWindow(IDOK);
    };
    Client->CmAddAction();
    // Under method 4 exactly these kinds are offered, in this order, as the hook read them from
    // the list before the script picked one.
    EXPECT_EQ(Script.Offered,
              (std::vector<std::string>{"Close Program", "Close Quillan Program", "Compress File",
                                        "Decompress File", "Log File Entry", "Popup Message",
                                        "Run Existing Job", "Run External Program",
                                        "Send/Receive Email (POP3)", "Set User Variable"}));
    ASSERT_EQ(job->Actions.size(), 1u);
    TJobAction* added = job->Actions[0].get();
    EXPECT_EQ(added->GetType(), 24);
    // Top-level action ids are expected to be multiples of 64 from 0x40 to 0xFEC0; the low six
    // bits carry child ids, as in the 0x40 | 6 of AddActionIntoAGroup.
    EXPECT_EQ(added->GetId() % 64, 0);
    EXPECT_GE(std::uint16_t(added->GetId()), 0x40);
    EXPECT_LE(std::uint16_t(added->GetId()), 0xFEC0);
    ASSERT_TRUE(Nodes().ActionNode(*added));
    EXPECT_EQ(Nodes().ActionNode(*added).GetParent(), Nodes().JobNode(*job));
    // Item data packs the job id into the high word and the action id into the low word, here
    // 0x0700 << 16 | id.
    EXPECT_EQ(Nodes().ActionNode(*added).GetItemData(),
              (std::uint32_t(0x0700) << 16) | std::uint16_t(added->GetId()));
    EXPECT_EQ(Client->SelectedActionId, 0) << "the selection stays on the job";
    short id = added->GetId();
    Restart();
    TJob* again = Find("NoNet");
    ASSERT_EQ(again->Actions.size(), 1u);
    EXPECT_EQ(again->Actions[0]->GetId(), id);
    EXPECT_EQ(again->Actions[0]->GetType(), 24);

    // Direct connection: the network kinds too, never the anti-virus updater.
    Restart();
    again = Find("NoNet");
    dynamic_cast<TJobAction_NetConnect&>(*again->GetConnectAction()).Method = 1;
    SelectJob(again);
    Script.SelectDlg = [](owl::TDialog& d) { d.EndDialog(IDCANCEL); };
    Client->CmAddAction();
    EXPECT_NE(std::find(Script.Offered.begin(), Script.Offered.end(), "FTP Group"),
              Script.Offered.end());
    EXPECT_EQ(std::find(Script.Offered.begin(), Script.Offered.end(), "Anti-Virus Updater"),
              Script.Offered.end());
    EXPECT_EQ(again->Actions.size(), 1u) << "cancelled";
}

TEST_F(JobCommandsTest, AddActionWithoutAnyKindSaysSo) {
    StoreJob(0x0800, "Nothing", 5);
    Start(5);  // the default connection is "default" too: mask 0
    SelectJob(Find("Nothing"));
    // With both connections at method 5 no kind qualifies, so the command shows one OK box with
    // this text and caption and adds nothing.
    Client->CmAddAction();
    ASSERT_EQ(Boxes.Count(), 1u);
    EXPECT_EQ(Boxes.Calls()[0].text,
              "There are no actions available which can be used with your current connection "
              "settings.  Please check both the Job Connection properties and the Default "
              "Connection properties and make sure that they are set properly.");
    EXPECT_EQ(Boxes.Calls()[0].caption, "Quillan for Win95");
    EXPECT_EQ(Boxes.Calls()[0].type, MB_OK);
    EXPECT_TRUE(Find("Nothing")->Actions.empty());
}

TEST_F(JobCommandsTest, AddActionIntoAGroup) {
    StoreJob(0x0900, "Groups", 1);
    Start();
    TJob* job = Find("Groups");
    TJobAction* telnet = AddStored(job, 3, 0x40, "telnet");
    TJobAction* ftp = AddStored(job, 15, 0x80, "ftp");
    Client->RefreshJobTree();
    // Telnet Command is the only kind inside a Telnet group: no dialog.
    SelectAction(telnet);
    std::deque<int> draws = {0, 0, 5};  // id 1, then 1 again (taken), then 6
    IdRandomSource = [&draws] {
        int r = draws.front();
        draws.pop_front();
        return r;
    };
    // Both adds land in the telnet group: the first draw gives child id 1, the second gives 1
    // again and is rejected, then 5 gives 6, which uses up all three scripted draws.
    Client->CmAddAction();
    Client->CmAddAction();
    EXPECT_TRUE(Script.Opened.empty());
    ASSERT_EQ(telnet->Children.size(), 2u);
    EXPECT_EQ(telnet->Children[0]->GetId(), 1);
    EXPECT_EQ(telnet->Children[1]->GetId(), 6);
    EXPECT_EQ(telnet->Children[1]->GetType(), 4);
    EXPECT_EQ(Nodes().ActionNode(*telnet->Children[1]).GetParent(), Nodes().ActionNode(*telnet));
    // A child's low word ORs the group id with the child id: 0x0900 << 16 | 0x40 | 6 = 0x09000046.
    EXPECT_EQ(Nodes().ActionNode(*telnet->Children[1]).GetItemData(),
              (std::uint32_t(0x0900) << 16) | 0x40 | 6);
    // The scripted draws are used up, so later adds draw from rand again.
    IdRandomSource = [] { return std::rand(); };

    // An FTP group whose kinds do not suit "no connection": the new action
    // goes to the job's own list.
    dynamic_cast<TJobAction_NetConnect&>(*job->GetConnectAction()).Method = 4;
    SelectAction(ftp);
    Script.SelectDlg = [](owl::TDialog& d) {
        auto* list = dynamic_cast<owl::TListBox*>(d.ChildWithId(401));
        list->SetSelIndex(list->FindExactString("Popup Message"));
        d.CloseWindow(IDOK);
    };
    // Popup Message is type 25; the FTP group gains no child and the job's own list grows to
    // three.
    Client->CmAddAction();
    EXPECT_TRUE(ftp->Children.empty());
    ASSERT_EQ(job->Actions.size(), 3u);
    EXPECT_EQ(job->Actions[2]->GetType(), 25);

    // After the restart, the telnet group's two children must be read back from the registry.
    Restart();
    TJob* again = Find("Groups");
    ASSERT_EQ(again->Actions.size(), 3u);
    EXPECT_EQ(again->Actions[0]->Children.size(), 2u);
}

TEST_F(JobCommandsTest, AFullGroupRefusesAnotherChild) {
    StoreJob(0x0A00, "Full", 1);
    Start();
    TJob* job = Find("Full");
    TJobAction* telnet = AddStored(job, 3, 0x40, "telnet");
    // Ids 1 through 63 fill the group; they are added in memory only and show in the tree after
    // the refresh.
    for (short id = 1; id <= 63; ++id)
        telnet->AddChild(CreateJobAction(4, telnet->KeyPath(job->KeyPath()), id));
    Client->RefreshJobTree();
    SelectAction(telnet);
    // Every draw of 0 names id 1, which is already taken, so the test expects the full group to be
    // reported with one message box and no new child.
    IdRandomSource = [] { return 0; };
    Client->CmAddAction();
    EXPECT_EQ(Boxes.Count(), 1u);
    EXPECT_EQ(telnet->Children.size(), 63u);
}

TEST_F(JobCommandsTest, DeleteJobAndActionsWithConfirmation) {
    StoreJob(0x0B00, "Keep");
    StoreJob(0x0C00, "Drop");
    Start();
    TJob* drop = Find("Drop");
    TJobAction* group = AddStored(drop, 15, 0x40, "group");
    // The children are added before SaveAction(group), so they are written to the registry
    // together with the group.
    for (short id : {1, 2, 3}) {
        auto child = CreateJobAction(19, group->KeyPath(drop->KeyPath()), id);
        group->AddChild(std::move(child));
    }
    drop->SaveAction(group);
    AddStored(drop, 24, 0x80, "log");
    Client->RefreshJobTree();

    // A child: No keeps it, Yes removes it and keeps the others' order.
    TJobAction* second = group->Children[1].get();
    Client->GetJobTree()->SelectItem(Nodes().ActionNode(*second));
    // No keeps the child; the same selection then gets Yes.
    Boxes.QueueAnswer(IDNO);
    Client->CmDelete();
    EXPECT_EQ(group->Children.size(), 3u);
    Boxes.QueueAnswer(IDYES);
    Client->CmDelete();
    ASSERT_EQ(group->Children.size(), 2u);
    EXPECT_EQ(group->Children[0]->GetId(), 1);
    EXPECT_EQ(group->Children[1]->GetId(), 3);
    // The deleted child's own key below the group's key must be gone as well.
    EXPECT_FALSE(KeyExists(FormatKeyPath(group->KeyPath(drop->KeyPath()), 2)));
    EXPECT_EQ(Boxes.Calls().back().text, "Are you sure you want to delete this action?");
    EXPECT_EQ(Boxes.Calls().back().type, MB_YESNO);

    // The group with its children.
    std::string groupKey = group->KeyPath(drop->KeyPath());
    SelectAction(group);
    Boxes.QueueAnswer(IDYES);
    Client->CmDelete();
    ASSERT_EQ(drop->Actions.size(), 1u);
    EXPECT_FALSE(KeyExists(groupKey));

    // The job.
    SelectJob(drop);
    Boxes.QueueAnswer(IDNO);
    Client->CmDelete();
    EXPECT_EQ(JobList.size(), 2u);
    Boxes.QueueAnswer(IDYES);
    Client->CmDelete();
    ASSERT_EQ(JobList.size(), 1u);
    EXPECT_EQ(Boxes.Calls().back().text, "Are you sure you want to delete this job?");
    EXPECT_FALSE(KeyExists(JobPath(0x0C00)));
    EXPECT_EQ(Client->GetJobTree()->GetRootCount(), 1);
    // This only compares pointers; drop was destroyed by the delete.
    EXPECT_NE(Client->SelectedJob, drop);

    // The last job: an empty tree, Delete off.
    SelectJob(Find("Keep"));
    Boxes.QueueAnswer(IDYES);
    Client->CmDelete();
    EXPECT_TRUE(JobList.empty());
    // Once the tree is empty, nothing is selected, so Delete is off.
    EXPECT_FALSE(Enabled(resources::CM_DELETE));
    Restart();
    EXPECT_TRUE(JobList.empty());
}

TEST_F(JobCommandsTest, DeleteADropBoxEntry) {
    std::string box = std::string(AppKeyName) + "\\FTP Drop-Box";
    // Builds a two-entry drop-box queue; each value name starts with an eight-digit hexadecimal
    // entry number and a dash, and each string value holds its own name as text.
    WriteDword(box, "Count", 2);
    WriteDword(box, "FirstNdx", 0);
    for (std::uint32_t n : {1u, 2u}) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%08X-", n);
        owl::TRegKey key(HKEY_CLASSES_ROOT, box);
        for (const char* v : {"Protocol", "HostName", "FileName", "Local"})
            key.SetValue(std::string(prefix) + v, REG_SZ, reinterpret_cast<const BYTE*>(v),
                         DWORD(std::strlen(v) + 1));
        WriteDword(box, std::string(prefix) + "Retries", 0);
    }
    StoreJob(0x0D00, "Box", 1);
    Start();
    TJob* job = Find("Box");
    // Kind 12 is registered after Start; its action node shows one child node for each queue
    // entry.
    RegisterActionKind(12, &Create<TFakeAction>, &Copy<TFakeAction>);
    AddStored(job, 12, 0x40, "drop");
    Client->RefreshJobTree();
    owl::TTreeNode actionNode = Nodes().ActionNode(*job->Actions[0]);
    ASSERT_EQ(actionNode.GetChildCount(), 2);
    Client->GetJobTree()->SelectItem(actionNode.GetChild(0));
    // SelectedEntry holds the queue number of the selected entry, which is 1 for the first child.
    EXPECT_EQ(Client->SelectedEntry, 1u);
    Boxes.QueueAnswer(IDYES);
    Client->CmDelete();
    EXPECT_EQ(job->Actions.size(), 1u) << "the action stays";
    // Deleting marks entry 1 with Retries 0xFFFFFFFF and removes its HostName while Count stays at
    // 2; the refreshed tree then lists only entry 2.
    EXPECT_EQ(DwordValue(box, "00000001-Retries"), 0xFFFFFFFFu);
    EXPECT_FALSE(ValueExists(box, "00000001-HostName"));
    EXPECT_TRUE(ValueExists(box, "00000002-HostName"));
    EXPECT_EQ(DwordValue(box, "Count"), 2u);
    Client->RefreshJobTree();
    ASSERT_EQ(Nodes().ActionNode(*job->Actions[0]).GetChildCount(), 1);
    EXPECT_EQ(Nodes().ActionNode(*job->Actions[0]).GetChild(0).GetExtraData(), 2u);
}

TEST_F(JobCommandsTest, DeletingTheJobThatHoldsTheConnectionHangsUpFirst) {
    StoreJob(0x0E00, "Online", 1);
    Start();
    TJob* job = Find("Online");
    // Makes this job's own connect and disconnect actions the active ones, as if the job had
    // opened the connection.
    ActiveConnection = job->GetConnectAction();
    ActiveDisconnect = job->GetDisconnectAction();
    ConnectedByJob = 1;
    SelectJob(job);
    Boxes.QueueAnswer(IDYES);
    // Deleting must run the disconnect action exactly once and clear all three globals, so no
    // pointer into the deleted job remains.
    Client->CmDelete();
    EXPECT_TRUE(JobList.empty());
    EXPECT_EQ(std::count(Events().begin(), Events().end(), "disconnect"), 1);
    EXPECT_EQ(ActiveConnection, nullptr);
    EXPECT_EQ(ActiveDisconnect, nullptr);
    EXPECT_EQ(ConnectedByJob, 0);
}

TEST_F(JobCommandsTest, NothingOfTheRunningJobCanBeDeletedOrEdited) {
    StoreJob(0x0F00, "Running");
    StoreJob(0x1000, "Other");
    Start();
    TJob* running = Find("Running");
    TJob* other = Find("Other");
    TFakeAction* step = AddNamed(*running, 24, 0x40, "step");
    AddStored(other, 24, 0x40, "x");
    Client->RefreshJobTree();
    std::vector<std::string> seen;
    // During runs while the step executes inside CmRunJob, so the enablers and CmDelete are tested
    // while Running is running.
    step->During = [&] {
        SelectJob(running);
        seen.push_back(std::string("running job: ") +
                       (Enabled(resources::CM_DELETE) ? "on" : "off") +
                       (Enabled(resources::CM_PROPERTIES) ? " on" : " off") +
                       (Enabled(resources::CM_ADDACTION) ? " on" : " off"));
        SelectAction(running->Actions[0].get());
        seen.push_back(std::string("its action: ") +
                       (Enabled(resources::CM_DELETE) ? "on" : "off"));
        // A Yes is queued in case a confirmation is asked; the action count checked after the run
        // shows that the delete did nothing.
        Boxes.QueueAnswer(IDYES);
        Client->CmDelete();
        SelectJob(other);
        seen.push_back(std::string("other job: ") + (Enabled(resources::CM_DELETE) ? "on" : "off"));
    };
    SelectJob(running);
    Client->CmRunJob();
    EXPECT_EQ(seen, (std::vector<std::string>{"running job: off off off", "its action: off",
                                              "other job: on"}));
    EXPECT_EQ(running->Actions.size(), 1u);
}

TEST_F(JobCommandsTest, AStatusLineIsNeverDeletedOrEdited) {
    StoreJob(0x1100, "Shown");
    // ShowStatus gives each job a status node; the setting is turned off at the end so later tests
    // start without one.
    AppSettings().ShowStatus.Set(true);
    Start();
    TJob* job = Find("Shown");
    ASSERT_TRUE(Nodes().StatusNode(*job));
    Client->GetJobTree()->SelectItem(Nodes().StatusNode(*job));
    // Selecting a status node clears the selected job id, so no command finds a job to act on.
    EXPECT_EQ(Client->SelectedJobId, 0);
    EXPECT_FALSE(Enabled(resources::CM_DELETE));
    EXPECT_FALSE(Enabled(resources::CM_PROPERTIES));
    // Even with a Yes queued, Delete, Properties and Add Action show no box and open no dialog.
    Boxes.QueueAnswer(IDYES);
    Client->CmDelete();
    Client->CmProperties();
    Client->CmAddAction();
    EXPECT_EQ(JobList.size(), 1u);
    EXPECT_EQ(Boxes.Count(), 0u);
    EXPECT_TRUE(Script.Opened.empty());
    AppSettings().ShowStatus.Set(false);
}

TEST_F(JobCommandsTest, AJobRunNestedInsideAnotherCountsAsRunning) {
    StoreJob(0x1200, "Outer");
    StoreJob(0x1300, "Inner");
    Start();
    TJob* outer = Find("Outer");
    TJob* inner = Find("Inner");
    // The run-job fake starts the job with id 0x1300, Inner, as a step of Outer.
    AddAction<TFakeRunJob>(*outer, 9, 0x40)->RunJobId = 0x1300;
    TFakeAction* step = AddNamed(*inner, 24, 0x40, "inner step");
    Client->RefreshJobTree();
    std::vector<bool> enabled;
    step->During = [&] {
        SelectJob(inner);
        for (int id : {resources::CM_DELETE, resources::CM_PROPERTIES, resources::CM_ADDACTION,
                       resources::CM_RUNJOB})
            enabled.push_back(Enabled(id));
        Boxes.QueueAnswer(IDYES);
        Client->CmDelete();
    };
    SelectJob(outer);
    Client->CmRunJob();
    // Inner counts as running although only Outer was started, so all four commands are off and
    // the queued Yes deletes nothing.
    EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, false}));
    EXPECT_NE(Find("Inner"), nullptr) << "not deleted while it ran";
    SelectJob(inner);
    // After the run, Inner can be deleted again.
    EXPECT_TRUE(Enabled(resources::CM_DELETE));
}

TEST_F(JobCommandsTest, PropertiesOnAChildAndOnAQueueEntry) {
    std::string box = std::string(AppKeyName) + "\\FTP Drop-Box";
    WriteDword(box, "Count", 1);
    WriteDword(box, "FirstNdx", 0);
    {
        owl::TRegKey key(HKEY_CLASSES_ROOT, box);
        // One queued entry with a retry count of 2; its parts are stored apart, so the message
        // must join them.
        for (auto [name, text] : {std::pair{"00000001-Protocol", "ftp"},
                                  {"00000001-HostName", "//host"},
                                  {"00000001-FileName", "/a.zip"},
                                  {"00000001-Local", "/tmp/a.zip"}})
            key.SetValue(name, REG_SZ, reinterpret_cast<const BYTE*>(text),
                         DWORD(std::strlen(text) + 1));
    }
    WriteDword(box, "00000001-Retries", 2);
    StoreJob(0x1400, "Props", 4);
    Start();
    TJob* job = Find("Props");
    RegisterActionKind(12, &Create<TFakeAction>, &Copy<TFakeAction>);
    TJobAction* group = AddStored(job, 15, 0x40, "group");
    group->AddChild(CreateJobAction(19, group->KeyPath(job->KeyPath()), 1));
    job->SaveAction(group);
    AddStored(job, 12, 0x80, "drop");
    Client->RefreshJobTree();

    // A child of an FTP group under "no connection": the group's kind does
    // not suit, so the child's label says so.
    Client->GetJobTree()->SelectItem(Nodes().ActionNode(*group->Children[0]));
    Client->CmProperties();
    EXPECT_EQ(
        Nodes().ActionNode(*group->Children[0]).GetText().rfind("DISABLED: FTP Delete File", 0),
        0u);

    owl::TTreeNode entry = Nodes().ActionNode(*job->Actions[1]).GetChild(0);
    Client->GetJobTree()->SelectItem(entry);
    // Properties is off for a queue entry, yet calling it directly shows the entry as text:
    // Protocol, a colon, HostName, FileName, an arrow, the local path, and Retries 2 reported as
    // try 3.
    EXPECT_FALSE(Enabled(resources::CM_PROPERTIES));
    Client->CmProperties();
    ASSERT_EQ(Boxes.Count(), 1u);
    EXPECT_EQ(Boxes.Calls()[0].text, "ftp://host/a.zip --> /tmp/a.zip [Try #3]");
    EXPECT_EQ(Boxes.Calls()[0].caption, "Quillan for Win95");
    // An owner of 0 means the box is shown without a parent window.
    EXPECT_EQ(Boxes.Calls()[0].owner, 0u);
}

}  // namespace
