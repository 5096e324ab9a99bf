#include "engine/scheduler.h"

#include "engine/report.h"
#include "tests/engine/job_fakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace jobfakes;

constexpr std::time_t Friday10 = 1796983200;  // Fri 11 Dec 2026 10:00 UTC

// The actions' own events, without the connection steps of the runs.
std::vector<std::string> Runs() {
    std::vector<std::string> runs;
    for (const std::string& e : Events())
        if (e.rfind("connect", 0) != 0 && e != "disconnect")
            runs.push_back(e);
    return runs;
}

// Counts the lines of a log text that hold `line`.
int Count(const std::string& text, const std::string& line) {
    int n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++n;
    return n;
}

class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterFakeKinds();
        Events().clear();
        bcl::SetTimeZone("UTC");
        bcl::SetClock([this] { return Now.load(); });
        LogPath = testenv::TempPath("scheduler.log");
        AppSettings().LogFilename.Set(LogPath);
        JobRunning = 0;
    }

    void TearDown() override {
        JobList.clear();
        Jobs.clear();
        AppSettings().LogFilename.Set("");
        bcl::SetClock({});
        bcl::SetTimeZone("UTC");
        JobRunning = 0;
    }

    // A job at the end of JobList whose one action records "run <name>";
    // not due until the test makes it so.
    TJob& NewJob(short id, const std::string& name) {
        Jobs.push_back(std::make_unique<TJob>(id));
        TJob& job = *Jobs.back();
        job.Description.Set(name);
        ConnectOf(job).Method = 4;  // no connection: the action runs
        AddNamed(job, 24, 0x40, name);
        JobList.push_back(&job);
        return job;
    }

    void MakeDue(TJob& job) {
        job.SetLastRun(bcl::TTime() - 3600);
        job.SetNextRun(bcl::TTime() - 60);
    }

    // Ticks up to and including the next slow tick; what that one decided.
    TScheduler::TTick SlowTick(bool enabled = true) {
        for (int i = 0; i < 4; ++i) {
            TScheduler::TTick tick = Scheduler.Tick(enabled);
            if (tick.Slow)
                return tick;
            EXPECT_EQ(tick.Chosen, nullptr) << "only a slow tick chooses";
            EXPECT_FALSE(tick.UnknownName);
        }
        ADD_FAILURE() << "no slow tick in four";
        return {};
    }

    std::atomic<std::time_t> Now{Friday10};
    std::string LogPath;
    TScheduler Scheduler;
    std::vector<std::unique_ptr<TJob>> Jobs;
};

// One tick of four is slow; the others decide nothing even with a job due
// and a request waiting.
TEST_F(SchedulerTest, EveryFourthTickIsSlowAndOnlyItChooses) {
    TJob& due = NewJob(0x11, "Due");
    MakeDue(due);
    for (int n = 1; n <= 12; ++n) {
        SCOPED_TRACE(n);
        const TScheduler::TTick tick = Scheduler.Tick(true);
        EXPECT_EQ(tick.Slow, n % 4 == 0);
        EXPECT_EQ(tick.Chosen, n % 4 == 0 ? &due : nullptr) << "chosen until it has run";
        if (tick.Slow) {
            EXPECT_EQ(tick.SlowCount, n / 4);
        }
    }
}

// A job is chosen only while the scheduler is on and no job runs; a request
// that could not be served meanwhile still waits.
TEST_F(SchedulerTest, ChoosesOnlyWhileEnabledAndNoJobRuns) {
    TJob& due = NewJob(0x21, "Due");
    TJob& named = NewJob(0x22, "Named");
    MakeDue(due);
    struct {
        bool Enabled;
        unsigned char Running;
        bool Chooses;
    } cases[] = {{false, 0, false}, {true, 1, false}, {false, 1, false}, {true, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "enabled " << c.Enabled << ", running " << int(c.Running));
        Scheduler.Requests.Ask("Named");
        JobRunning = c.Running;
        TScheduler::TTick tick = SlowTick(c.Enabled);
        EXPECT_EQ(tick.Chosen, c.Chooses ? &named : nullptr);
        EXPECT_EQ(Scheduler.Requests.IsPending(), !c.Chooses);
        Scheduler.Requests.Take();
        tick = SlowTick(c.Enabled);
        EXPECT_EQ(tick.Chosen, c.Chooses ? &due : nullptr) << "the due job";
        JobRunning = 0;
    }
}

// A waiting request takes its tick before any due job: the first job of
// exactly that name runs; a name no job has is handed back to be reported
// and dropped, and that tick chooses nothing.
TEST_F(SchedulerTest, ARunRequestTakesItsTickBeforeDueJobs) {
    TJob& first = NewJob(0x31, "Same");
    NewJob(0x32, "Same");
    TJob& due = NewJob(0x33, "Other");
    MakeDue(due);

    Scheduler.Requests.Ask("Same");
    TScheduler::TTick tick = SlowTick();
    EXPECT_EQ(tick.Chosen, &first);
    EXPECT_FALSE(tick.UnknownName);
    EXPECT_FALSE(Scheduler.Requests.IsPending());

    Scheduler.Requests.Ask("same");  // no case folding
    tick = SlowTick();
    EXPECT_EQ(tick.Chosen, nullptr) << "not the due job either";
    EXPECT_EQ(tick.UnknownName, "same");
    EXPECT_FALSE(Scheduler.Requests.IsPending()) << "dropped after one scan";

    EXPECT_EQ(SlowTick().Chosen, &due);

    // One request waits at a time: the later one stands.
    Scheduler.Requests.Ask("Other");
    Scheduler.Requests.Ask("Same");
    EXPECT_EQ(SlowTick().Chosen, &first);
    EXPECT_EQ(SlowTick().Chosen, &due);
}

// Once the slot is closed no due job is chosen; a request by name still is,
// and its run is then refused where it would start.
TEST_F(SchedulerTest, AClosedSlotStopsTheDueScanOnly) {
    TJob& due = NewJob(0x41, "Due");
    TJob& named = NewJob(0x42, "Named");
    MakeDue(due);
    Scheduler.Slot.Close();
    EXPECT_FALSE(Scheduler.Slot.IsOpen());
    EXPECT_EQ(SlowTick().Chosen, nullptr);
    Scheduler.Requests.Ask("Named");
    EXPECT_EQ(SlowTick().Chosen, &named);
}

// The slot runs one job at a time. A job asked for meanwhile is kept once
// however often it is asked for, said so in the log once, and handed out
// in the order asked when the slot frees; the running job itself is not
// kept, and a job being deleted no longer waits.
TEST_F(SchedulerTest, TheSlotKeepsJobsAskedForWhileOneRuns) {
    TJob& busy = NewJob(0x51, "Busy");
    TJob& other = NewJob(0x52, "Other");
    TJob& third = NewJob(0x53, "Third");
    TJob& deleted = NewJob(0x54, "Deleted");
    std::vector<bool> running;
    Scheduler.Slot.OnRunning = [&](bool on) { running.push_back(on); };
    auto* action = dynamic_cast<TFakeAction*>(busy.Actions[0].get());
    ASSERT_NE(action, nullptr);
    action->During = [&] {
        EXPECT_TRUE(Scheduler.Slot.IsRunning(&busy));
        EXPECT_FALSE(Scheduler.Slot.IsRunning(&other));
        EXPECT_EQ(Scheduler.Slot.GetCurrentJob(), &busy);
        EXPECT_EQ(JobRunning, 1);
        EXPECT_EQ(running, std::vector<bool>{true});
        for (TJob* asked : {&other, &third, &other, &busy, &deleted, &third})
            EXPECT_FALSE(Scheduler.Slot.RunJob(asked, nullptr)) << asked->GetDescription();
        Scheduler.Slot.ForgetWaitingJob(&deleted);
    };
    EXPECT_TRUE(Scheduler.Slot.RunJob(&busy, nullptr));
    EXPECT_EQ(Runs(), std::vector<std::string>{"run Busy"}) << "one job at a time";
    EXPECT_EQ(running, (std::vector<bool>{true, false}));
    EXPECT_EQ(JobRunning, 0);
    EXPECT_EQ(Scheduler.Slot.GetCurrentJob(), nullptr);
    EXPECT_FALSE(Scheduler.Slot.IsRunning(&busy));
    EXPECT_EQ(Scheduler.Slot.TakeWaitingJob(), &other);
    EXPECT_EQ(Scheduler.Slot.TakeWaitingJob(), &third);
    EXPECT_EQ(Scheduler.Slot.TakeWaitingJob(), nullptr);

    const std::string log = ReadText(LogPath);
    for (const char* name : {"Other", "Third", "Deleted"})
        EXPECT_EQ(Count(log, std::string("Run request for \"") + name +
                                 "\" kept: it runs when \"Busy\" has ended"),
                  1)
            << log;
    EXPECT_EQ(Count(log, "Run request for \"Busy\""), 0);

    // The freed slot takes the kept job.
    EXPECT_TRUE(Scheduler.Slot.RunJob(&other, nullptr));
    EXPECT_EQ(Runs(), (std::vector<std::string>{"run Busy", "run Other"}));
}

// The scan is skipped while nothing can have come due. Against the plain rule
// (the first job in list order with now > NextRun > LastRun), read before
// every scan, through steps, jumps of the clock both ways, a schedule changed
// between ticks and time-zone changes across daylight-saving changes: no due
// run is missed, started late or started twice.
TEST_F(SchedulerTest, DueScanMatchesThePlainRuleThroughJumpsAndZones) {
    struct TSchedule {
        std::string Name;
        short Period, Hour, Minute;
    };
    const std::vector<TSchedule> schedules = {
        {"hourly", 3, 0, 15}, {"every7", 7, 0, 7}, {"daily", 4, 2, 30},   {"every1", 7, 0, 1},
        {"demand", 1, 0, 0},  {"weekly", 5, 3, 0}, {"hourly45", 3, 0, 45}};
    short id = 0x70;
    for (const TSchedule& schedule : schedules) {
        TJob& job = NewJob(id++, schedule.Name);
        job.Period.Set(schedule.Period);
        job.Hour.Set(schedule.Hour);
        job.Minute.Set(schedule.Minute);
        job.DOW.Set(6);        // Saturday
        job.FltDOW.Set(0x7F);  // every weekday
        job.ComputeNextRun(false);
    }

    auto expected = [] {
        const bcl::ClockTy now = bcl::TTime().Seconds();
        for (TJob* job : JobList) {
            const bcl::ClockTy next = job->GetNextRun().Seconds();
            if (now > next && next > job->GetLastRun().Seconds())
                return "run " + job->GetDescription();
        }
        return std::string();
    };
    int runs = 0;
    auto step = [&](const std::string& where) {
        const std::string want = expected();
        const std::size_t before = Runs().size();
        // The chosen job runs before the next tick, as the program's
        // message loop runs it.
        if (TJob* chosen = SlowTick().Chosen) {
            EXPECT_TRUE(Scheduler.Slot.RunJob(chosen, nullptr));
        }
        const std::vector<std::string> after = Runs();
        const std::string got = after.size() > before ? after.back() : std::string();
        EXPECT_EQ(got, want) << where << " at " << Now.load();
        EXPECT_LE(after.size(), before + 1) << where;
        runs += got.empty() ? 0 : 1;
    };
    struct TPhase {
        std::string Zone;
        std::time_t Start;  // 0: go on from the current time
        int Step, Count;
    };
    const std::vector<TPhase> phases = {
        {"UTC", 0, 37, 250},                               // ordinary steps, several runs each hour
        {"UTC", Friday10 + 3 * 3600 + 17, 1, 130},         // one-second steps over due seconds
        {"UTC", Friday10 + 9 * 3600, 61, 40},              // the clock jumps forward
        {"UTC", Friday10 + 5 * 3600, 61, 40},              // and back
        {"America/New_York", 1805007600 - 3600, 97, 120},  // 14 Mar 2027, 02:00 skipped
        {"Australia/Lord_Howe", 1806764400 - 5400, 89, 140},  // 4 Apr 2027, half an hour twice
        {"UTC", 0, 59, 30},  // the zone changes under the jobs' times
    };
    for (const TPhase& phase : phases) {
        bcl::SetTimeZone(phase.Zone);
        if (phase.Start)
            Now = phase.Start;
        for (int i = 0; i < phase.Count; ++i) {
            step(phase.Zone);
            Now += phase.Step;
        }
        // A schedule changed between two ticks is seen by the next scan.
        TJob* demand = JobList[4];
        demand->SetLastRun(bcl::TTime() - 10);
        demand->SetNextRun(bcl::TTime() - 5);
        step(phase.Zone + " after a change");
    }
    EXPECT_GT(runs, 100) << "the table exercises the scan";
}

}  // namespace
