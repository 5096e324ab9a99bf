/*
 * Tests of the program's main window as a whole: start-up with its splash, survey and tray icon,
 * the job tree built from stored jobs, scheduler ticks, run requests from the command line or from
 * another copy, the one-job slot, the idle hang-up, window placement, commands, help, the splash
 * gauge, drop-box entries, the termination signal and the run animation. The AppTest fixture pins
 * the clock to its Now value and the time zone to UTC, so schedules depend only on what a test
 * sets. Store writes jobs to the registry before Start builds the program, which loads them. Ticks
 * then drives EvTimer and pumps what each tick posts. Many tests set program-wide globals such as
 * JobRunning, ActiveDisconnect, DialUpConnectedProbe and SchedulerEnabled directly, and several
 * put them back at their end.
 */
#include "app/main_client.h"

#include "app/application.h"
#include "app/command_line.h"
#include "app/error_bar.h"
#include "app/gadgets.h"
#include "app/icon_thread.h"
#include "app/main_frame.h"
#include "app/messages.h"
#include "app/program_commands.h"
#include "app/program_names.h"
#include "app/program_state.h"
#include "app/statistics_thread.h"
#include "app/usage_report.h"
#include "dialogs/help_path.h"
#include "dialogs/password_dialog.h"
#include "dialogs/survey_dialog.h"
#include "engine/job.h"
#include "engine/main_link.h"
#include "engine/scheduler.h"
#include "engine/settings.h"
#include "platform/owl/appinstance.h"
#include "platform/owl/dialog.h"
#include "platform/owl/gadgets.h"
#include "platform/owl/gauge.h"
#include "platform/owl/popupmenu.h"
#include "platform/owl/splashwin.h"
#include "platform/owl/tray.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/process/wallpaper.h"
#include "platform/win32/window.h"
#include "platform/win32/winhelp.h"
#include "resources/app_menus.h"
#include "resources/ids.h"
#include "tests/app/forget_program_state.h"
#include "tests/engine/job_fakes.h"
#include "tests/netclient/test_servers.h"
#include "tests/support/dialog_help.h"
#include "tests/support/test_env.h"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace jobfakes;

// Tests move Now one second past this value to make jobs whose NextRun equals it due.
constexpr std::time_t Friday10 = 1796983200;  // Fri 11 Dec 2026 10:00 UTC

// Jobs as the tests store them before the program starts.
struct TJobSpec {
    // Fields are in the order the tests' brace lists give them: id, description, period, last
    // status, connection method, actions. With the defaults, a job has period 1, last status 1 and
    // method 4.
    short Id;
    std::string Description;
    short Period = 1;
    short LastRunStatus = 1;
    short ConnectMethod = 4;  // no connection: every kind of run mask 4 runs
    // Each pair gives an action's type and last status; Store numbers the actions 0x40, 0x80 and
    // so on in list order.
    std::vector<std::pair<short, short>> Actions = {};  // type, last status
};

// The actions' own events, without the connection steps of the runs.
std::vector<std::string> Runs() {
    std::vector<std::string> runs;
    // rfind at 0 is a prefix test, so every event starting with connect, and disconnect itself, is
    // dropped, leaving entries such as run a.
    for (const std::string& e : Events())
        if (e.rfind("connect", 0) != 0 && e != "disconnect")
            runs.push_back(e);
    return runs;
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterFakeKinds();
        Events().clear();
        bcl::SetTimeZone("UTC");
        // The clock hook reads the fixture's atomic Now, so a test moves program time just by
        // assigning Now.
        bcl::SetClock([this] { return Now.load(); });
        // The tray is reported present whatever the desktop offers, so tests see the tray icon and
        // the hide-to-tray paths.
        owl::TTrayService::Get().SetAvailableForTest(true);
    }

    void TearDown() override {
        // The program is destroyed before the clock hook is cleared, because the hook captures
        // this fixture and the program may still read the time while it closes.
        App.reset();
        bcl::SetClock({});
        owl::TTrayService::Get().SetAvailableForTest(std::nullopt);
    }

    void Store(const TJobSpec& spec) {
        TJob job(spec.Id);
        job.Description.Set(spec.Description);
        job.Period.Set(spec.Period);
        job.LastRunStatus.Set(spec.LastRunStatus);
        ConnectOf(job).Method = spec.ConnectMethod;
        short id = 0x40;
        for (auto [type, status] : spec.Actions) {
            // Type 5 becomes a fake mail check. Any other type becomes a named fake action called
            // description-id, e.g. Nightly-64 for the first action (0x40 is 64), which the runs
            // then record as run Nightly-64.
            if (type == 5) {
                AddAction<TFakeMail>(job, type, id)->SetLastRunStatus(status);
            } else {
                TFakeAction* action =
                    AddNamed(job, type, id, spec.Description + "-" + std::to_string(id));
                action->SetLastRunStatus(status);
            }
            id += 0x40;
        }
        job.SaveToRegistry();
    }

    // Runs InitInstance in full, so by the time it returns the stored jobs are loaded, the tree is
    // built and the tray icon is added. The request is what a command line would pass.
    void Start(const TCommandLineRequest& request = {}) {
        App = std::make_unique<TQuillanApp>(request);
        App->InitInstance();
        Client = App->GetClient();
        Frame = App->GetFrame();
        ASSERT_NE(Client, nullptr);
        ASSERT_NE(Frame, nullptr);
    }

    // An exact, case-sensitive match on the description; null when no job has it.
    TJob* Job(const std::string& description) {
        for (TJob* job : JobList)
            if (job->GetDescription() == description)
                return job;
        return nullptr;
    }

    // Scheduler ticks as the timer gives them, with the messages they post.
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) {
            // Pumping after each EvTimer lets the work a tick posts run before the next tick.
            Client->EvTimer(1);
            App->PumpWaitingMessages();
        }
    }

    std::vector<std::string> RootTexts() {
        std::vector<std::string> texts;
        owl::TTreeWindow* tree = Client->GetJobTree();
        for (int i = 0; i < tree->GetRootCount(); ++i)
            texts.push_back(tree->GetRoot(i).GetText());
        return texts;
    }

    // Returns an empty node when no root has the text, which tests check in a boolean context.
    owl::TTreeNode Root(const std::string& text) {
        owl::TTreeWindow* tree = Client->GetJobTree();
        for (int i = 0; i < tree->GetRootCount(); ++i)
            if (tree->GetRoot(i).GetText() == text)
                return tree->GetRoot(i);
        return {};
    }

    std::string StatusBarText() { return StatusBar ? StatusBar->GetText() : "<none>"; }
    const TJobTreeNodes& Nodes() const { return Client->GetJobTreeNodes(); }

    // Atomic, so the test's assignments and the clock hook's reads never race.
    std::atomic<std::time_t> Now{Friday10};
    std::unique_ptr<TQuillanApp> App;
    TQuillanDlgClient* Client = nullptr;
    TSDIDecFrame* Frame = nullptr;
    win32::MessageBoxRecorder Boxes{win32::IDOK};
};

TEST_F(AppTest, FirstStartWithoutJobs) {
    Start();
    EXPECT_TRUE(JobList.empty());
    // Even with no jobs, the program creates the Jobs key under its registry key.
    EXPECT_TRUE(KeyExists(std::string(AppKeyName) + "\\Jobs"));
    EXPECT_EQ(Client->GetJobTree()->GetRootCount(), 0);
    EXPECT_EQ(Frame->GetClassName(), "Merrowind Quillan");
    EXPECT_EQ(Frame->GetCaption(), "Quillan for Win95 v1.0d4");
    ASSERT_NE(App->GetSplash(), nullptr);
    // The splash ran to its end: the gauge is at 100 and the final status text is shown.
    EXPECT_EQ(App->GetSplash()->GetGaugeValue(), 100);
    EXPECT_EQ(App->GetSplash()->GetStatusText(), "System Initialization Completed");
    EXPECT_EQ(StatusBarText(), "Idle...");
    EXPECT_EQ(ErrorBar->GetText(), "Last Error: NONE");
    EXPECT_TRUE(owl::TTrayService::Get().IsPresent(TrayIdProgram));
    // The icon is added after the client's set-up, with the program title.
    EXPECT_EQ(owl::TTrayService::Get().GetTip(TrayIdProgram), "Quillan for Win95");
    EXPECT_EQ(AppSettings().Survey01.Get(), "") << "no survey without a display or a hook";
    // Counter 0 counts program starts, 1 scheduler switches and 2 job runs, as other tests in this
    // file check.
    EXPECT_EQ(UsageCounters[0], 1) << "the program start is counted once";
    EXPECT_EQ(ToolBar->GetGadgets().size(), 22u);
    auto* scheduler =
        dynamic_cast<TNewButtonGadget*>(ToolBar->GadgetWithId(resources::CM_ENABLESCHEDULER));
    ASSERT_NE(scheduler, nullptr);
    // The scheduler button shows its first glyph, the one for the scheduler being on, which it is
    // at start.
    EXPECT_TRUE(scheduler->ShowsFirst());
    ASSERT_NE(StatusBar->GadgetWithId(resources::CM_STOPJOBBUTTON), nullptr);
    EXPECT_FALSE(Frame->IsCommandEnabled(resources::CM_STOPJOB))
        << "Stop Job only while a job runs";
}

TEST_F(AppTest, LoadsStoredJobsSortedAndSkipsForeignKeys) {
    Store({0x1A2B, "beta"});
    Store({0x0010, "Alpha"});
    Store({0x0200, "Gamma"});
    owl::TRegKey foreign(win32::HKEY_CLASSES_ROOT, std::string(AppKeyName) + "\\Jobs\\NotAJob");
    AppSettings().NoSplash.Set(true);
    AppSettings().Flush();
    Start();
    ASSERT_EQ(JobList.size(), 3u);
    // JobList keeps the registry's enumeration order, while the tree sorts by name ignoring case:
    // beta lands between Alpha and Gamma, which plain byte order would not give.
    EXPECT_EQ(JobList[0]->GetId(), 0x1A2B) << "enumeration order";
    EXPECT_EQ(App->GetSplash(), nullptr);
    EXPECT_EQ(RootTexts(), (std::vector<std::string>{"Alpha", "beta", "Gamma"}));
    // The key whose name is no job id is passed over while loading and is not removed.
    EXPECT_TRUE(KeyExists(std::string(AppKeyName) + "\\Jobs\\NotAJob")) << "left in the store";
}

TEST_F(AppTest, SurveyRunsOnFirstStartWhenItCanBeAnswered) {
    owl::SetExecuteHook([](owl::TDialog& dialog) {
        ASSERT_EQ(dialog.GetResId(), resources::IDD_SURVEY);
        dialog.CheckDlgButton(4501, win32::BST_CHECKED);
        dialog.CheckDlgButton(4504, win32::BST_CHECKED);  // as a click does
        // Sent as a click would be after the box is ticked, so the dialog's handler for that
        // button reacts too.
        win32::SendMessage(dialog.GetHandle(), win32::WM_COMMAND, 4504, 0);
        dialog.SetDlgItemText(4505, "Net Surfer 2.0");
        dialog.CheckDlgButton(4511, win32::BST_CHECKED);
        dialog.CheckDlgButton(4515, win32::BST_UNCHECKED);
        dialog.CheckDlgButton(4517, win32::BST_CHECKED);
        dialog.CloseWindow(win32::IDOK);
    });
    Start();
    owl::SetExecuteHook({});
    // The typed name Net Surfer 2.0 comes back as Net_Surfer_2_0, with its blanks and its dot
    // turned into underscores.
    EXPECT_EQ(AppSettings().Survey01.Get(), "1001:Net_Surfer_2_0:0000010::001");
}

TEST_F(AppTest, SkippedSurveyIsRefusedAndNotAskedAgain) {
    int asked = 0;
    owl::SetExecuteHook([&](owl::TDialog& dialog) {
        ++asked;
        // Cancelling stores REFUSED, which stops the second start from asking again.
        dialog.EndDialog(win32::IDCANCEL);
    });
    Start();
    EXPECT_EQ(AppSettings().Survey01.Get(), "REFUSED");
    App.reset();
    Start();
    owl::SetExecuteHook({});
    EXPECT_EQ(asked, 1);
}

TEST_F(AppTest, TreeShowsResultsWithColoursAndStatusLines) {
    // Period, last status and method vary per job, so the image and the DISABLED prefix can be
    // told apart.
    Store({0x11, "Failed job", 4, 2, 1, {{24, 1}}});
    Store({0x12, "On demand", 1, 1, 1, {{24, 1}}});
    Store({0x13, "Daily", 4, 1, 3, {{6, 1}, {24, 1}, {6, 2}}});  // CompuServe
    AppSettings().ShowStatus.Set(true);
    AppSettings().Flush();
    Start();
    owl::TTreeNode failed = Root("Failed job"), demand = Root("On demand"), daily = Root("Daily");
    ASSERT_TRUE(failed && demand && daily);
    // Image indices follow the result: 6 (selected 7) for a job whose last run failed, 4 for the
    // period-1 job, 0 for the successful daily job.
    EXPECT_EQ(failed.GetImageIndex(), 6);
    EXPECT_EQ(failed.GetSelectedImageIndex(), 7);
    EXPECT_EQ(demand.GetImageIndex(), 4);
    EXPECT_EQ(daily.GetImageIndex(), 0);
    // First child: the job's status line.
    owl::TTreeNode status = daily.GetChild(0);
    EXPECT_EQ(status.GetImageIndex(), 2);
    // Status lines carry item data 0, which is why selecting one later gives ids of 0.
    EXPECT_EQ(status.GetItemData(), 0u);
    EXPECT_EQ(status.GetText().rfind("LastRun:[", 0), 0u);
    EXPECT_NE(status.GetText().find("No errors..."), std::string::npos);
    ASSERT_EQ(daily.GetChildCount(), 4);
    owl::TTreeNode network = daily.GetChild(1), any = daily.GetChild(2), broken = daily.GetChild(3);
    // Under method 3 the first type-6 action gets the DISABLED prefix and the type-24 action does
    // not, so what a connection method allows depends on the action type.
    EXPECT_EQ(network.GetText().rfind("DISABLED: ", 0), 0u) << network.GetText();
    EXPECT_EQ(network.GetImageIndex(), 4) << "a success shown disabled is yellow";
    EXPECT_EQ(any.GetText().find("DISABLED"), std::string::npos);
    EXPECT_EQ(any.GetImageIndex(), 0);
    EXPECT_EQ(broken.GetImageIndex(), 6) << "a failure is red, disabled or not";
    // Action nodes pack the job id above the action id: (0x13 << 16) | 0x40 is 0x130040.
    EXPECT_EQ(network.GetItemData(), (0x13u << 16) | 0x40u);
    EXPECT_EQ(network.GetChild(0).GetImageIndex(), 2) << "the action's status line";
}

TEST_F(AppTest, DefaultConnectionDecidesForMethodFive) {
    Store({0x21, "Default", 4, 1, 5, {{24, 1}}});  // method 5: the program default
    Start();
    // A fresh store's default connection is direct: the job's actions run.
    EXPECT_EQ(dynamic_cast<TFakeConnect&>(*Client->DefaultConnection).Method, 1);
    EXPECT_EQ(Root("Default").GetChild(0).GetText().find("DISABLED"), std::string::npos);
    App.reset();

    // A stored method is kept: a stored 5 gives mask 0, everything disabled.
    {
        // Type 1 is the fake connect kind. Saving it under the program key makes it the stored
        // default connection that the next start reads.
        std::unique_ptr<TJobAction> stored = CreateJobAction(1, AppKeyName, 0);
        dynamic_cast<TFakeConnect&>(*stored).Method = 5;
        stored->SaveToRegistry(AppKeyName);
    }
    Start();
    EXPECT_EQ(dynamic_cast<TFakeConnect&>(*Client->DefaultConnection).Method, 5);
    owl::TTreeNode job = Root("Default");
    EXPECT_EQ(job.GetChild(0).GetText().rfind("DISABLED: ", 0), 0u);
    EXPECT_EQ(job.GetText(), "Default") << "a job node never carries the prefix";
}

TEST_F(AppTest, SelectionFollowsStatusLinesToTheirOwner) {
    Store({0x31, "Job", 4, 1, 1, {{24, 1}}});
    AppSettings().ShowStatus.Set(true);
    AppSettings().Flush();
    Start();
    // With ShowStatus on, a job's child 0 is its status line and child 1 its first action; the
    // action's own child 0 is that action's status line.
    owl::TTreeNode action = Root("Job").GetChild(1);
    Client->GetJobTree()->SelectItem(action.GetChild(0));
    EXPECT_EQ(Client->SelectedJob, Job("Job"));
    EXPECT_EQ(Client->SelectedAction, Job("Job")->Actions[0].get());
    // Selecting a status line selects its owner's objects, yet the selected ids stay 0.
    EXPECT_EQ(Client->SelectedJobId, 0);
    EXPECT_EQ(Client->SelectedActionId, 0);

    std::vector<int> shown;
    // Records the first item of each menu shown and returns 0, so no command is chosen; the first
    // item tells which menu opened for the selected node.
    owl::SetTrackPopupHook([&](owl::TMenu& menu, int, int) {
        shown.push_back(menu.GetMenuItemID(0));
        return 0;
    });
    Client->EvRButtonUp(10, 10);  // status line: TreeMenu
    Client->GetJobTree()->SelectItem(Root("Job"));
    Client->EvRButtonUp(10, 10);  // job: JobMenu
    Client->GetJobTree()->SelectItem(action);
    Client->EvRButtonUp(10, 10);  // action: ActionMenu
    owl::SetTrackPopupHook({});
    EXPECT_EQ(shown, (std::vector<int>{resources::CM_STOPJOB, resources::CM_RUNJOB,
                                       resources::CM_STOPJOB}));
    EXPECT_EQ(Client->ActionMenu.GetMenuString(5, owl::MF_BYPOSITION), "De&lete Action\tDel");
}

TEST_F(AppTest, OnlyJobLabelsCanBeEditedAndRenamesAreSaved) {
    Store({0x41, "Old name", 4, 1, 1, {{24, 1}}});
    Start();
    owl::TTreeWindow* tree = Client->GetJobTree();
    EXPECT_FALSE(tree->EditLabel(Root("Old name").GetChild(0)));
    ASSERT_TRUE(tree->EditLabel(Root("Old name")));
    std::string typed = "New name";
    tree->EndEditLabel(&typed);
    EXPECT_EQ(Job("New name") != nullptr, true);
    TJob stored(0x41);
    stored.LoadFromRegistry();
    EXPECT_EQ(stored.GetDescription(), "New name");
}

TEST_F(AppTest, DueJobsRunInListOrderOneAtATime) {
    Store({0x51, "First", 4});
    Store({0x52, "Second", 4});
    Start();
    TJob* first = Job("First");
    TJob* second = Job("Second");
    // Neither is due yet: NextRun equal to now is not due.
    for (TJob* job : {first, second}) {
        job->SetLastRun(bcl::TTime::FromUnix(Friday10 - 3600));
        job->SetNextRun(bcl::TTime::FromUnix(Friday10));
        job->Actions.clear();
    }
    AddNamed(*first, 24, 0x40, "a");
    AddNamed(*second, 24, 0x40, "b");
    Ticks(12);
    EXPECT_TRUE(Runs().empty());
    Now = Friday10 + 1;
    // Up to 40 ticks, until both jobs have run; they come in JobList order.
    for (int i = 0; i < 40 && Runs().size() < 2; ++i)
        Ticks(1);
    ASSERT_EQ(Runs(), (std::vector<std::string>{"run a", "run b"}));
    EXPECT_EQ(JobRunning, 0);
    EXPECT_EQ(UsageCounters[2], 2) << "job runs are counted";
}

// Actions read the statistics service's CurrentInfo table through the main
// window's link, and nothing once the program is gone.
TEST_F(AppTest, CurrentInfoReachesActionsWhileTheProgramRuns) {
    // With no program there is no link, so the result is nullopt rather than an empty string;
    // while the program runs, an unknown key reads as empty.
    EXPECT_EQ(ReadCurrentInfo("AVCNT"), std::nullopt);
    Start();
    ASSERT_NE(Client->GetStatThread(), nullptr);
    Client->GetStatThread()->SetCurrentInfoValue("AVCNT", "2");
    Client->GetStatThread()->SetCurrentInfoValue("AVN1", "First");
    EXPECT_EQ(ReadCurrentInfo("AVCNT"), "2");
    EXPECT_EQ(ReadCurrentInfo("AVN1"), "First");
    EXPECT_EQ(ReadCurrentInfo("AVN2"), "");
    App.reset();
    EXPECT_EQ(ReadCurrentInfo("AVCNT"), std::nullopt);
}

TEST_F(AppTest, FirstTickOnlyStartsTheThreads) {
    Store({0x55, "Due", 4});
    Start();
    TJob* job = Job("Due");
    job->SetLastRun(bcl::TTime::FromUnix(Friday10 - 3600));
    job->SetNextRun(bcl::TTime::FromUnix(Friday10 - 60));
    job->Actions.clear();
    AddNamed(*job, 24, 0x40, "due");
    EXPECT_FALSE(Client->AreThreadsStarted());
    // The first tick starts the program's threads and runs nothing, even though the job is already
    // due.
    Ticks(1);
    EXPECT_TRUE(Client->AreThreadsStarted());
    EXPECT_TRUE(Runs().empty());
    // Later ticks run it, within eight.
    for (int i = 0; i < 8 && Runs().empty(); ++i)
        Ticks(1);
    EXPECT_EQ(Runs(), std::vector<std::string>{"run due"});
}

// The command line's run request waits for the scheduler: the job of that
// name runs on a slow tick once the threads are up; a name no job has is
// said on the log and the status line, and nothing runs.
TEST_F(AppTest, CommandLineRunRequestIsServedByTheTimer) {
    Store({0x61, "Nightly", 4, 1, 4, {{24, 1}}});
    Store({0x62, "Other", 4, 1, 4, {{24, 1}}});
    struct {
        std::string Name;
        std::vector<std::string> Runs;
    } cases[] = {{"Nightly", {"run Nightly-64"}}, {"nightly", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string ignored = "Run request ignored: no job is named \"" + c.Name + "\"";
        const std::string log = testenv::TempPath("request-" + c.Name + ".log");
        Events().clear();
        Start({TCommandLineRequest::Run, c.Name});
        // Set after Start, so the log covers the request's handling on the ticks that follow.
        AppSettings().LogFilename.Set(log);
        EXPECT_TRUE(Client->GetScheduler().Requests.IsPending());
        Ticks(1);
        EXPECT_TRUE(Client->GetScheduler().Requests.IsPending()) << "the threads start first";
        for (int i = 0; i < 8 && Client->GetScheduler().Requests.IsPending(); ++i)
            Ticks(1);
        EXPECT_FALSE(Client->GetScheduler().Requests.IsPending());
        EXPECT_EQ(Runs(), c.Runs);
        EXPECT_EQ(StatusBarText() == ignored, c.Runs.empty()) << StatusBarText();
        AppSettings().LogFilename.Set("");
        App.reset();
        std::stringstream text;
        text << std::ifstream(log).rdbuf();
        EXPECT_EQ(text.str().find(ignored) != std::string::npos, c.Runs.empty()) << text.str();
    }
}

TEST_F(AppTest, RunByNameMessageFromAnotherCopy) {
    Store({0x71, "Daily Mail", 4});
    Start();
    Job("Daily Mail")->Actions.clear();
    AddNamed(*Job("Daily Mail"), 24, 0x40, "mail");
    std::atomic<bool> done{false};
    owl::TSendResult result = owl::TSendResult::Failed;
    // The sender waits on its own thread while the main thread handles messages through
    // WaitForMessages, for up to 500 rounds of 20 ms.
    std::thread second([&] {
        result =
            owl::SendToRunningCopy(MainWindowClassName, WM_QL_RUNJOBBYNAME, 0, 0, "Daily Mail");
        done = true;
    });
    for (int i = 0; i < 500 && (!done || Runs().empty()); ++i)
        App->WaitForMessages(20);
    second.join();
    EXPECT_EQ(result, owl::TSendResult::Delivered);
    EXPECT_EQ(Runs(), std::vector<std::string>{"run mail"});
}

TEST_F(AppTest, SecondStartHandsOverItsRequestAndEnds) {
    Start();
    std::atomic<bool> done{false};
    std::unique_ptr<TQuillanApp> second;
    bool secondCopy = false;
    std::thread other([&] {
        // The hand-over as a second process makes it.
        secondCopy = owl::SendToRunningCopy(MainWindowClassName, WM_TRAYNOTIFY, TrayIdProgram,
                                            0x0202, "") == owl::TSendResult::Delivered;
        done = true;
    });
    // IsMinimum is set true first, so the tray notification the second copy sends can be seen to
    // show the window and clear it.
    AppSettings().IsMinimum.Set(true);
    for (int i = 0; i < 500 && !done; ++i)
        App->WaitForMessages(20);
    other.join();
    EXPECT_TRUE(secondCopy);
    EXPECT_FALSE(AppSettings().IsMinimum.Get()) << "a click on the tray icon shows the window";
    EXPECT_TRUE(Frame->IsWindowVisible());
}

TEST_F(AppTest, JobSlotRefusesASecondJobWhileOneRuns) {
    Store({0x81, "Outer", 4});
    Store({0x82, "Inner", 4});
    Start();
    TJob* outer = Job("Outer");
    TJob* inner = Job("Inner");
    outer->Actions.clear();
    inner->Actions.clear();
    AddNamed(*inner, 24, 0x40, "inner");
    TFakeAction* a = AddNamed(*outer, 24, 0x40, "outer");
    bool innerRan = true;
    a->During = [&] {
        EXPECT_TRUE(Client->GetScheduler().Slot.IsRunning(outer));
        // Called inside the outer run: the slot, still busy with outer, refuses inner.
        EXPECT_FALSE(Client->GetScheduler().Slot.RunJob(inner, Client));
        Client->StartJob(inner);  // refused silently
        // innerRan becomes true only if inner's action ran inside this callback.
        innerRan = !Runs().empty() && Runs().back() == "run inner";
        EXPECT_EQ(JobRunning, 1) << "the first run keeps the flag";
        EXPECT_TRUE(Frame->IsCommandEnabled(resources::CM_STOPJOB));
    };
    // The run happens on this thread, so During is called before StartJob returns, and the checks
    // after it see the run ended and the slot empty.
    Client->StartJob(outer);
    EXPECT_FALSE(innerRan);
    EXPECT_EQ(Runs(), std::vector<std::string>{"run outer"});
    EXPECT_EQ(JobRunning, 0);
    EXPECT_EQ(Client->GetScheduler().Slot.GetCurrentJob(), nullptr);
}

// A job asked for by another copy while one runs is not lost: it is kept,
// once however often it is asked for, said so in the log, and run when the
// slot frees.
TEST_F(AppTest, RunRequestWhileAJobRunsIsKeptAndRunAfterIt) {
    Store({0x83, "Busy", 4});
    Store({0x84, "Other", 4});
    Start();
    const std::string log = testenv::TempPath("kept.log");
    AppSettings().LogFilename.Set(log);
    TJob* busy = Job("Busy");
    TJob* other = Job("Other");
    busy->Actions.clear();
    other->Actions.clear();
    AddNamed(*other, 24, 0x40, "other");
    TFakeAction* a = AddNamed(*busy, 24, 0x40, "busy");
    a->During = [&] {
        // Two requests for the same job: the second finds it kept already and adds nothing, so the
        // job runs once and the line is logged once.
        for (int request = 0; request < 2; ++request) {
            std::atomic<bool> done{false};
            owl::TSendResult sent = owl::TSendResult::Failed;
            std::thread second([&] {
                sent = owl::SendToRunningCopy(MainWindowClassName, WM_QL_RUNJOBBYNAME, 0, 0, "Other");
                done = true;
            });
            // The hand-over and the run it posts are both handled here,
            // inside the running job, as a status window's loop would.
            for (int i = 0; i < 500 && !done; ++i)
                App->WaitForMessages(20);
            second.join();
            App->PumpWaitingMessages();
            EXPECT_EQ(sent, owl::TSendResult::Delivered);
        }
        EXPECT_EQ(Runs(), std::vector<std::string>{"run busy"}) << "one job at a time";
    };
    Client->StartJob(busy);
    // Other runs once the busy job has freed the slot, from messages handled after StartJob
    // returns.
    for (int i = 0; i < 100 && Runs().size() < 2; ++i)
        App->WaitForMessages(20);
    App->PumpWaitingMessages();
    EXPECT_EQ(Runs(), (std::vector<std::string>{"run busy", "run other"}));
    EXPECT_EQ(Client->GetScheduler().Slot.TakeWaitingJob(), nullptr) << "kept once, run once";
    AppSettings().LogFilename.Set("");
    std::stringstream text;
    text << std::ifstream(log).rdbuf();
    const std::string line = "Run request for \"Other\" kept: it runs when \"Busy\" has ended";
    const std::size_t first = text.str().find(line);
    EXPECT_NE(first, std::string::npos) << text.str();
    // Searching again from first + 1 finds no second copy of the line.
    EXPECT_EQ(text.str().find(line, first + 1), std::string::npos) << "logged once";
}

// Another copy's request for the job that is running now is not kept for
// later: the log and the status line say why it was not run, and the job
// runs once.
TEST_F(AppTest, RunRequestForTheRunningJobIsReportedAndNotRunAgain) {
    Store({0x85, "Busy", 4});
    Start();
    const std::string log = testenv::TempPath("running.log");
    AppSettings().LogFilename.Set(log);
    const auto logText = [&log] {
        std::stringstream text;
        text << std::ifstream(log).rdbuf();
        return text.str();
    };
    const std::string line = "Run request ignored: job \"Busy\" is running now";
    TJob* busy = Job("Busy");
    busy->Actions.clear();
    TFakeAction* a = AddNamed(*busy, 24, 0x40, "busy");
    a->During = [&] {
        std::atomic<bool> done{false};
        owl::TSendResult sent = owl::TSendResult::Failed;
        std::thread second([&] {
            sent = owl::SendToRunningCopy(MainWindowClassName, WM_QL_RUNJOBBYNAME, 0, 0, "Busy");
            done = true;
        });
        // The hand-over and the run it posts are handled here, inside the
        // running job; the bound only ends a hang.
        for (int i = 0; i < 500 && (!done || logText().find(line) == std::string::npos); ++i)
            App->WaitForMessages(20);
        second.join();
        App->PumpWaitingMessages();
        EXPECT_EQ(sent, owl::TSendResult::Delivered) << "the running copy took the request";
        // Shown on the status line while the busy job is still running.
        EXPECT_EQ(StatusBarText(), line);
    };
    Client->StartJob(busy);
    App->PumpWaitingMessages();
    EXPECT_EQ(Runs(), std::vector<std::string>{"run busy"});
    EXPECT_EQ(Client->GetScheduler().Slot.TakeWaitingJob(), nullptr) << "not kept for later";
    EXPECT_FALSE(Client->GetScheduler().Requests.IsPending());
    AppSettings().LogFilename.Set("");
    const std::string text = logText();
    const std::size_t first = text.find(line);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << "logged once";
}

TEST_F(AppTest, IdleHangUpCountdown) {
    Store({0x91, "Conn", 4});
    Start();
    TJob* job = Job("Conn");
    ActiveConnection = job->GetConnectAction();
    ActiveDisconnect = job->GetDisconnectAction();
    // An IdleSince of 0 means no countdown, so the status line shows the connection idle and
    // nothing is hung up.
    IdleSince = bcl::TTime(0);
    Ticks(8);
    EXPECT_EQ(StatusBarText(), "Idle (Still Connected)...");

    DialUpConnectedProbe = [] { return true; };
    AppSettings().ConnTimeOut.Set(300);
    // With a timeout of 300 and idle since 299 s ago, 1 s is left: 300 - 299 = 1.
    IdleSince = bcl::TTime::FromUnix(Friday10 - 299);
    Ticks(4);
    EXPECT_EQ(StatusBarText(), "Disconnecting in 1 seconds...");
    // One second later the full 300 s have passed, so the held disconnect action runs, records
    // disconnect and clears ActiveDisconnect.
    Now = Friday10 + 1;
    for (int i = 0; i < 8 && ActiveDisconnect; ++i)
        Ticks(1);
    EXPECT_EQ(ActiveDisconnect, nullptr);
    EXPECT_EQ(Events(), std::vector<std::string>{"disconnect"});

    // A link the program did not dial is let go once, never hung up.
    DialUpConnectedProbe = [] { return false; };
    Events().clear();
    ActiveConnection = job->GetConnectAction();
    ActiveDisconnect = job->GetDisconnectAction();
    IdleSince = bcl::TTime::FromUnix(Friday10 - 1000);
    Ticks(8);
    // With the probe reporting no line, the disconnect reference is dropped all the same.
    EXPECT_EQ(ActiveDisconnect, nullptr);
    EXPECT_TRUE(Runs().empty());
}

// The exchange is asked for over a connection that is up, whether or not an
// information host is set; the statistics thread is the one that drops a
// request with nowhere to go (here no job holds a connection, so it waits).
TEST_F(AppTest, StatisticsTriggerAsksWithoutAnInformationHostToo) {
    unsetenv("QUILLAN_INFO_HOST");
    ASSERT_TRUE(TStatThread::InfoHost().empty());
    Start();
    Ticks(1);  // starts the threads
    DialUpConnectedProbe = [] { return true; };
    // No job holds the connection, so the thread keeps the request rather than sending it; up to
    // 60 ticks are given for the trigger to ask.
    ConnectedByJob = 0;
    TStatThread* stats = Client->GetStatThread();
    ASSERT_NE(stats, nullptr);
    for (int i = 0; i < 60 && !stats->IsExchangeRequested(); ++i)
        Ticks(1);
    EXPECT_TRUE(stats->IsExchangeRequested());
    DialUpConnectedProbe = nullptr;
}

TEST_F(AppTest, DisconnectWaitsForARunningStatisticsExchange) {
    // An information server that holds its reply until the test lets it go.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Reads request lines until the blank line ending the headers or an empty read, then holds its
    // reply until release. CSP:9 is what the finished exchange leaves in CurrentInfo.
    nettest::ScriptedServer server([released](int fd, int) {
        for (std::string line; (line = nettest::ReadLine(fd)) != "\r\n" && !line.empty();) {
        }
        released.wait();
        nettest::SendAll(fd, "HTTP/1.0 200 OK\r\n\r\nCSP:9\n");
    });
    setenv("QUILLAN_INFO_HOST", ("127.0.0.1:" + std::to_string(server.Port())).c_str(), 1);
    AppSettings().Survey01.Set("S");
    // A 10 ms poll lets the exchange start soon; 3000 is put back at the end.
    TStatThread::PollMilliseconds = 10;
    Store({0x93, "Conn", 4});
    Start();
    Ticks(1);  // starts the threads
    TJob* job = Job("Conn");
    ActiveConnection = job->GetConnectAction();
    ActiveDisconnect = job->GetDisconnectAction();
    DialUpConnectedProbe = [] { return true; };
    ConnectedByJob = 1;
    TStatThread* stats = Client->GetStatThread();
    // Pumps messages for up to 20 s until done holds, and returns its last value.
    auto pumpUntil = [this](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < end)
            App->PumpWaitingMessages();
        return done();
    };
    stats->RequestExchange();
    // Once busy, the exchange is using the line; events are cleared so that only what follows is
    // compared.
    ASSERT_TRUE(pumpUntil([stats] { return stats->IsBusy(); }));
    Events().clear();

    EXPECT_FALSE(Frame->IsCommandEnabled(resources::CM_DISCONNECT));
    // Disconnect is grey while the exchange runs, yet its handler is run anyway by posting the
    // message, and the idle time is pushed past the timeout; neither may hang up.
    Client->PostMessage(WM_QL_DISCONNECT, 0, 0);  // runs the command's handler
    AppSettings().ConnTimeOut.Set(300);
    IdleSince = bcl::TTime::FromUnix(Friday10 - 1000);
    Ticks(8);
    EXPECT_TRUE(Events().empty()) << "the line stays up for the exchange";
    EXPECT_NE(ActiveDisconnect, nullptr);
    EXPECT_EQ(ConnectedByJob, 1);

    release.set_value();
    ASSERT_TRUE(pumpUntil([stats] { return !stats->IsBusy(); }));
    // CSP 9 shows the reply was read to its end before the line went.
    EXPECT_EQ(stats->GetCurrentInfoInt("CSP"), 9) << "the exchange finished whole";
    for (int i = 0; i < 8 && ActiveDisconnect; ++i)
        Ticks(1);
    EXPECT_EQ(Events(), std::vector<std::string>{"disconnect"}) << "the idle hang-up, once the exchange ended";
    EXPECT_EQ(ActiveDisconnect, nullptr);
    DialUpConnectedProbe = nullptr;
    ConnectedByJob = 0;
    // Program-wide values are put back for later tests.
    TStatThread::PollMilliseconds = 3000;
    unsetenv("QUILLAN_INFO_HOST");
}

TEST_F(AppTest, SettingsRoundTripPlacementAndCounters) {
    Start();
    Frame->MoveWindow(120, 130, 500, 400);
    UsageCounters[7] = 42;
    // SaveSettings copies the frame's placement into the settings; WinDX holds the right edge, not
    // the width.
    Client->SaveSettings();
    win32::RECT r = Frame->GetPlacement();
    EXPECT_EQ(r.left, 120);
    EXPECT_EQ(AppSettings().WinX.Get(), r.left);
    EXPECT_EQ(AppSettings().WinDX.Get(), r.right);
    App.reset();
    // Counters are zeroed in memory, so 42 after the restart can only come from the store.
    UsageCounters.fill(0);
    Start();
    win32::RECT again = Frame->GetPlacement();
    EXPECT_EQ(again.left, r.left);
    EXPECT_EQ(again.top, r.top);
    EXPECT_EQ(again.right - again.left, r.right - r.left);
    EXPECT_EQ(UsageCounters[7], 42);
    EXPECT_EQ(UsageCounters[0], 2) << "two starts";
}

TEST_F(AppTest, PlacementOffTheScreensFallsBackAndMinimisedKeepsIt) {
    AppSettings().WinX.Set(2500);
    AppSettings().WinY.Set(100);
    AppSettings().WinDX.Set(2900);
    AppSettings().WinDY.Set(500);
    AppSettings().Flush();
    Start();
    // A stored rectangle from x 2500 to 2900 lies on no screen, so the stored rect falls back to
    // 100,100 with a size of 651 by 413.
    win32::RECT r = Client->GetStoredRect();
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(r.right - r.left, 651);
    EXPECT_EQ(r.bottom - r.top, 413);
    AppSettings().IsMinimum.Set(true);
    AppSettings().WinX.Set(7);
    Frame->MoveWindow(300, 300, 400, 300);
    // While IsMinimum is set, SaveSettings leaves the stored placement alone, so the 7 set by hand
    // survives the move.
    Client->SaveSettings();
    EXPECT_EQ(AppSettings().WinX.Get(), 7) << "placement kept while minimised";
}

TEST_F(AppTest, StoppingWhileAJobRunsClosesAfterTheRun) {
    Store({0xA1, "Long", 4});
    Start();
    TJob* job = Job("Long");
    job->Actions.clear();
    TFakeAction* a = AddNamed(*job, 24, 0x40, "long");
    a->During = [&] {
        Frame->CmExit();  // as SIGTERM or Exit would during a run
        EXPECT_TRUE(Frame->IsWindow()) << "never while the run is on the stack";
        EXPECT_TRUE(Frame->IsClosePending());
    };
    Client->StartJob(job);
    // The action is cancelled after its run, and the window closes later, from the message queue.
    EXPECT_EQ(Runs(), (std::vector<std::string>{"run long", "cancel long"}));
    for (int i = 0; i < 50 && Frame->IsWindow(); ++i)
        App->PumpWaitingMessages();
    EXPECT_FALSE(Frame->IsWindow());
    EXPECT_FALSE(owl::TTrayService::Get().IsPresent(TrayIdProgram));
}

TEST_F(AppTest, CloseBoxHidesFirstAndClosesWhenMinimised) {
    Start();
    // The first close box hides the window and marks it minimised; the second, while minimised,
    // closes the window.
    Frame->EvSysCommand(win32::SC_CLOSE);
    EXPECT_TRUE(Frame->IsWindow());
    EXPECT_FALSE(Frame->IsWindowVisible());
    EXPECT_TRUE(AppSettings().IsMinimum.Get());
    Frame->EvSysCommand(win32::SC_CLOSE);
    EXPECT_FALSE(Frame->IsWindow());
}

// What Close Quillan Program posts: the program ends, not hides.
TEST_F(AppTest, CloseRequestPostedToTheWindowEndsTheProgram) {
    // Not minimised: the close box would only hide the window.
    AppSettings().IsMinimum.Set(false);
    Start();
    // A WM_CLOSE posted to the window ends the program even when it is not minimised, unlike the
    // close box above.
    win32::PostMessage(Frame->GetHandle(), win32::WM_CLOSE, 0, 0);
    App->PumpWaitingMessages();
    EXPECT_FALSE(Frame->IsWindow());
}

TEST_F(AppTest, SchedulerCommandSwitchesGlyphAndCheckMark) {
    Start();
    // The scheduler starts on, so the first switch turns it off: the button shows the CM_STOPJOB
    // bitmap and the menu item loses its check.
    ASSERT_TRUE(Frame->RouteCommand(resources::CM_ENABLESCHEDULER));
    EXPECT_FALSE(SchedulerEnabled);
    auto* button =
        dynamic_cast<TNewButtonGadget*>(ToolBar->GadgetWithId(resources::CM_ENABLESCHEDULER));
    EXPECT_EQ(button->GetShownBitmap(), resources::CM_STOPJOB);
    EXPECT_FALSE(Frame->GetMenu()->GetMenuState(resources::CM_ENABLESCHEDULER, owl::MF_BYCOMMAND) &
                 owl::MF_CHECKED);
    ASSERT_TRUE(Frame->RouteCommand(resources::CM_ENABLESCHEDULER));
    EXPECT_TRUE(SchedulerEnabled);
    EXPECT_EQ(button->GetShownBitmap(), resources::CM_ENABLESCHEDULER);
    EXPECT_EQ(UsageCounters[1], 2) << "each switch is counted";
    EXPECT_EQ(UsageCounters[2], 0) << "no job ran";
}

TEST_F(AppTest, HotListStartsItsJobAndIsGreyWhileOneRuns) {
    Store({0x71, "Cold", 1, 1, 4, {{24, 1}}});
    Store({0x72, "Hot", 1, 1, 4, {{24, 1}}});
    Start();
    // Set after Start, then the menu is rebuilt: the table holds job ids in menu order, and item
    // CM_HOTLIST_BASE + 1 is entry 0.
    Job("Hot")->HotList.Set(true);
    Frame->BuildHotListMenu();
    const int item = resources::CM_HOTLIST_BASE + 1;
    EXPECT_EQ(HotListTable, (std::vector<std::uint16_t>{0x72}));
    EXPECT_EQ(Frame->HotListMenu.GetMenuString(item, owl::MF_BYCOMMAND), "Hot");
    EXPECT_TRUE(Frame->IsCommandEnabled(item));
    // JobRunning is set directly, because the enabled check reads it.
    JobRunning = 1;
    EXPECT_FALSE(Frame->IsCommandEnabled(item)) << "grey while a job runs";
    JobRunning = 0;

    ASSERT_TRUE(Frame->RouteCommand(item));
    EXPECT_EQ(Runs(), (std::vector<std::string>{"run Hot-64"}));
    Events().clear();
    // Routed as handled, but it maps to no table entry.
    ASSERT_TRUE(Frame->RouteCommand(item + 1)) << "an item past the list does nothing";
    EXPECT_TRUE(Runs().empty());
}

TEST_F(AppTest, HideWhenIconFlipsTheSettingTheMarkAndMinimising) {
    Start();
    auto checked = [this] {
        return (Frame->GetMenu()->GetMenuState(resources::CM_HIDEWHENICON, owl::MF_BYCOMMAND) &
                owl::MF_CHECKED) != 0;
    };
    EXPECT_TRUE(Frame->IsCommandEnabled(resources::CM_HIDEWHENICON));
    // Each pass flips HideIcon, starting from off.
    for (bool hide : {true, false}) {
        SCOPED_TRACE(hide);
        ASSERT_TRUE(Frame->RouteCommand(resources::CM_HIDEWHENICON));
        EXPECT_EQ(AppSettings().HideIcon.Get(), hide);
        EXPECT_EQ(checked(), hide);
        Frame->ShowWindow(win32::SW_SHOWNORMAL);
        // SC_MINIMIZE through EvSysCommand hides the window only when HideIcon is set.
        Frame->EvSysCommand(win32::SC_MINIMIZE);
        EXPECT_EQ(Frame->IsWindowVisible(), !hide) << "minimising hides only when set";
    }
}

TEST_F(AppTest, WindowNeverHidesOutOfReachAndComesBackFromAnyState) {
    Start();
    enum Shown { Normal, Minimised, Hidden };
    auto state = [this] {
        if (!Frame->IsWindowVisible())
            return Hidden;
        return Frame->IsIconic() ? Minimised : Normal;
    };
    // Minimising hides only with a tray and hide-when-icon; closing hides whenever a tray icon can
    // be shown. With no tray host, or with the icon switched off, the window stays minimised, so
    // it can always be reached.
    const struct {
        const char* name;
        bool tray, noTrayIcon, hideIcon;
        Shown afterMinimise, afterClose;
    } cases[] = {
        {"tray", true, false, false, Minimised, Hidden},
        {"tray, hide when icon", true, false, true, Hidden, Hidden},
        {"no tray host", false, false, false, Minimised, Minimised},
        {"no tray host, hide when icon", false, false, true, Minimised, Minimised},
        {"tray icon switched off", true, true, true, Minimised, Minimised},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        owl::TTrayService::Get().SetAvailableForTest(c.tray);
        AppSettings().NoTrayIcon.Set(c.noTrayIcon);
        AppSettings().HideIcon.Set(c.hideIcon);
        for (int command : {win32::SC_MINIMIZE, win32::SC_CLOSE}) {
            SCOPED_TRACE(command);
            AppSettings().IsMinimum.Set(false);
            Frame->ShowWindow(win32::SW_SHOWNORMAL);
            ASSERT_EQ(state(), Normal);
            if (command == win32::SC_MINIMIZE)
                Frame->ShowWindow(win32::SW_MINIMIZE);  // as the title bar's button does
            else
                Frame->EvSysCommand(command);
            EXPECT_EQ(state(), command == win32::SC_MINIMIZE ? c.afterMinimise : c.afterClose);
            EXPECT_TRUE(AppSettings().IsMinimum.Get());
            EXPECT_TRUE(Frame->IsWindow()) << "the program keeps running";
            // A tray click, and a second start (which clicks the same way),
            // bring it back as it was before.
            Frame->EvTrayNotify(TrayIdProgram, 0x0202);
            EXPECT_EQ(state(), Normal);
            EXPECT_FALSE(AppSettings().IsMinimum.Get());
        }
    }
    // NoTrayIcon is put back, so later tests start with the icon on.
    AppSettings().NoTrayIcon.Set(false);
}

TEST_F(AppTest, StartsMinimisedNotHiddenWithoutATray) {
    for (bool tray : {true, false}) {
        SCOPED_TRACE(tray);
        AppSettings().IsMinimum.Set(true);
        AppSettings().HideIcon.Set(true);
        AppSettings().NoSplash.Set(true);
        AppSettings().Flush();
        owl::TTrayService::Get().SetAvailableForTest(tray);
        Start();
        // With a tray the start hides the window; without one it starts minimised and inactive, so
        // the window stays reachable.
        EXPECT_EQ(App->nCmdShow, tray ? win32::SW_HIDE : win32::SW_SHOWMINNOACTIVE);
        App.reset();
    }
}

TEST_F(AppTest, DisconnectAndAbortDisconnectionFollowTheConnection) {
    Store({0x73, "Conn", 4});
    Start();
    TJob* job = Job("Conn");
    // Each case gives: a job running, a disconnect action held, the line up, IdleSince, and
    // whether Disconnect and Abort Disconnection are enabled. Both need no running job, a held
    // action and a line that is up; Abort also needs a countdown, an IdleSince other than 0.
    struct {
        bool Running, Held, Up;
        long Idle;
        bool Disconnect, Abort;
    } cases[] = {
        {false, true, true, 100, true, true},    {true, true, true, 100, false, false},
        {false, false, true, 100, false, false}, {false, true, false, 100, false, false},
        {false, true, true, 0, true, false},
    };
    for (const auto& c : cases) {
        JobRunning = c.Running;
        ActiveDisconnect = c.Held ? job->GetDisconnectAction() : nullptr;
        DialUpConnectedProbe = [up = c.Up] { return up; };
        IdleSince = bcl::TTime(c.Idle);
        EXPECT_EQ(Frame->IsCommandEnabled(resources::CM_DISCONNECT), c.Disconnect);
        EXPECT_EQ(Frame->IsCommandEnabled(resources::CM_ABORTDISCONNECT), c.Abort);
    }
    JobRunning = 0;

    // Abort stops the countdown; the line stays up.
    ActiveConnection = job->GetConnectAction();
    ActiveDisconnect = job->GetDisconnectAction();
    IdleSince = bcl::TTime::FromUnix(Friday10 - 10);
    // Abort zeroes IdleSince, ending the countdown, and is grey afterwards.
    ASSERT_TRUE(Frame->RouteCommand(resources::CM_ABORTDISCONNECT));
    EXPECT_EQ(IdleSince, bcl::TTime(0));
    Ticks(8);
    EXPECT_EQ(StatusBarText(), "Idle (Still Connected)...");
    EXPECT_FALSE(Frame->IsCommandEnabled(resources::CM_ABORTDISCONNECT));

    // Disconnect hangs up and drops the references.
    Events().clear();
    ASSERT_TRUE(Frame->RouteCommand(resources::CM_DISCONNECT));
    EXPECT_EQ(Events(), std::vector<std::string>{"disconnect"});
    EXPECT_EQ(ActiveDisconnect, nullptr);
    EXPECT_EQ(ActiveConnection, nullptr);
    EXPECT_EQ(JobRunning, 0);
    EXPECT_EQ(StatusBarText(), "Idle...");
    DialUpConnectedProbe = nullptr;
}

TEST_F(AppTest, ShowLastStatusSwitchesTheTreesStatusLines) {
    Store({0x74, "Job", 4, 1, 4, {{24, 1}}});
    AppSettings().ShowStatus.Set(false);
    Start();
    auto checked = [this] {
        return (Frame->GetMenu()->GetMenuState(resources::CM_SHOWLASTSTATUS, owl::MF_BYCOMMAND) &
                owl::MF_CHECKED) != 0;
    };
    // The child count with status lines off, to compare against below.
    const int plain = Root("Job").GetChildCount();
    ASSERT_TRUE(Frame->RouteCommand(resources::CM_SHOWLASTSTATUS));
    EXPECT_TRUE(AppSettings().ShowStatus.Get());
    EXPECT_TRUE(checked());
    EXPECT_GT(Root("Job").GetChildCount(), plain) << "the job's status lines";
    ASSERT_TRUE(Frame->RouteCommand(resources::CM_SHOWLASTSTATUS));
    EXPECT_FALSE(AppSettings().ShowStatus.Get());
    EXPECT_FALSE(checked());
    EXPECT_EQ(Root("Job").GetChildCount(), plain);
}

TEST_F(AppTest, JobNodesComeUpOpenAndStayAsTheUserLeftThem) {
    Store({0x79, "Open", 4, 1, 4, {{24, 1}}});
    Store({0x7A, "Shut", 4, 1, 4, {{24, 1}}});
    AppSettings().ShowStatus.Set(true);
    Start();
    EXPECT_TRUE(Root("Open").IsExpanded()) << "the status line shows at once";
    EXPECT_TRUE(Root("Shut").IsExpanded());
    // Collapsed by hand. The two rebuilds from switching the status lines keep it closed and keep
    // the other job open.
    Root("Shut").Expand(false);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(Frame->RouteCommand(resources::CM_SHOWLASTSTATUS));
        EXPECT_TRUE(Root("Open").IsExpanded());
        EXPECT_FALSE(Root("Shut").IsExpanded()) << "closed by the user";
    }
}

TEST_F(AppTest, ClearLastAndAllStatusResetAndStore) {
    Store({0x75, "First", 4, 2, 4, {{24, 2}, {24, 2}}});
    Store({0x76, "Second", 4, 2, 4, {{24, 2}}});
    AppSettings().ShowStatus.Set(false);
    Start();
    // Loads a fresh copy from the registry on each call, showing what each command saved.
    auto stored = [](short id) {
        auto job = std::make_unique<TJob>(id);
        job->LoadFromRegistry();
        return job;
    };
    EXPECT_FALSE(Frame->IsCommandEnabled(resources::CM_CLEARLASTSTATUS)) << "nothing selected";

    // An action node: that action alone.
    TJob* first = Job("First");
    // With status lines off, a job's child 0 is its first action.
    Client->GetJobTree()->SelectItem(Root("First").GetChild(0));
    ASSERT_EQ(Client->SelectedAction, first->Actions[0].get());
    EXPECT_TRUE(Frame->IsCommandEnabled(resources::CM_CLEARLASTSTATUS));
    ASSERT_TRUE(Frame->RouteCommand(resources::CM_CLEARLASTSTATUS));
    EXPECT_EQ(first->Actions[0]->GetStatusText(), "No Errors...");
    EXPECT_EQ(stored(0x75)->Actions[0]->GetLastRunStatus(), 1);
    EXPECT_EQ(stored(0x75)->Actions[1]->GetLastRunStatus(), 2);
    // Clearing one action leaves the job's own stored result untouched.
    EXPECT_EQ(stored(0x75)->LastRunStatus.Get(), 2);

    // A job node: the job and its actions.
    Client->GetJobTree()->SelectItem(Root("First"));
    ASSERT_TRUE(Frame->RouteCommand(resources::CM_CLEARLASTSTATUS));
    EXPECT_EQ(stored(0x75)->LastRunStatus.Get(), 1);
    EXPECT_EQ(stored(0x75)->GetStatus(), "No Errors...");
    EXPECT_EQ(stored(0x75)->Actions[1]->GetLastRunStatus(), 1);
    EXPECT_EQ(stored(0x76)->LastRunStatus.Get(), 2) << "another job keeps its result";
    EXPECT_EQ(Root("First").GetChild(1).GetImageIndex(), Root("First").GetChild(0).GetImageIndex())
        << "shown at once";

    // Clear All: every job.
    ASSERT_TRUE(Frame->RouteCommand(resources::CM_CLEARALLSTATUS));
    EXPECT_EQ(stored(0x76)->LastRunStatus.Get(), 1);
    EXPECT_EQ(stored(0x76)->Actions[0]->GetLastRunStatus(), 1);
    EXPECT_EQ(stored(0x76)->Actions[0]->GetStatusText(), "No Errors...");
}

TEST_F(AppTest, ClearLastStatusOnAChildOrAGroupReachesTheStore) {
    Store({0x78, "Grouped", 4, 2, 4, {{15, 2}}});
    AppSettings().ShowStatus.Set(false);
    Start();
    TJob* job = Job("Grouped");
    TJobAction* group = job->Actions[0].get();
    for (short id : {1, 2}) {
        // Children are stored beneath the group's key path, which is built from the job's.
        group->AddChild(CreateJobAction(19, group->KeyPath(job->KeyPath()), id));
        group->Children.back()->SetLastRunStatus(2);
    }
    // SaveAction stores the group with its children, and the refresh puts them in the tree so that
    // their nodes can be selected.
    job->SaveAction(group);
    Client->RefreshJobTree();
    auto stored = [] {
        auto copy = std::make_unique<TJob>(0x78);
        copy->LoadFromRegistry();
        return copy;
    };
    // job, group, first child, second child
    auto results = [&stored] {
        auto copy = stored();
        TJobAction& g = *copy->Actions.at(0);
        return std::vector<short>{copy->LastRunStatus.Get(), g.GetLastRunStatus(),
                                  g.Children.at(0)->GetLastRunStatus(),
                                  g.Children.at(1)->GetLastRunStatus()};
    };
    // Every stored result starts at 2.
    ASSERT_EQ(results(), (std::vector<short>{2, 2, 2, 2}));

    // A child: that child alone.
    Client->GetJobTree()->SelectItem(Nodes().ActionNode(*group->Children[1]));
    ASSERT_EQ(Client->SelectedChild, group->Children[1].get());
    EXPECT_TRUE(Frame->IsCommandEnabled(resources::CM_CLEARLASTSTATUS));
    ASSERT_TRUE(Frame->RouteCommand(resources::CM_CLEARLASTSTATUS));
    EXPECT_EQ(group->Children[1]->GetStatusText(), "No Errors...");
    EXPECT_EQ(results(), (std::vector<short>{2, 2, 2, 1}));
    EXPECT_EQ(group->Children[0]->GetLastRunStatus(), 2) << "its sibling keeps its result";

    // The group: it and its children, not the job.
    Client->GetJobTree()->SelectItem(Nodes().ActionNode(*group));
    ASSERT_TRUE(Frame->RouteCommand(resources::CM_CLEARLASTSTATUS));
    // The group and both children are cleared; the job keeps 2.
    EXPECT_EQ(results(), (std::vector<short>{2, 1, 1, 1}));
    EXPECT_EQ(group->Children[0]->GetStatusText(), "No Errors...");

    // Clear All Status reaches the children of a group too.
    for (auto& child : group->Children) {
        child->SetLastRunStatus(2);
        std::lock_guard guard(child->Lock);
        child->Status = "Failed";
    }
    // The group fails too, and SaveAction stores it with its failed children, each child's status
    // text having been set under its own lock.
    group->SetLastRunStatus(2);
    job->SaveAction(group);
    ASSERT_EQ(results(), (std::vector<short>{2, 2, 2, 2}));
    ASSERT_TRUE(Frame->RouteCommand(resources::CM_CLEARALLSTATUS));
    EXPECT_EQ(results(), (std::vector<short>{1, 1, 1, 1}));
    for (auto& child : group->Children)
        EXPECT_EQ(child->GetStatusText(), "No Errors...");
}

TEST_F(AppTest, GreyAndEnabledCommandsAtTheFirstStart) {
    Start();
    // No version information received yet, and no help file.
    for (int id : {resources::CM_VERSIONMENU, resources::CM_MESSAGEMENU, resources::CM_HELPCONTENTS,
                   resources::CM_HELPUSING, resources::CM_HELPFAQ})
        EXPECT_FALSE(Frame->IsCommandEnabled(id)) << id;
    for (int id : {resources::CM_HELPABOUT, resources::CM_CLEARALLSTATUS, resources::CM_SHOWLASTSTATUS,
                   resources::CM_HIDEWHENICON, resources::CM_ENABLESCHEDULER,
                   resources::CM_DROPBOXENABLE, resources::CM_DROPBOXPROPERTIES})
        EXPECT_TRUE(Frame->IsCommandEnabled(id)) << id;
}

TEST_F(AppTest, ContextHelpModeAsksHelpForTheNextCommand) {
    Store({0x77, "Job", 4, 2, 4, {{24, 2}}});
    Start();
    win32::WinHelpRecorder help;
    // In context help mode, the next command asks help for its own id instead of running, and the
    // mode ends.
    Frame->EnterContextHelpMode();
    EXPECT_TRUE(Frame->InContextHelpMode());
    ASSERT_TRUE(Frame->RouteCommand(resources::CM_CLEARALLSTATUS));
    EXPECT_FALSE(Frame->InContextHelpMode());
    ASSERT_EQ(help.Calls().size(), 1u);
    EXPECT_EQ(help.Calls()[0].command, win32::HELP_CONTEXT);
    EXPECT_EQ(help.Calls()[0].data, std::uintptr_t(resources::CM_CLEARALLSTATUS));
    EXPECT_EQ(help.Calls()[0].helpFile, HelpFilePath);
    EXPECT_EQ(Job("Job")->LastRunStatus.Get(), 2) << "the command itself did not run";

    // Esc leaves the mode: the next command runs.
    Frame->EnterContextHelpMode();
    Frame->LeaveContextHelpMode();
    ASSERT_TRUE(Frame->RouteCommand(resources::CM_CLEARALLSTATUS));
    EXPECT_EQ(Job("Job")->LastRunStatus.Get(), 1);
    EXPECT_EQ(help.Calls().size(), 1u);

    // Help was used: closing the program closes the help window too.
    App.reset();
    ASSERT_EQ(help.Calls().size(), 2u);
    EXPECT_EQ(help.Calls()[1].command, win32::HELP_QUIT);
}

TEST_F(AppTest, ToolBarButtonsShowTheirCommandsHints) {
    Start();
    for (int id : {resources::CM_RUNJOB, resources::CM_CLEARALLSTATUS, resources::CM_EXIT}) {
        SCOPED_TRACE(id);
        owl::TGadget* gadget = ToolBar->GadgetWithId(id);
        ASSERT_NE(gadget, nullptr);
        QWidget* button = gadget->GetQWidget();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolTip().toStdString(), resources::CommandHint(id));
        QEvent enter(QEvent::Enter);
        // Sending Enter straight to the button gives the hover without a pointer.
        QCoreApplication::sendEvent(button, &enter);
        EXPECT_EQ(StatusBar->GetShownText(), resources::CommandHint(id));
        // The line's own text goes on under the hint and is back when the
        // pointer leaves.
        EXPECT_EQ(StatusBarText(), "Idle...");
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(button, &leave);
        EXPECT_EQ(StatusBar->GetShownText(), "Idle...");
    }
}

TEST_F(AppTest, AMenuItemsHintLastsWhileItsMenuIsOpen) {
    Start();
    QMainWindow* main = Frame->GetMainWindowWidget();
    ASSERT_NE(main, nullptr);
    QMenu* edit = nullptr;
    QAction* addJob = nullptr;
    // Finds the top-level menu that holds the item whose data is CM_ADDJOB; the loop does not stop
    // early, so the last match wins.
    for (QAction* top : main->menuBar()->actions())
        for (QAction* item : top->menu() ? top->menu()->actions() : QList<QAction*>())
            if (item->data().toInt() == resources::CM_ADDJOB) {
                edit = top->menu();
                addJob = item;
            }
    ASSERT_NE(addJob, nullptr);
    // The signals are emitted directly, as the menu would emit them when hovered and when closed.
    emit edit->hovered(addJob);
    EXPECT_EQ(StatusBar->GetShownText(), "Adds a new job");
    StatusBar->SetText("Running Job...");
    EXPECT_EQ(StatusBar->GetShownText(), "Adds a new job") << "the hint stays on top";
    emit edit->aboutToHide();
    EXPECT_EQ(StatusBar->GetShownText(), "Running Job...");
}

TEST_F(AppTest, TrayTipsAndPasswordGuard) {
    Start();
    owl::TTrayService& tray = owl::TTrayService::Get();
    Frame->SetTrayIcon(TrayModify, TrayIconProgram, std::string(70, 'x'));
    // A 70-character tip is cut to 63.
    EXPECT_EQ(tray.GetTip(TrayIdProgram), std::string(63, 'x'));
    Frame->SetTrayIcon(TrayModify, TrayIconProgram, std::string());
    EXPECT_EQ(tray.GetTip(TrayIdProgram), "Quillan for Win95");
    // An empty tip and no tip both fall back to the program title.
    Frame->SetTrayIcon(TrayModify, TrayIconProgram, std::nullopt);
    EXPECT_EQ(tray.GetTip(TrayIdProgram), "Quillan for Win95");

    AppSettings().Password.Set("Secret");
    AppSettings().IsMinimum.Set(true);
    Frame->ShowWindow(win32::SW_HIDE);
    std::string typed = "secret";
    // The hook types the password into control 1201 and presses OK. The comparison is
    // case-sensitive, and a wrong password leaves the window hidden with no box.
    owl::SetExecuteHook([&](owl::TDialog& dialog) {
        dialog.SetDlgItemText(1201, typed);
        dialog.CloseWindow(win32::IDOK);
    });
    Frame->EvTrayNotify(TrayIdProgram, 0x0202);
    EXPECT_TRUE(AppSettings().IsMinimum.Get()) << "wrong case: refused without a message";
    typed = "Secret";
    Frame->EvTrayNotify(TrayIdProgram, 0x0202);
    owl::SetExecuteHook({});
    EXPECT_FALSE(AppSettings().IsMinimum.Get());
    EXPECT_TRUE(Frame->IsWindowVisible());
    EXPECT_EQ(Boxes.Count(), 0u);
}

TEST_F(AppTest, TrayMenusShowPlaceholdersWhenEmpty) {
    Start();
    // Built three times; the counts below show that each build replaces the placeholder rather
    // than adding one.
    for (int i = 0; i < 3; ++i) {
        Frame->BuildHotListMenu();
        EXPECT_EQ(Frame->BuildMailMenus(), 0);
    }
    // Each placeholder is the greyed string-table entry of its own command.
    for (owl::TPopupMenu* menu :
         {&Frame->HotListMenu, &Frame->EmailProgramsMenu, &Frame->MailIconMenu}) {
        EXPECT_EQ(menu->GetMenuString(resources::CM_EMPTYITEM, owl::MF_BYCOMMAND), "(empty)");
        EXPECT_EQ(menu->GetMenuState(resources::CM_EMPTYITEM, owl::MF_BYCOMMAND) & owl::MF_GRAYED,
                  owl::MF_GRAYED);
        EXPECT_EQ(menu->GetMenuString(resources::CM_HOTLIST_BASE, owl::MF_BYCOMMAND), "");
        EXPECT_EQ(menu->GetMenuString(resources::CM_MAILITEM_BASE, owl::MF_BYCOMMAND), "");
    }
    EXPECT_EQ(Frame->HotListMenu.GetMenuItemCount(), 1);
    EXPECT_EQ(Frame->EmailProgramsMenu.GetMenuItemCount(), 1);
    // When empty, the mail icon menu has one item more than the other two.
    EXPECT_EQ(Frame->MailIconMenu.GetMenuItemCount(), 2);
}

// WCAG contrast ratio of two colours.
double Contrast(QColor a, QColor b) {
    auto luminance = [](QColor c) {
        auto channel = [](double v) {
            // Each 0-255 channel is linearised: small values by a straight division, the rest by
            // the power curve.
            v /= 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) +
               0.0722 * channel(c.blue());
    };
    double la = luminance(a), lb = luminance(b);
    // White against black: (1.0 + 0.05) / (0.0 + 0.05) = 21, the largest ratio possible.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(AppTest, SplashPercentageReadsOverTheBar) {
    owl::TPicture picture{400, 220, std::vector<std::uint32_t>(400 * 220, 0xFF000000u)};
    owl::TSplashWindow splash(picture, 400, 257, 14, 5000);
    splash.Create();
    // The gauge is the child that is not a label; if there are several, the last one found is
    // kept.
    QWidget* gauge = nullptr;
    for (QWidget* child : splash.GetWidget()->findChildren<QWidget*>())
        if (!child->inherits("QLabel"))
            gauge = child;
    ASSERT_NE(gauge, nullptr);
    for (int value : {0, 50, 100}) {
        SCOPED_TRACE(value);
        splash.SetGaugeValue(value);
        QImage image = gauge->grab().toImage();
        // Around the middle, where the percentage stands: the text is the
        // brightest colour, what lies behind it the most frequent one.
        QRect middle(image.width() / 2 - 20, 0, 40, image.height());
        std::map<QRgb, int> counts;
        QColor brightest(Qt::black);
        for (int y = middle.top(); y <= middle.bottom(); ++y)
            for (int x = middle.left(); x <= middle.right(); ++x) {
                QColor c = image.pixelColor(x, y);
                ++counts[c.rgb()];
                if (c.lightness() > brightest.lightness())
                    brightest = c;
            }
        auto behind = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                          return a.second < b.second;
                      })->first;
        EXPECT_GT(brightest.lightness(), 100) << "the percentage is drawn";
        // The text at 0, 50 and 100 percent must reach a ratio of at least 4.5 against what lies
        // behind it.
        EXPECT_GE(Contrast(brightest, QColor(behind)), 4.5)
            << "text " << brightest.name().toStdString() << " on "
            << QColor(behind).name().toStdString();
    }
}

TEST_F(AppTest, SplashClosesOnlyPastNinetyFour) {
    owl::TPicture picture{40, 30, std::vector<std::uint32_t>(40 * 30, 0xFF000000u)};
    owl::TSplashWindow splash(picture, 40, 67, 14, 5000);
    splash.Create();
    // At 94, neither a timer tick nor a click closes the splash.
    splash.SetGaugeValue(94);
    splash.EvTimer(1);
    splash.EvLButtonDown();
    EXPECT_TRUE(splash.IsWindow());
    // Past 94 the gauge arms the timer, and its next tick closes the window.
    splash.SetGaugeValue(96);
    EXPECT_TRUE(splash.IsTimerArmed());
    splash.EvTimer(1);
    EXPECT_FALSE(splash.IsWindow());

    // Built with zeros for its last two arguments: the status text is dropped and no timer is
    // armed, and a click alone does not close it.
    owl::TSplashWindow plain(picture, 40, 30, 0, 0);
    plain.Create();
    plain.SetStatusText("ignored");
    EXPECT_EQ(plain.GetStatusText(), "");
    EXPECT_FALSE(plain.IsTimerArmed());
    plain.EvLButtonDown();
    EXPECT_TRUE(plain.IsWindow()) << "a click closes only with mouse capture";
    plain.EvTimer(1);
    EXPECT_FALSE(plain.IsWindow());
}

TEST_F(AppTest, PasswordDialogHandsBackOnlyConfirmedText) {
    Start();
    std::string text;
    owl::SetExecuteHook([](owl::TDialog& dialog) {
        dialog.SetDlgItemText(1201, "");
        dialog.CloseWindow(win32::IDOK);
    });
    // OK with an empty field returns IDOK and hands back an empty text.
    EXPECT_EQ(RunPasswordDialog(Frame, text), win32::IDOK);
    EXPECT_EQ(text, "");
    owl::SetExecuteHook([](owl::TDialog& dialog) {
        dialog.SetDlgItemText(1201, "typed");
        dialog.EndDialog(win32::IDCANCEL);
    });
    // Cancel hands back nothing, whatever was typed.
    EXPECT_EQ(RunPasswordDialog(Frame, text), win32::IDCANCEL);
    EXPECT_EQ(text, "");
    owl::SetExecuteHook({});
}

// The password and survey dialogs: Help opens the contents, F1 over a
// control the pop-up of its id.
TEST_F(AppTest, PasswordAndSurveyDialogsHaveTheirPlainHelp) {
    Start();
    struct {
        int Resource;
        int Control;
    } cases[] = {{resources::IDD_PASSWORD, 1201}, {resources::IDD_SURVEY, 4505}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Resource);
        win32::WinHelpRecorder help;
        owl::SetExecuteHook([&](owl::TDialog& dialog) {
            // Help sends HELP_INDEX; F1 over the control sends HELP_CONTEXTPOPUP with the
            // control's id, both to HelpFilePath.
            dialog.SendMessage(win32::WM_COMMAND, win32::IDHELP, 0);
            testsupport::PressF1(dialog, c.Control);
            dialog.EndDialog(win32::IDCANCEL);
        });
        std::string text;
        if (c.Resource == resources::IDD_PASSWORD)
            RunPasswordDialog(Frame, text);
        else
            RunSurveyDialog(Frame, text);
        owl::SetExecuteHook({});
        auto calls = help.Calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].command, win32::HELP_INDEX);
        EXPECT_EQ(calls[1].command, win32::HELP_CONTEXTPOPUP);
        EXPECT_EQ(calls[1].data, std::uintptr_t(c.Control));
        EXPECT_EQ(calls[1].helpFile, HelpFilePath);
    }
}

}  // namespace

namespace {

// Writes the picture of the main window shown in the README:
//   QUILLAN_SCREENSHOT=docs/screenshot.png app_main_client_test
//       --gtest_also_run_disabled_tests --gtest_filter=*Screenshot
TEST_F(AppTest, DISABLED_Screenshot) {
    // Runs only with the variable set; the picture is saved to the path it names.
    const char* path = std::getenv("QUILLAN_SCREENSHOT");
    ASSERT_NE(path, nullptr);
    Store({0x101, "Morning Mail", 4, 1, 1, {{6, 1}, {5, 1}, {7, 1}, {24, 1}}});
    Store({0x102, "Nightly Time Sync", 4, 1, 3, {{6, 1}, {24, 1}}});
    Store({0x103, "Weekly Report", 5, 2, 1, {{24, 1}, {25, 2}}});
    Store({0x104, "Coffee Reminder", 1, 1, 4, {{25, 1}}});
    AppSettings().ShowStatus.Set(true);
    AppSettings().Flush();
    Start();
    Job("Weekly Report")->Status.Set("Action Failed!");
    // Names go to the actions of the four jobs in order. n advances on every action, so the list
    // keeps its place even where an action is not a TFakeAction and keeps its own name.
    const char* names[] = {"time.example.org", "",          "thunderbird", "Mail checked",
                           "time.example.org", "Clock set", "Report sent", "Disk full?",
                           "Time for coffee"};
    int n = 0;
    for (const char* job :
         {"Morning Mail", "Nightly Time Sync", "Weekly Report", "Coffee Reminder"})
        for (auto& action : Job(job)->Actions) {
            if (auto* fake = dynamic_cast<TFakeAction*>(action.get()))
                fake->Name = names[n];
            ++n;
        }
    Client->RefreshJobTree();
    owl::TTreeWindow* tree = Client->GetJobTree();
    for (int i = 0; i < tree->GetRootCount(); ++i)
        tree->GetRoot(i).Expand(true);
    tree->SelectItem(Root("Morning Mail"));
    Frame->SetPlacement(win32::RECT{0, 0, 760, 520});
    StatusBar->SetText("Idle...");
    ProgressGauge->SetValue(40);
    // Pending messages are handled before the window is grabbed.
    for (int i = 0; i < 5; ++i)
        App->PumpWaitingMessages();
    QPixmap picture = Frame->GetWidget()->grab();
    ASSERT_TRUE(picture.save(path));
}

}  // namespace

namespace {

void PutEntry(win32::HKEY key, unsigned n, const char* file, int retries, int status) {
    auto name = [n](const char* suffix) {
        char text[64];
        // Value names are the entry number as 8 hex digits followed by the field, e.g. 65 gives
        // 00000041-Protocol.
        std::snprintf(text, sizeof text, "%08X-%s", n, suffix);
        return std::string(text);
    };
    owl::TRegKey k(key, false, "queue");
    k.SetValue(name("Protocol"), "ftp");
    k.SetValue(name("HostName"), "ftp.example.org");
    k.SetValue(name("FileName"), file);
    k.SetValue(name("Local"), "/tmp/x");
    k.SetValue(name("Retries"), win32::DWORD(retries));
    k.SetValue(name("Status"), win32::DWORD(status));
}

TEST_F(AppTest, DropBoxEntriesKeepTheirNumbersApartFromTheAction) {
    RegisterActionKind(12, &Create<TFakeAction>, &Copy<TFakeAction>);
    Store({0xB1, "Drop", 4, 1, 1, {{12, 1}}});
    owl::TRegKey queue(win32::HKEY_CLASSES_ROOT, std::string(AppKeyName) + "\\FTP Drop-Box");
    // Count 70 and FirstNdx 64 give entries 65 to 70. Only 65, 66 and 70 are written, 66 with
    // retries -1 and status 0, yet the action still shows five nodes.
    queue.SetValue("Count", win32::DWORD(70));
    queue.SetValue("FirstNdx", win32::DWORD(64));
    queue.SetValue("MaxRetries", win32::DWORD(3));
    PutEntry(queue, 65, "/pub/a.zip", 0, 1);
    PutEntry(queue, 66, "/pub/gone.zip", -1, 0);
    PutEntry(queue, 70, "/pub/b.zip", 3, 2);
    Start();
    owl::TTreeNode action = Root("Drop").GetChild(0);
    ASSERT_EQ(action.GetChildCount(), 5) << "entries 65 to 70 less the deleted one";
    owl::TTreeNode first = action.GetChild(0), last = action.GetChild(4);
    // Retries 0 is shown as Try #1.
    EXPECT_EQ(first.GetText(), "ftp:ftp.example.org/pub/a.zip --> /tmp/x [Try #1]");
    EXPECT_EQ(first.GetImageIndex(), 0);
    EXPECT_EQ(last.GetImageIndex(), 6) << "no tries left";
    Client->GetJobTree()->SelectItem(last);
    // Selecting an entry gives its queue number, 70, while the selected action stays the drop-box
    // action and no child is selected.
    EXPECT_EQ(Client->SelectedEntry, 70u);
    EXPECT_EQ(Client->SelectedAction, Job("Drop")->Actions[0].get()) << "the action, not another";
    EXPECT_EQ(Client->SelectedChild, nullptr);
}

}  // namespace

namespace {

TEST_F(AppTest, TerminationSignalClosesInOrder) {
    Store({0xC1, "Kept", 4});
    Start();
    UsageCounters[9] = 9;
    // The signal is raised in this process, and the window closes from messages handled in the
    // pump loop.
    std::raise(SIGTERM);
    for (int i = 0; i < 200 && Frame->IsWindow(); ++i)
        App->WaitForMessages(20);
    EXPECT_FALSE(Frame->IsWindow());
    EXPECT_FALSE(owl::TTrayService::Get().IsPresent(TrayIdProgram));
    // The settings reached the store.
    owl::TRegKey key(win32::HKEY_CLASSES_ROOT, AppKeyName);
    std::string record = owl::TRegValue(key, "Performance");
    // Counter 9 was set to 9 before the signal and appears in the stored Performance record as
    // 0009, so the counters were written on the way out.
    ASSERT_GE(record.size(), 163u);
    EXPECT_EQ(record.substr(9 + 5 * 10, 4), "0009");
}

}  // namespace

namespace {

TEST_F(AppTest, HelpCommandsOpenTheHelpFile) {
    Start();
    win32::WinHelpRecorder help;
    // Grey while the help file is not found (the tests run beside no
    // installed copy); its work stands.
    for (int id : {resources::CM_HELPCONTENTS, resources::CM_HELPUSING, resources::CM_HELPFAQ})
        EXPECT_FALSE(Frame->RouteCommand(id)) << id;
    // The path not found is the default one, kept so it can be restored after the temporary file
    // is tried.
    EXPECT_EQ(HelpFilePath, DefaultHelpFilePath());
    const std::string installed = HelpFilePath;
    const std::string file = testenv::TempPath("quillan.help");
    // With a file present at HelpFilePath, the three commands become enabled.
    std::ofstream(file) << "@topic 1169 FAQ\n";
    HelpFilePath = file;
    for (int id : {resources::CM_HELPCONTENTS, resources::CM_HELPUSING, resources::CM_HELPFAQ})
        EXPECT_TRUE(Frame->IsCommandEnabled(id)) << id;
    HelpFilePath = installed;
    // Called directly, the handlers ask help even with the path set back to the missing default.
    App->CmHelpContents();
    App->CmHelpUsing();
    App->CmHelpFAQ();
    auto calls = help.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].command, win32::HELP_INDEX);
    EXPECT_EQ(calls[1].command, win32::HELP_HELPONHELP);
    EXPECT_EQ(calls[2].command, win32::HELP_CONTEXT);
    EXPECT_EQ(calls[2].data, 1169u);
    EXPECT_EQ(calls[0].helpFile, HelpFilePath);
    EXPECT_EQ(HelpFilePath.substr(HelpFilePath.size() - 27), "/share/quillan/quillan.help");
}

TEST_F(AppTest, EnableSchedulerDuringARunStopsTheTrayAnimation) {
    Store({0xD3, "Animated", 4});
    Start();
    Ticks(1);  // starts the threads
    auto* icons = dynamic_cast<TIconThread*>(Client->GetIconThread());
    ASSERT_NE(icons, nullptr);
    TJob* job = Job("Animated");
    job->Actions.clear();
    TFakeAction* action = AddNamed(*job, 24, 0x40, "animated");
    bool animatingAtStart = false, animatingAfterSwitch = true;
    action->During = [&] {
        animatingAtStart = icons->IsAnimatingMain();
        ASSERT_TRUE(Frame->RouteCommand(resources::CM_ENABLESCHEDULER));
        animatingAfterSwitch = icons->IsAnimatingMain();
    };
    const bool enabled = SchedulerEnabled;
    Client->StartJob(job);
    EXPECT_TRUE(animatingAtStart) << "a run animates the program icon";
    EXPECT_FALSE(animatingAfterSwitch);
    EXPECT_NE(SchedulerEnabled, enabled);
    // SchedulerEnabled is put back for later tests.
    SchedulerEnabled = enabled;
}

TEST_F(AppTest, RunningJobAnimationCyclesEightFrames) {
    Store({0xD1, "Spin", 4});
    Store({0xD2, "Spin too", 4});
    Start();
    TJob* job = Job("Spin");
    TJob* other = Job("Spin too");
    job->Actions.clear();
    other->Actions.clear();
    std::vector<int> images;
    TFakeAction* a = AddNamed(*job, 24, 0x40, "spin");
    AddNamed(*other, 24, 0x40, "other");
    Client->RefreshJobTree();
    a->During = [&] {
        // Nine refreshes: eight frames and the wrap back to the first.
        for (int i = 0; i < 9; ++i) {
            Client->EvRefreshRunStatus(0, 0);
            images.push_back(Nodes().JobNode(*job).GetImageIndex());
            EXPECT_EQ(Nodes().ActionNode(*a).GetImageIndex(), images.back());
            EXPECT_EQ(Nodes().JobNode(*job).GetSelectedImageIndex(), images.back() + 1);
        }
    };
    Client->StartJob(job);
    // Frames step by 2 from 8 to 22, each with its selected image one above, and the ninth refresh
    // returns to 8. The action node shows the same image as its job.
    EXPECT_EQ(images, (std::vector<int>{8, 10, 12, 14, 16, 18, 20, 22, 8}));
    EXPECT_EQ(Nodes().JobNode(*job).GetImageIndex(), 0)
        << "the state picture once the run is over";
    images.clear();
    TFakeAction* b = dynamic_cast<TFakeAction*>(other->Actions[0].get());
    b->During = [&] {
        Client->EvRefreshRunStatus(0, 0);
        images.push_back(Nodes().JobNode(*other).GetImageIndex());
    };
    Client->StartJob(other);
    EXPECT_EQ(images, std::vector<int>{8}) << "another job starts at the first frame";
}

}  // namespace

namespace {

TEST_F(AppTest, AfterARunTheMailIconShowsAndFlashesAsTheMailSays) {
    Store({0x0A1, "Check", 4, 1, 4, {{5, 1}}});
    Store({0x0A2, "Mailer", 4, 1, 4, {{7, 1}}});
    Start();
    TJob* check = Job("Check");
    TJob* mailer = Job("Mailer");
    ASSERT_NE(check, nullptr);
    ASSERT_NE(mailer, nullptr);
    auto* mail = dynamic_cast<TFakeMail*>(check->Actions[0].get());
    ASSERT_NE(mail, nullptr);
    std::unique_ptr<TJobAction> sendReceive;  // the mail program while it is left out
    bool newMail = false;
    // Decides whether the mail program reports new mail.
    SendReceiveNewMail = [&](TJobAction&) { return newMail; };
    std::vector<bool> animation;
    AnimateMailIcon = [&](bool on) { animation.push_back(on); };
    owl::TTrayService& tray = owl::TTrayService::Get();
    const struct {
        const char* Case;
        short Messages;
        bool SendReceive, NewMail, Flash;
        bool Shown, Flashing;
    } cases[] = {
        {"a check's mail flashes", 3, false, false, true, true, true},
        {"unless flashing is off", 3, false, false, false, true, false},
        {"no mail, no mail program: still set", 0, false, false, true, false, true},
        {"a mail program without new mail stops it", 3, true, false, true, true, false},
        {"a mail program's new mail flashes", 0, true, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        mail->Messages = c.Messages;
        newMail = c.NewMail;
        {
            // The mailer's action is moved in or out under the job's lock; a case with SendReceive
            // true runs with it in.
            std::lock_guard lock(mailer->Lock);
            if (c.SendReceive && mailer->Actions.empty())
                mailer->Actions.push_back(std::move(sendReceive));
            if (!c.SendReceive && !mailer->Actions.empty()) {
                sendReceive = std::move(mailer->Actions.back());
                mailer->Actions.pop_back();
            }
        }
        AppSettings().FlashMailIcon.Set(c.Flash);
        animation.clear();
        // Only the check job runs. Whether the icon shows and the one animation call follow from
        // its count and the mail program's answer, e.g. no messages and no program leave the icon
        // hidden yet still call AnimateMailIcon with true.
        Client->StartJob(check);
        EXPECT_EQ(tray.IsPresent(TrayIdMail), c.Shown);
        EXPECT_EQ(animation, std::vector<bool>{c.Flashing});
    }
    SendReceiveNewMail = nullptr;
    AnimateMailIcon = nullptr;
}

TEST_F(AppTest, RunRequestDuringStartUpIsServed) {
    Store({0xE1, "Early", 4, 1, 4, {{24, 1}}});
    std::atomic<bool> done{false};
    owl::TSendResult sent = owl::TSendResult::Failed;
    // The request is sent while Start is still inside the survey dialog; pumping through the
    // application object lets the program, not yet finished, take it.
    owl::SetExecuteHook([&](owl::TDialog& survey) {
        // The main window is still being made while the survey is open.
        std::thread second([&] {
            sent = owl::SendToRunningCopy(MainWindowClassName, WM_QL_RUNJOBBYNAME, 0, 0, "Early");
            done = true;
        });
        for (int i = 0; i < 500 && !done; ++i)
            owl::GetApplicationObject()->WaitForMessages(20);
        second.join();
        survey.EndDialog(win32::IDCANCEL);
    });
    Start();
    owl::SetExecuteHook({});
    EXPECT_EQ(sent, owl::TSendResult::Delivered);
    // The kept request runs once the ticks have started the threads.
    for (int i = 0; i < 10 && Runs().empty(); ++i)
        Ticks(1);
    EXPECT_EQ(Runs(), std::vector<std::string>{"run Early-64"});
}

}  // namespace

namespace {

// The wallpaper request installs the Windows directory's bitmap through the
// program QUILLAN_WALLPAPER_COMMAND names (a recorder here, never the real
// desktop); with no way at all the log says so.
TEST_F(AppTest, SetWallpaperHandsTheBitmapToTheWallpaperProgram) {
    const std::string folder = testenv::TempPath("wallpaper-app");
    std::filesystem::create_directories(folder + "/bin");
    const std::string record = folder + "/calls";
    const std::string recorder = folder + "/bin/recorder";
    // The recorder appends its arguments as one line to the calls file, so the file lists each
    // install.
    std::ofstream(recorder) << "#!/bin/sh\necho \"$*\" >> '" << record << "'\n";
    std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
    ::setenv("QUILLAN_WINDIR", folder.c_str(), 1);
    ::setenv("QUILLAN_WALLPAPER_COMMAND", recorder.c_str(), 1);
    std::mutex lock;
    std::condition_variable done;
    int runs = 0;
    // Counts finished wallpaper runs; the wait below gives up after 20 s.
    win32::SetWallpaperDoneHook([&](int) {
        std::lock_guard<std::mutex> guard(lock);
        ++runs;
        done.notify_all();
    });
    Start();
    const std::string log = folder + "/quillan.log";
    AppSettings().LogFilename.Set(log);

    ASSERT_NE(GetMainWindowLink(), nullptr);
    EXPECT_TRUE(GetMainWindowLink()->PostSetWallpaper());
    App->PumpWaitingMessages();
    {
        std::unique_lock<std::mutex> guard(lock);
        EXPECT_TRUE(done.wait_for(guard, std::chrono::seconds(20), [&] { return runs == 1; }));
    }
    std::stringstream calls;
    calls << std::ifstream(record).rdbuf();
    // The bitmap is quillan.bmp in the QUILLAN_WINDIR folder.
    EXPECT_EQ(calls.str(), folder + "/quillan.bmp\n");

    // PATH is saved for restoring. Then, with no command named, the desktop variable set and PATH
    // holding only the recorder, no way is found: the log says so and the done hook is not called
    // again.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::unsetenv("QUILLAN_WALLPAPER_COMMAND");
    ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    ::setenv("PATH", (folder + "/bin").c_str(), 1);
    EXPECT_TRUE(GetMainWindowLink()->PostSetWallpaper());
    App->PumpWaitingMessages();
    ::setenv("PATH", path.c_str(), 1);
    ::unsetenv("XDG_CURRENT_DESKTOP");
    ::unsetenv("QUILLAN_WINDIR");
    // The hook is cleared and the variables are put back before the log is read.
    win32::SetWallpaperDoneHook(nullptr);
    AppSettings().LogFilename.Set("");
    std::stringstream logText;
    logText << std::ifstream(log).rdbuf();
    EXPECT_NE(logText.str().find("No way to set the desktop wallpaper was found"), std::string::npos)
        << logText.str();
    EXPECT_EQ(runs, 1);
}

}  // namespace
