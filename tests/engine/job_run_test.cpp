/*
 * Runs TJob end to end against the recording fakes, with a fake host, a fixed UTC clock, a
 * wave-play hook and a message-box recorder. Each test builds jobs into JobList and calls Run. It
 * then checks the event list, the log file and the registry. It also checks the globals
 * ActiveConnection, ActiveDisconnect, ConnectedByJob, IdleSince and CurrentJob. SetUp resets the
 * events and the connection globals so one test's connection state does not leak into the next.
 */
#include "engine/job.h"
#include "engine/macro.h"
#include "platform/owl/mciwave.h"
#include "platform/win32/msgbox.h"
#include "tests/engine/job_fakes.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace jobfakes;

constexpr std::time_t Now = 1796983200;  // Friday 11 December 2026, 10:00:00 UTC

class TFakeHost : public TJobHost {
public:
    // The connection handed out for jobs whose connect method is 5, as the default-connection
    // tests show.
    TFakeConnect Default{-64};
    std::vector<std::string> Updates;
    // "<wave file>" or "<wave file> box", one per notice.
    std::vector<std::string> Notices;
    int EditJobProperties(owl::TWindow*, TJob&) override { return 2; }
    TJobAction* GetDefaultConnection() override { return &Default; }
    // Records the description plus the refreshed parts, e.g. "Nightly images text".
    void UpdateJobNode(TJob& job, bool images, bool text) override {
        Updates.push_back(job.GetDescription() + (images ? " images" : "") + (text ? " text" : ""));
    }
    void NotifyNewMail(const std::string& waveFile, bool showBox) override {
        Notices.push_back(waveFile + (showBox ? " box" : ""));
    }
};

class JobRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This must precede any job creation, because NewJob casts each job's connect slot to
        // TFakeConnect through ConnectOf.
        RegisterFakeKinds();
        bcl::SetTimeZone("UTC");
        bcl::SetClock([] { return Now; });
        LogPath = testenv::TempPath("quillan.log");
        AppSettings().LogFilename.Set(LogPath);
        // LogAll sends every step to the log file that the tests read back.
        AppSettings().LogAll.Set(true);
        // Type 1 is the connect code, so the default behaves as a connect action.
        Host.Default.Type = 1;
        SetJobHost(&Host);
        owl::SetWavePlayHook([this](const std::string& file, std::chrono::milliseconds) {
            Sounds.push_back(file);
            return 0;
        });
        Events().clear();
        ActiveConnection = nullptr;
        ActiveDisconnect = nullptr;
        ConnectedByJob = 0;
    }
    // JobList is cleared before Jobs, so it never holds pointers to destroyed jobs.
    void TearDown() override {
        JobList.clear();
        Jobs.clear();
        SetJobHost(nullptr);
        owl::SetWavePlayHook(nullptr);
        bcl::SetClock({});
    }

    // Method 4 maps to mask 4 under TFakeConnect. Each job is owned by Jobs and listed in JobList
    // so that lookups by id find it.
    TJob& NewJob(short id, const std::string& name, short method = 4,
                 const std::string& entry = "") {
        Jobs.push_back(std::make_unique<TJob>(id));
        TJob& job = *Jobs.back();
        job.Description.Set(name);
        ConnectOf(job).Method = method;
        ConnectOf(job).Entry = entry;
        JobList.push_back(&job);
        return job;
    }

    std::string LogPath;
    TFakeHost Host;
    std::vector<std::string> Sounds;
    win32::MessageBoxRecorder Boxes;
    std::vector<std::unique_ptr<TJob>> Jobs;
};

using Strings = std::vector<std::string>;

// A loaded job that connects as the default does has its slots read when its
// run first needs them; the held connection's hang-up is its built disconnect
// slot, forgotten with the job.
TEST_F(JobRunTest, ALoadedJobRunsWithItsStoredConnectionSlots) {
    {
        // Saving in an inner scope destroys the stored job before a second TJob loads the same id.
        TJob stored(0x21);
        stored.Description.Set("Stored");
        ConnectOf(stored).Method = 5;
        AddNamed(stored, 24, 0x40, "A");
        stored.SaveToRegistry();
    }
    {
        TJob job(0x21);
        job.LoadFromRegistry();
        // After a load no connect action is built; the first Run builds it, and method 5 connects
        // through the host's default.
        ASSERT_EQ(job.BuiltConnectAction(), nullptr);
        Host.Default.Method = 1;
        Host.Default.Entry = "Office";
        EXPECT_EQ(job.Run(nullptr), 1);
        EXPECT_EQ(Events(), (Strings{"connect Office", "run A"}));
        ASSERT_NE(job.BuiltConnectAction(), nullptr);
        EXPECT_EQ(ActiveConnection, &Host.Default);
        EXPECT_EQ(ActiveDisconnect, job.BuiltDisconnectAction());
        // The hang-up goes through the built disconnect slot and clears ActiveConnection; a later
        // Run connects again.
        job.ReleaseConnection(nullptr);
        EXPECT_EQ(Events().back(), "disconnect");
        EXPECT_EQ(ActiveConnection, nullptr);
        EXPECT_EQ(job.Run(nullptr), 1);
        EXPECT_EQ(ActiveDisconnect, job.BuiltDisconnectAction());
    }
    // Leaving the scope destroys the job, which clears both globals.
    EXPECT_EQ(ActiveConnection, nullptr);
    EXPECT_EQ(ActiveDisconnect, nullptr);
}

// A job whose slots were never built made no connection: releasing its
// connection leaves another job's alone.
TEST_F(JobRunTest, AnUnbuiltSlotNeverHoldsTheConnection) {
    // Other holds the connection; releasing from a loaded job whose slots were never built must
    // leave it in place.
    TJob& other = NewJob(0x22, "Other", 1, "Office");
    ASSERT_EQ(other.Run(nullptr), 1);
    {
        TJob stored(0x23);
        stored.SaveToRegistry();
    }
    TJob job(0x23);
    job.LoadFromRegistry();
    job.ReleaseConnection(nullptr);
    EXPECT_EQ(ActiveConnection, other.GetConnectAction());
    EXPECT_EQ(ActiveDisconnect, other.GetDisconnectAction());
}

// Under method 4, type 6 is skipped while 24 and 7 run. The skipped action's earlier status 2
// becomes 1 with "Preparing to run...", so every action is prepared before the loop and a skipped
// one keeps that state.
TEST_F(JobRunTest, RunsActionsInOrderUnderTheConnectionMask) {
    TJob& job = NewJob(0x11, "Nightly");
    AddNamed(job, 24, 0x40, "A");
    TFakeAction* skipped = AddNamed(job, 6, 0x80, "network only");
    AddNamed(job, 7, 0xC0, "B");
    skipped->SetLastRunStatus(2);

    EXPECT_EQ(job.Run(nullptr), 1);

    EXPECT_EQ(Events(), (Strings{"connect ", "run A", "run B"}));
    // Times come from the fixed clock in UTC; the job(...) numbers are compared literally.
    EXPECT_EQ(ReadText(LogPath),
              "12/11 10:00:00 Running Job [Nightly]\n"
              "12/11 10:00:00 job(247) Running Job [Nightly]\n"
              "12/11 10:00:00 job(324) Running Action: Log File Entry [A]\n"
              "12/11 10:00:00 job(334) Action Succeeded!\n"
              "12/11 10:00:00 job(324) Running Action: Send/Receive Email (POP3) [B]\n"
              "12/11 10:00:00 job(334) Action Succeeded!\n"
              "12/11 10:00:00 job(346) Completed Successfully...\n");
    EXPECT_EQ(skipped->GetStatusText(), "Preparing to run...");
    EXPECT_EQ(skipped->GetLastRunStatus(), 1);
    EXPECT_EQ(job.GetStatus(), "Completed Successfully...");
    EXPECT_EQ(job.LastRunStatus.Get(), 1);
    EXPECT_EQ(job.GetLastRun(), bcl::TTime::FromUnix(Now));
    // A job with no period set is on demand, so its next run equals its last run.
    EXPECT_EQ(job.GetNextRun(), job.GetLastRun()) << "On Demand: never due by itself";
    EXPECT_EQ(IdleSince, bcl::TTime::FromUnix(Now));
    EXPECT_EQ(GetJobStartTime(), bcl::TTime::FromUnix(Now));
    EXPECT_EQ(Host.Updates, (Strings{"Nightly images text"}));
    EXPECT_EQ(CurrentJob, nullptr);
    EXPECT_EQ(ActiveConnection, job.GetConnectAction());
    EXPECT_EQ(ActiveDisconnect, job.GetDisconnectAction());
    EXPECT_EQ(ConnectedByJob, 1);
    // LastRun is stored in the time's DWORD form. The raw Status size equals the text length, so
    // no trailing null byte is stored.
    EXPECT_EQ(DwordValue(job.KeyPath(), "LastRun"), bcl::TTime::FromUnix(Now).AsDword());
    EXPECT_EQ(RawValue(job.KeyPath(), "Status").size(),
              std::string("Completed Successfully...").size());
}

// With StopOnFailure false the loop goes on and the last action's result decides; with true the
// first failure ends the run with 2.
TEST_F(JobRunTest, StopOnFailureDecidesWhetherTheLoopGoesOn) {
    struct {
        bool Stop;
        short Expected;
        Strings Events;
        const char* Status;
    } cases[] = {
        {false, 1, {"connect ", "run bad", "run good"}, "Completed Successfully..."},
        {true, 2, {"connect ", "run bad"}, "Action Failed!"},
    };
    // A fresh id per case keeps the stored records apart; clearing ActiveConnection makes each job
    // connect again.
    short id = 0x20;
    for (const auto& c : cases) {
        Events().clear();
        ActiveConnection = nullptr;
        TJob& job = NewJob(++id, "Failing");
        job.StopOnFailure.Set(c.Stop);
        AddNamed(job, 24, 0x40, "bad", 2);
        AddNamed(job, 24, 0x80, "good");
        EXPECT_EQ(job.Run(nullptr), c.Expected);
        EXPECT_EQ(Events(), c.Events);
        EXPECT_EQ(job.GetStatus(), c.Status);
        EXPECT_EQ(job.LastRunStatus.Get(), c.Expected);

        // The results reach the store: a fresh load sees them.
        TJob stored(id);
        stored.LoadFromRegistry();
        EXPECT_EQ(stored.LastRunStatus.Get(), c.Expected);
        EXPECT_EQ(stored.GetStatus(), c.Status);
        ASSERT_EQ(stored.Actions.size(), 2u);
        EXPECT_EQ(stored.Actions[0]->GetLastRunStatus(), 2);
        // In the stopping case the second action never runs but still shows 1 from preparation.
        EXPECT_EQ(stored.Actions[1]->GetLastRunStatus(), 1) << "run or still prepared";
    }
}

// A kind whose run is not built yet.
class TNotRunYet : public TJobAction {
public:
    using TJobAction::TJobAction;
};

// A kind without its own Execute fails with 2 and its own text. With StopOnFailure off, the later
// succeeding action still gives the job 1. Once that action is removed, the failing one is last
// and the job returns 2.
TEST_F(JobRunTest, AKindThatDoesNotRunYetFailsInsteadOfSucceeding) {
    TJob& job = NewJob(0x30, "Unbuilt");
    auto action = std::make_unique<TNotRunYet>(0x40);
    action->Type = 24;
    TJobAction* unbuilt = action.get();
    job.Actions.push_back(std::move(action));
    AddNamed(job, 24, 0x80, "after");

    EXPECT_EQ(job.Run(nullptr), 1) << "the last action decides, as for any failure";
    EXPECT_EQ(unbuilt->GetStatusText(), "This action does not run yet...");
    EXPECT_EQ(unbuilt->GetLastRunStatus(), 2);
    EXPECT_NE(ReadText(LogPath).find("job(329) Action Failed!"), std::string::npos);

    job.StopOnFailure.Set(true);
    job.Actions.pop_back();
    EXPECT_EQ(job.Run(nullptr), 2);
    EXPECT_EQ(job.GetStatus(), "Action Failed!");
}

// A job reuses the connection only when both method and entry match, so Second runs with no
// connect event. Third's different entry first hangs up First's connection. ActiveDisconnect
// points at the job that made the connection.
TEST_F(JobRunTest, ConnectionIsReusedOrDropped) {
    TJob& first = NewJob(0x31, "First", 2, "ISP");
    TJob& second = NewJob(0x32, "Second", 2, "ISP");
    TJob& third = NewJob(0x33, "Third", 2, "Other");
    for (TJob* job : {&first, &second, &third})
        AddNamed(*job, 6, 0x40, job->GetDescription());

    first.Run(nullptr);
    second.Run(nullptr);
    EXPECT_EQ(Events(), (Strings{"connect ISP", "run First", "run Second"}));
    EXPECT_EQ(ActiveDisconnect, first.GetDisconnectAction());
    EXPECT_EQ(ConnectedByJob, 1);

    Events().clear();
    third.Run(nullptr);
    EXPECT_EQ(Events(), (Strings{"disconnect", "connect Other", "run Third"}));
    EXPECT_EQ(ActiveConnection, third.GetConnectAction());
    EXPECT_EQ(ActiveDisconnect, third.GetDisconnectAction());

    // Another method on the same name drops the connection too.
    Events().clear();
    TJob& direct = NewJob(0x34, "Direct", 1, "Other");
    direct.Run(nullptr);
    EXPECT_EQ(Events(), (Strings{"disconnect", "connect Other"}));
}

// The job's UseExisting is lent to the default connection only for the connect and put back
// afterwards. The hang-up slot is still the job's own.
TEST_F(JobRunTest, DefaultConnectionWithTheJobsOwnUseExisting) {
    Host.Default.Method = 2;
    Host.Default.Entry = "Default ISP";
    Host.Default.UseExisting = false;
    TJob& job = NewJob(0x41, "Uses default", 5);
    ConnectOf(job).UseExisting = true;
    AddNamed(job, 6, 0x40, "net");
    EXPECT_EQ(job.Run(nullptr), 1);
    EXPECT_EQ(Events(), (Strings{"connect Default ISP existing", "run net"}));
    EXPECT_FALSE(Host.Default.UseExisting) << "restored after the connect";
    EXPECT_EQ(ActiveConnection, &Host.Default);
    EXPECT_EQ(ActiveDisconnect, job.GetDisconnectAction());
}

// Connect result 3 hangs up at once and runs no action. It stores 3 with the connect's text and
// sets the next run to JobSnooze seconds ahead, Now + 120. LastRun and IdleSince stay as they
// were, and no node update is sent.
TEST_F(JobRunTest, FailedConnectHangsUpAndRetriesLater) {
    AppSettings().JobSnooze.Set(120);
    TJob& job = NewJob(0x51, "Dial", 2, "ISP");
    job.SetLastRun(bcl::TTime(1000));
    ConnectOf(job).Result = 3;
    ConnectOf(job).FailText = "The line is busy.";
    AddNamed(job, 24, 0x40, "never");
    IdleSince = bcl::TTime(77);

    EXPECT_EQ(job.Run(nullptr), 3);
    EXPECT_EQ(Events(), (Strings{"connect ISP", "disconnect"}));
    EXPECT_EQ(job.GetStatus(), "The line is busy.");
    EXPECT_EQ(job.LastRunStatus.Get(), 3);
    TJob stored(job.GetId());
    stored.LoadFromRegistry();
    EXPECT_EQ(stored.LastRunStatus.Get(), 3) << "the failure reaches the store";
    EXPECT_EQ(stored.GetStatus(), "The line is busy.");
    EXPECT_EQ(job.GetNextRun(), bcl::TTime::FromUnix(Now) + 120);
    EXPECT_EQ(job.GetLastRun(), bcl::TTime(1000));
    EXPECT_EQ(IdleSince, bcl::TTime(77));
    EXPECT_EQ(ActiveConnection, nullptr);
    EXPECT_EQ(ActiveDisconnect, nullptr);
    EXPECT_EQ(ConnectedByJob, 0);
    EXPECT_EQ(CurrentJob, nullptr);
    EXPECT_TRUE(Host.Updates.empty());
}

// Under method 4 both the type 6 action and the type 5 mail check are skipped, yet the job
// succeeds. The mail counts still yield a notice with an empty wave name, hence " box".
TEST_F(JobRunTest, JobWhoseActionsAreAllSkippedSucceeds) {
    TJob& job = NewJob(0x61, "Offline", 4);
    AddNamed(job, 6, 0x40, "network only", 2);
    TFakeMail* mail = AddAction<TFakeMail>(job, 5, 0x80);
    mail->Messages = 2;
    mail->Notify = true;
    EXPECT_EQ(job.Run(nullptr), 1);
    EXPECT_EQ(Events(), (Strings{"connect "}));
    EXPECT_EQ(job.GetStatus(), "Completed Successfully...");
    EXPECT_EQ(Host.Notices, Strings{" box"}) << "the after-run step still reads the mail counts";
}

// Traced expectations: 0x40 has an unchanged count and 0x140 has no mail, so neither gives a
// notice. 0x80, 0xC0 and 0x100 changed, and a single notice carries the first sound among them,
// /first.wav. Follow-up 0x72 is named twice but runs once. The job's own id 0x71 adds no event,
// and 0x73, named by the entry with no mail, does not run.
TEST_F(JobRunTest, NewMailNotifiesOnceAndStartsEachFollowUpOnce) {
    TJob& job = NewJob(0x71, "Mail");
    TJob& followUp = NewJob(0x72, "Follow-up");
    TJob& notRun = NewJob(0x73, "Not run");
    AddNamed(followUp, 24, 0x40, "follow-up action");
    AddNamed(notRun, 24, 0x40, "must not run");
    auto mail = [&](short type, short id, short messages, short previous, bool notify, short runJob,
                    const std::string& wave) {
        TFakeMail* m = AddAction<TFakeMail>(job, type, id);
        m->Messages = messages;
        m->Previous = previous;
        m->Notify = notify;
        m->RunJobId = runJob;
        m->WaveFile = wave;
    };
    mail(5, 0x40, 3, 3, true, 0x72, "/same-count.wav");  // unchanged: no notice
    mail(22, 0x80, 4, 1, false, 0x72, "");               // changed, no sound of its own
    mail(5, 0xC0, 2, 0, true, 0x71, "/first.wav");       // names its own job
    mail(5, 0x100, 5, 2, true, 0, "/second.wav");
    mail(22, 0x140, 0, 9, true, 0x73, "/zero.wav");  // nothing waiting

    EXPECT_EQ(job.Run(nullptr), 1);
    EXPECT_EQ(Host.Notices, Strings{"/first.wav box"}) << "one notice, the first sound";
    EXPECT_TRUE(Sounds.empty()) << "the host plays it, not the run";
    EXPECT_EQ(Boxes.Count(), 0u) << "the host shows it, not the run";
    EXPECT_EQ(Events(), (Strings{"connect ", "run follow-up action"}));
    EXPECT_EQ(followUp.GetStatus(), "Completed Successfully...");
    EXPECT_EQ(job.GetStatus(), "Completed Successfully...");
}

// An unchanged nonzero count gives no notice but still starts the follow-up job.
TEST_F(JobRunTest, UnchangedMailCountRunsFollowUpWithoutNotice) {
    TJob& job = NewJob(0x81, "Mail");
    TJob& followUp = NewJob(0x82, "Follow-up");
    AddNamed(followUp, 24, 0x40, "follow-up action");
    TFakeMail* m = AddAction<TFakeMail>(job, 5, 0x40);
    m->Messages = 2;
    m->Previous = 2;
    m->Notify = true;
    m->RunJobId = 0x82;
    m->WaveFile = "/ding.wav";
    job.Run(nullptr);
    EXPECT_TRUE(Host.Notices.empty());
    EXPECT_EQ(Events().back(), "run follow-up action");
}

// A runs B and B runs A. A is already running, so the inner run returns 2 and logs "Job already
// running...". Ids print in decimal: 0x92 is 146 and 0x91 is 145. B reuses A's connection, so
// there is only one connect event.
TEST_F(JobRunTest, CyclesOfJobsStopAtTheJobAlreadyRunning) {
    TJob& a = NewJob(0x91, "A");
    TJob& b = NewJob(0x92, "B");
    AddAction<TFakeRunJob>(a, 9, 0x40)->RunJobId = 0x92;
    AddAction<TFakeRunJob>(b, 9, 0x40)->RunJobId = 0x91;
    // B's follow-up is A again (the mail check itself is skipped: no network).
    TFakeMail* loop = AddAction<TFakeMail>(b, 5, 0x80);
    loop->Messages = 1;
    loop->RunJobId = 0x91;

    EXPECT_EQ(a.Run(nullptr), 1);
    EXPECT_EQ(Events(), (Strings{"connect ", "runjob 146", "runjob 145", "inner result 2",
                                 "inner result 1"}));
    EXPECT_EQ(CurrentJob, nullptr);
    EXPECT_FALSE(a.IsRunning());
    EXPECT_FALSE(b.IsRunning());
    EXPECT_NE(ReadText(LogPath).find("job(240) Job already running...\n"), std::string::npos);

    Events().clear();
    TJob& self = NewJob(0x93, "Self");
    AddAction<TFakeRunJob>(self, 9, 0x40)->RunJobId = 0x93;
    EXPECT_EQ(self.Run(nullptr), 1);
    // A job naming itself gets 2 from the nested run. No connect event appears, because the
    // connection from the runs above is reused.
    EXPECT_EQ(Events(), (Strings{"runjob 147", "inner result 2"}));
}

// During checks that CurrentJob and the current action are set while Execute runs. Cancelling
// stops only that action, and the next one still runs. Once the run ends there is no current
// action, so cancel records nothing.
TEST_F(JobRunTest, StopCancelsTheRunningActionOnly) {
    TJob& job = NewJob(0xA1, "Long");
    TFakeAction* first = AddNamed(job, 24, 0x40, "long");
    AddNamed(job, 24, 0x80, "next");
    bool runningSeen = false;
    first->During = [&] {
        runningSeen = job.IsRunning() && CurrentJob == &job && job.GetCurrentAction() == first;
        CurrentJob->CancelCurrentAction();
    };
    job.Run(nullptr);
    EXPECT_TRUE(runningSeen);
    EXPECT_EQ(Events(), (Strings{"connect ", "run long", "cancel long", "run next"}));
    EXPECT_FALSE(job.IsRunning());
    EXPECT_EQ(job.GetCurrentAction(), nullptr);
    Events().clear();
    job.CancelCurrentAction();
    EXPECT_TRUE(Events().empty());
}

// Releasing from a job that did not make the connection does nothing, even with the same method
// and entry.
TEST_F(JobRunTest, DeletingTheConnectingJobHangsUpFirst) {
    TJob& job = NewJob(0xB1, "Connected", 2, "ISP");
    job.Run(nullptr);
    ASSERT_EQ(ActiveDisconnect, job.GetDisconnectAction());
    TJob& other = NewJob(0xB2, "Other", 2, "ISP");
    other.ReleaseConnection(nullptr);
    EXPECT_EQ(ActiveDisconnect, job.GetDisconnectAction()) << "not the other job's connection";

    Events().clear();
    job.ReleaseConnection(nullptr);
    EXPECT_EQ(Events(), (Strings{"disconnect"}));
    EXPECT_EQ(ActiveConnection, nullptr);
    EXPECT_EQ(ActiveDisconnect, nullptr);
    EXPECT_EQ(ConnectedByJob, 0);

    // Destroying a job that holds the connection leaves no dangling reference.
    other.Run(nullptr);
    ASSERT_EQ(ActiveDisconnect, other.GetDisconnectAction());
    // JobList is popped first so no stale pointer remains; destroying the holding job then clears
    // both globals.
    JobList.pop_back();
    Jobs.pop_back();
    EXPECT_EQ(ActiveConnection, nullptr);
    EXPECT_EQ(ActiveDisconnect, nullptr);
}

// With ConnTimeOut 0 the test expects IdleSince to be 0 after the run, whereas in the ordering
// test the run set it to Now.
TEST_F(JobRunTest, NoIdleHangUpWhenTimeOutIsZero) {
    AppSettings().ConnTimeOut.Set(0);
    TJob& job = NewJob(0xC1, "Quick");
    job.Run(nullptr);
    EXPECT_EQ(IdleSince, bcl::TTime(0));
}

// Now is 10:00 UTC, so noon is Now + 7200 s. With the randomizer on at 900 s, all 50 draws must
// fall in [noon - 900, noon), so the offset only moves the run earlier. At 0 the time is exactly
// noon.
TEST_F(JobRunTest, ComputeNextRunUsesTheClockAndTheRandomizer) {
    TJob& job = NewJob(0xD1, "Noon");
    job.Period.Set(4);  // Daily
    job.Hour.Set(12);
    job.Minute.Set(0);
    job.FltDOW.Set(0x7F);
    job.Randomizer.Set(true);
    AppSettings().Randomizer.Set(900);
    const bcl::TTime noon = bcl::TTime::FromUnix(Now) + 2 * 3600;
    for (int i = 0; i < 50; ++i) {
        job.ComputeNextRun(false);
        EXPECT_GE(job.GetNextRun(), noon - 900);
        EXPECT_LT(job.GetNextRun(), noon);
    }
    AppSettings().Randomizer.Set(0);
    job.ComputeNextRun(false);
    EXPECT_EQ(job.GetNextRun(), noon);
}

}  // namespace
