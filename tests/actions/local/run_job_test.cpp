#include "actions/local/run_job.h"

#include "actions/local/log_entry.h"
#include "actions/local/user_variable.h"
#include "engine/action_type.h"
#include "engine/job.h"
#include "engine/job_host.h"
#include "tests/actions/local/simple_fixture.h"

#include <memory>

namespace {

// The test jobs' connection: direct and always up.
class TDirectConnect : public TJobAction, public TNetConnectSettings {
public:
    explicit TDirectConnect(short id) : TJobAction(id) {}
    short GetMethod() override { return 1; }
    void SetMethod(short) override {}
    unsigned short GetConnectionMask() override { return 1; }
    std::string GetConnectionName() override { return ""; }
    bool GetUseExisting() override { return false; }
    void SetUseExisting(bool) override {}
    int Execute(owl::TWindow*) override { return 1; }
};

class TNoDisconnect : public TJobAction {
public:
    using TJobAction::TJobAction;
    int Execute(owl::TWindow*) override { return 1; }
};

class RunJobTest : public localtest::SimpleKindTest {
protected:
    void SetUp() override {
        SimpleKindTest::SetUp();
        // Registered under types 1 and 2 so CreateJobAction can make them.
        RegisterActionKind<TDirectConnect>(1);
        RegisterActionKind<TNoDisconnect>(2);
    }
    void TearDown() override {
        JobList.clear();
        ActiveConnection = nullptr;
        ActiveDisconnect = nullptr;
        SimpleKindTest::TearDown();
    }

    TJob& NewJob(short id, const std::string& name) {
        Jobs.push_back(std::make_unique<TJob>(id));
        TJob& job = *Jobs.back();
        job.Description.Set(name);
        JobList.push_back(&job);
        return job;
    }
    template <class Kind>
    Kind& Add(TJob& job, short type) {
        // Ids step by 0x40 per position: the third action of a job gets 0xC0.
        const short id = short(0x40 * (job.Actions.size() + 1));
        job.Actions.push_back(CreateJobAction(type, job.KeyPath(), id));
        auto* kind = dynamic_cast<Kind*>(job.Actions.back().get());
        EXPECT_NE(kind, nullptr);
        return *kind;
    }
    TJobAction_RunJob& AddRunJob(TJob& job, short runJobId) {
        auto& run = Add<TJobAction_RunJob>(job, 9);
        run.RunJobId = runJobId;
        return run;
    }
    void AddLogEntry(TJob& job, const std::string& text) {
        Add<TJobAction_LogEntry>(job, 24).Message = text;
    }
    // Where a logged text stands in the log; npos when it is not there.
    size_t LogPosition(const std::string& text) { return Log().find(" " + text + "\n"); }

    std::vector<std::unique_ptr<TJob>> Jobs;
};

TEST_F(RunJobTest, RunsTheOtherJobInsideTheRun) {
    TJob& alpha = NewJob(0x11, "Alpha");
    TJob& beta = NewJob(0x22, "Beta");
    AddLogEntry(alpha, "alpha before");
    TJobAction_RunJob& run = AddRunJob(alpha, 0x22);
    AddLogEntry(alpha, "alpha after");
    AddLogEntry(beta, "inside beta");

    EXPECT_EQ(alpha.Run(nullptr), 1);

    ASSERT_NE(LogPosition("inside beta"), std::string::npos) << Log();
    EXPECT_LT(LogPosition("alpha before"), LogPosition("inside beta"));
    EXPECT_LT(LogPosition("inside beta"), LogPosition("alpha after"));
    EXPECT_EQ(run.GetLastRunStatus(), 1);
    EXPECT_EQ(beta.LastRunStatus.Get(), 1);
    // The fixture's fixed clock gives the last-run time.
    EXPECT_EQ(beta.GetLastRun(), bcl::TTime::FromUnix(localtest::Now));
    EXPECT_EQ(beta.GetStatus(), "Completed Successfully...");
    EXPECT_EQ(CurrentJob, nullptr);
    EXPECT_EQ(Counter(UsageRunExistingJob), 1);
    EXPECT_EQ(run.GetDescription(), "Run Existing Job [Beta]");
}

TEST_F(RunJobTest, AJobThatFailsStillGivesThisActionSuccess) {
    TJob& alpha = NewJob(0x11, "Alpha");
    TJob& beta = NewJob(0x22, "Beta");
    TJobAction_RunJob& run = AddRunJob(alpha, 0x22);
    Add<TJobAction_SetUserVariable>(beta, 28).Num = 12;  // fails: names no variable

    EXPECT_EQ(alpha.Run(nullptr), 1);

    EXPECT_EQ(beta.LastRunStatus.Get(), 2);
    EXPECT_EQ(run.GetLastRunStatus(), 1);
    // Beta failing does not fail alpha, whose only action succeeded.
    EXPECT_EQ(alpha.LastRunStatus.Get(), 1);
}

// No job to run: 0 (a new action), an id that no job has, an id whose job
// was deleted. The action fails without a status text.
TEST_F(RunJobTest, AnIdThatNamesNoJobFails) {
    TJob& alpha = NewJob(0x11, "Alpha");
    // 0 and 0x99 name no job in JobList.
    for (short id : {short(0), short(0x99)}) {
        SCOPED_TRACE(id);
        TJobAction_RunJob& run = AddRunJob(alpha, id);
        run.SetProgressValue(30);
        Main.Progress.clear();
        EXPECT_EQ(run.Execute(nullptr), 2);
        EXPECT_EQ(run.GetLastRunStatus(), 2);
        // The status text stays the default; only the progress is reset, once, to 0.
        EXPECT_EQ(run.GetStatusText(), "No errors...");
        EXPECT_EQ(run.GetProgressValue(), 0);
        EXPECT_EQ(Main.Progress, std::vector<int>{0});
        EXPECT_EQ(run.GetDescription(), "Run Existing Job [Job Not Found]");
    }
    // Both failed runs are still counted.
    EXPECT_EQ(Counter(UsageRunExistingJob), 2);
    // Only the actions ran, not alpha itself, so its last-run time stays 0.
    EXPECT_EQ(alpha.GetLastRun(), bcl::TTime(0)) << "nothing ran";
}

// A job on the run stack is not run again: the action that asks fails and
// its own job goes on.
TEST_F(RunJobTest, AJobAlreadyRunningIsRefused) {
    TJob& alpha = NewJob(0x11, "Alpha");
    TJob& beta = NewJob(0x22, "Beta");
    // Alpha asks for itself, and beta asks back for alpha while alpha is still running.
    TJobAction_RunJob& self = AddRunJob(alpha, 0x11);
    TJobAction_RunJob& toBeta = AddRunJob(alpha, 0x22);
    AddLogEntry(alpha, "alpha goes on");
    TJobAction_RunJob& back = AddRunJob(beta, 0x11);
    AddLogEntry(beta, "beta goes on");

    // Alpha's last action is a log entry that succeeds, so alpha returns 1 despite the refused
    // actions.
    EXPECT_EQ(alpha.Run(nullptr), 1) << "the last action decides";

    EXPECT_EQ(self.GetLastRunStatus(), 2);
    EXPECT_EQ(self.GetStatusText(), "Job already running...");
    EXPECT_EQ(back.GetLastRunStatus(), 2);
    EXPECT_EQ(back.GetStatusText(), "Job already running...");
    EXPECT_EQ(toBeta.GetLastRunStatus(), 1);
    EXPECT_EQ(beta.LastRunStatus.Get(), 1);
    EXPECT_NE(LogPosition("beta goes on"), std::string::npos);
    EXPECT_NE(LogPosition("alpha goes on"), std::string::npos);
    EXPECT_NE(Log().find("jarunjob("), std::string::npos);
    EXPECT_FALSE(alpha.IsRunning());
    EXPECT_EQ(Boxes.Count(), 0u);
}

TEST_F(RunJobTest, TheFirstJobWithTheIdRunsAndEmptySlotsAreSkipped) {
    // An empty slot ahead of two jobs with the same id: it is skipped and only the first of the
    // two runs.
    JobList.push_back(nullptr);
    TJob& first = NewJob(0x22, "First");
    TJob& second = NewJob(0x22, "Second");
    AddLogEntry(first, "first ran");
    AddLogEntry(second, "second ran");
    TJob& alpha = NewJob(0x11, "Alpha");
    TJobAction_RunJob& run = AddRunJob(alpha, 0x22);

    EXPECT_EQ(run.Execute(nullptr), 1);

    EXPECT_NE(LogPosition("first ran"), std::string::npos);
    EXPECT_EQ(LogPosition("second ran"), std::string::npos);
}

}  // namespace
