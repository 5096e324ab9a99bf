/*
 * Tests the statistics thread and its key/value table. The table is tested for reply parsing,
 * defaults, numeric reads and saving and loading. Exchanges with a local scripted server, found
 * through QUILLAN_INFO_HOST, check the request sent, the flags raised and the reset of the global
 * usage counters. Survey sending is tested the same way. The run loop is driven by pumping the UI
 * thread's queue, since its connect step runs there. The fixtures set globals shared by many
 * tests: counters, machine id, report date, interval, poll time and fetch deadline. Each test
 * restores them or sets them again.
 */
#include "app/statistics_thread.h"

#include "app/usage_report.h"
#include "engine/dropbox.h"
#include "engine/job.h"
#include "engine/settings.h"
#include "platform/win32/window.h"
#include "tests/engine/job_fakes.h"
#include "tests/netclient/test_servers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;
using nettest::ScriptedServer;

TEST(CurrentInfoReply, KeepsKeyValueLinesWithoutCommentsOrTrailingBlanks) {
    // The expected parse, line by line: "CRMJ: 2 \t \r" keeps its leading blank but loses the
    // trailing blanks and CR, giving " 2". The comment line is dropped, and CRV is cut before its
    // "#". MSGD, whose value starts with "#", is dropped. The lines without a colon or without a
    // key go, and so does the blank line. The last line has no line end and is not kept.
    const std::string body =
        "CRMJ: 2 \t \r\n"
        "# a comment line\n"
        "CRV:1.1d1 # the release\n"
        "MSGD:#not a value\n"
        "no colon here\n"
        ":no key\n"
        "\r\n"
        "CRMJ:3\n"
        "CBV:tail without a line end";
    const Entries expected = {{"CRMJ", " 2"}, {"CRV", "1.1d1"}, {"CRMJ", "3"}};
    EXPECT_EQ(ParseCurrentInfoReply(body), expected);
    EXPECT_TRUE(ParseCurrentInfoReply("CRMJ:2").empty()) << "no line end: nothing";
}

// A fresh table answers from its defaults, yet those defaults do not appear in its entries.
TEST(CurrentInfo, DefaultsKeysInOrderAndNumbersAsAtolReadsThem) {
    TStatThread info(nullptr);
    EXPECT_EQ(info.GetCurrentInfoInt("CC"), 0);
    EXPECT_EQ(info.GetCurrentInfoInt("CRMJ"), 1);
    EXPECT_EQ(info.GetCurrentInfoInt("CRMN"), 16);
    EXPECT_EQ(info.GetCurrentInfoInt("CSP"), 7);
    EXPECT_EQ(info.GetCurrentInfoValue("CRV"), "1.0d4");
    EXPECT_EQ(info.GetCurrentInfoValue("MSGD"), "");

    // "17abc" would read as 17 by atol but is overwritten by the SetCurrentInfoInt below. "  42"
    // reads as 42 because atol skips leading blanks, and "letters" reads as 0.
    info.SetCurrentInfoValue("CRMN", "17abc");
    info.SetCurrentInfoValue("crmn", "  42");
    info.SetCurrentInfoValue("X", "letters");
    info.SetCurrentInfoInt("CRMN", 18);
    // CC reads 3 after three distinct keys are set; setting CRMN a second time adds no entry.
    EXPECT_EQ(info.GetCurrentInfoInt("CC"), 3);
    EXPECT_EQ(info.GetCurrentInfoInt("CRMN"), 18);
    EXPECT_EQ(info.GetCurrentInfoInt("crmn"), 42) << "keys differ by case";
    EXPECT_EQ(info.GetCurrentInfoInt("X"), 0);
    const Entries order = {{"CRMN", "18"}, {"crmn", "  42"}, {"X", "letters"}};
    EXPECT_EQ(info.GetCurrentInfoEntries(), order);
}

TEST(CurrentInfo, SavedEncipheredAndLoadedBackExactlyAtAnyLength) {
    // The process id keeps this key apart from the key used by any other test run at the same
    // time.
    const std::string appKey = "Software\\QuillanTest\\CurrentInfo" + std::to_string(::getpid());
    // A 3000-character value checks that saving and loading are not limited to short values.
    const std::string longValue(3000, 'v');
    {
        TStatThread info(nullptr);
        info.SetCurrentInfoValue("MSG01", "Hello, world");
        info.SetCurrentInfoValue("EMPTY", "");
        info.SetCurrentInfoValue("LONG", longValue);
        info.SetCurrentInfoValue("X8", "12345678");
        info.SaveCurrentInfo(appKey);
    }
    TStatThread loaded(nullptr);
    loaded.LoadCurrentInfo(appKey);
    const Entries expected = {{"MSG01", "Hello, world"}, {"LONG", longValue}, {"X8", "12345678"}};
    EXPECT_EQ(loaded.GetCurrentInfoEntries(), expected) << "the empty value is not stored";
}

// The information server of the tests: each connection's request line is
// recorded and answered with the next reply.
class InfoServer {
public:
    // The handler reads Replies and Requests through this. Both are declared before Server, so
    // they are constructed before the server can accept a connection.
    explicit InfoServer(std::vector<std::string> replies)
        : Replies(std::move(replies)),
          Server(
              [this](int fd, int index) {
                  Requests.push_back(nettest::ReadLine(fd));
                  // Reads and drops the header lines up to the blank CRLF line, or until a read
                  // comes back empty.
                  for (std::string line; (line = nettest::ReadLine(fd)) != "\r\n" && !line.empty();) {
                  }
                  // Connections beyond the scripted replies are closed without an answer.
                  if (index < int(Replies.size()))
                      nettest::SendAll(fd, Replies[std::size_t(index)]);
                  ::close(fd);
              },
              int(Replies.size())) {
        Host = "127.0.0.1:" + std::to_string(Server.Port());
        // The code under test takes its server from this variable. The destructor removes it, so a
        // later test sees no host.
        setenv("QUILLAN_INFO_HOST", Host.c_str(), 1);
    }
    ~InfoServer() { unsetenv("QUILLAN_INFO_HOST"); }

    static std::string Reply(const std::string& body) {
        // Content-length is the body's byte count: "CRMJ:2\n" gives 7.
        return "HTTP/1.0 200 OK\r\nContent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    // Public so a test can replace the replies after construction, once Host is known. The handler
    // reads them only when a connection arrives.
    std::vector<std::string> Replies;
    std::vector<std::string> Requests;
    ScriptedServer Server;
    std::string Host;
};

class ExchangeTest : public ::testing::Test {
protected:
    // MachineId is expected in the request as 00ABCDEF. Counters 0 and 29 start non-zero so their
    // reset can be seen. After a report, NextReportDate is expected to move by ReportInterval
    // days.
    void SetUp() override {
        MachineId = 0x00ABCDEF;
        UsageCounters.fill(0);
        UsageCounters[0] = 3;
        UsageCounters[29] = 0x7FFF;
        NextReportDate = bcl::TDate(1, 1, 2030);
        ReportInterval = 7;
    }
};

// CNRF is expected to be 1 when the reply's CRMJ and CRMN exceed the defaults 1 and 16, as with
// 1.17 or 2.0. It is expected to be 0 when they equal the defaults (" 1" reads as 1) or when they
// are absent.
TEST_F(ExchangeTest, SendsTheCountersAndRaisesTheReleaseFlagByVersion) {
    const struct {
        const char* Reply;
        long Flag;
    } cases[] = {
        {"CRMJ:1\nCRMN:17\n", 1},
        {"CRMJ:2\nCRMN:0\n", 1},
        {"CRMJ: 1\nCRMN:16\n", 0},
        {"CSN:4\n", 0},
    };
    for (const auto& c : cases) {
        InfoServer server({InfoServer::Reply(c.Reply)});
        TStatThread stats(nullptr);
        // Set again on each pass, because the previous exchange left counter 0 at 1.
        UsageCounters[0] = 3;
        ASSERT_TRUE(stats.SendStatsAndCheckVersion()) << c.Reply;
        server.Server.Join();
        EXPECT_EQ(stats.GetCurrentInfoInt("CNRF"), c.Flag) << c.Reply;
        EXPECT_EQ(stats.GetCurrentInfoInt("CNBF"), 0);
        EXPECT_EQ(UsageCounters[0], 1) << "reset as the report was made";
        EXPECT_EQ(UsageCounters[29], 0);
    }
    InfoServer server({InfoServer::Reply("MSGD:12/01/2026\n")});
    TStatThread stats(nullptr);
    UsageCounters.fill(0);
    UsageCounters[0] = 2;
    UsageCounters[26] = 0x10;
    const bcl::TDate before = NextReportDate;
    ASSERT_TRUE(stats.SendStatsAndCheckVersion());
    server.Server.Join();
    // STATS holds 30 four-digit hex counters: 0002 for counter 0, 0010 at index 26 and zeros
    // elsewhere, followed by a Z. VERSION is "C" plus the default CRV.
    std::string stats30 = "0002";
    for (int i = 1; i < 30; ++i)
        stats30 += i == 26 ? "0010" : "0000";
    EXPECT_EQ(server.Requests.at(0),
              "GET /cgi-bin/quillan.logstats.pl?MACHINEID=00ABCDEF&VERSION=C1.0d4&STATS=" + stats30 +
                  "Z HTTP/1.0\r\n");
    // An MSGD in the reply is expected to raise CNMF and to be kept under MSGLD.
    EXPECT_EQ(stats.GetCurrentInfoInt("CNMF"), 1);
    EXPECT_EQ(stats.GetCurrentInfoValue("MSGLD"), "12/01/2026");
    EXPECT_EQ(NextReportDate, before + 7L);
}

TEST_F(ExchangeTest, AChangedServerNumberRaisesTheDataFlagOnceAndIsRemembered) {
    TStatThread stats(nullptr);
    // CNDF starts raised, so the second step shows that an unchanged number writes 0 rather than
    // leaving the flag as it was.
    stats.SetCurrentInfoInt("CNDF", 1);
    const struct {
        const char* Reply;
        long Flag;
        const char* Remembered;
    } steps[] = {
        {"CSN:5\n", 1, "5"},  // first number seen
        {"CSN:5\n", 0, "5"},  // the same again
        {"CSN:6\n", 1, "6"},
        {"MSGD:x\n", 0, "6"},  // no CSN in the reply: the table keeps 6
    };
    for (const auto& step : steps) {
        InfoServer server({InfoServer::Reply(step.Reply)});
        ASSERT_TRUE(stats.SendStatsAndCheckVersion()) << step.Reply;
        server.Server.Join();
        EXPECT_EQ(stats.GetCurrentInfoInt("CNDF"), step.Flag) << step.Reply;
        EXPECT_EQ(stats.GetNewDataFlag(), step.Flag != 0) << step.Reply;
        EXPECT_EQ(stats.GetCurrentInfoValue("CLSN"), step.Remembered) << step.Reply;
    }
    stats.ClearNewDataFlag();
    EXPECT_FALSE(stats.GetNewDataFlag());
}

TEST_F(ExchangeTest, NoCountMadeDuringTheReportsIsLost) {
    // Each connection answers an empty document; the STATS field of every
    // request is kept.
    std::vector<std::string> requests;
    // The optional lets the server be destroyed before requests is read, so no handler still
    // appends to it during the sum.
    std::optional<ScriptedServer> server;
    server.emplace(
        [&](int fd, int) {
            requests.push_back(nettest::ReadLine(fd));
            for (std::string line; (line = nettest::ReadLine(fd)) != "\r\n" && !line.empty();) {
            }
            nettest::SendAll(fd, InfoServer::Reply(""));
        },
        100000);
    setenv("QUILLAN_INFO_HOST", ("127.0.0.1:" + std::to_string(server->Port())).c_str(), 1);
    UsageCounters.fill(0);
    // Below the limit even if no report came between: every count must arrive.
    constexpr int Counts = 20000;
    std::atomic<bool> counting{true};
    std::thread counter([&] {
        for (int i = 0; i < Counts; ++i) {
            // Counter index 1, whose field in STATS is the second group of four hex digits.
            CountUsage(2);
            // The short pauses spread the counts over many reports, so counting and reporting
            // overlap.
            if (i % 8 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        counting = false;
    });
    TStatThread stats(nullptr);
    int reports = 0;
    // At least one report is made even if counting finished before the loop began.
    while (counting || reports == 0) {
        ASSERT_TRUE(stats.SendStatsAndCheckVersion());
        ++reports;
    }
    counter.join();
    // One last report after the join collects the counts made since the previous one.
    ASSERT_TRUE(stats.SendStatsAndCheckVersion());
    unsetenv("QUILLAN_INFO_HOST");
    server.reset();
    long reported = 0;
    for (const std::string& request : requests) {
        const std::size_t at = request.find("&STATS=");
        ASSERT_NE(at, std::string::npos) << request;
        // at + 7 skips "&STATS=" and + 4 skips counter 0's field, leaving counter 1's four hex
        // digits.
        reported += std::strtol(request.substr(at + 7 + 4, 4).c_str(), nullptr, 16);
    }
    // The counts reported plus those still in the table must equal the counts made. A count added
    // between reading a counter and resetting it would be missing here.
    EXPECT_EQ(reported + UsageCounters[1], Counts) << "over " << requests.size() << " reports";
}

TEST_F(ExchangeTest, QueuesANewReleaseOnceAndFetchesTheAntiVirusListWhenItsVersionRises) {
    DropBoxQueue::Settings settings = DropBoxQueue::ReadSettings();
    settings.AutoRel = true;
    settings.RelFilename = "/tmp/releases/";
    ASSERT_TRUE(DropBoxQueue::WriteSettings(settings));
    // Counted first, because the queue may already hold entries from earlier tests.
    const std::size_t queuedBefore = DropBoxQueue::LiveEntries().size();

    // Two connections are scripted. The replies are set after construction because the first reply
    // needs this server's Host.
    InfoServer server({"", ""});
    // Version 2.0 exceeds the defaults, and CRCF names the release file. AVFV 3 is above the
    // current list version, so the list at AVFN is fetched from this same server.
    const std::string reply = "CRMJ:2\nCRMN:0\nCRCF:files.example/pub/rel/quillan2.zip\nAVFV:3\nAVFN:" +
                              server.Host + "/av.txt\n";
    server.Replies = {InfoServer::Reply(reply), InfoServer::Reply("AVCNT:2\nAVN1:First\nAVN2:Second\n")};
    TStatThread stats(nullptr);
    ASSERT_TRUE(stats.SendStatsAndCheckVersion());
    server.Server.Join();
    ASSERT_EQ(server.Requests.size(), 2u);
    EXPECT_EQ(server.Requests[1], "GET /av.txt HTTP/1.0\r\n");
    EXPECT_EQ(stats.GetCurrentInfoValue("AVN2"), "Second");
    const auto queued = DropBoxQueue::LiveEntries();
    ASSERT_EQ(queued.size(), queuedBefore + 1);
    // A CRCF without a scheme is expected to be queued as ftp and split at its first slash into
    // host and file. Its local path is RelFilename plus the file's base name.
    EXPECT_EQ(queued.back().Protocol, "ftp");
    EXPECT_EQ(queued.back().HostName, "files.example");
    EXPECT_EQ(queued.back().FileName, "pub/rel/quillan2.zip");
    EXPECT_EQ(queued.back().Local, "/tmp/releases/quillan2.zip");

    // With the same reply again, AVFV is no longer above the stored version, so only the report
    // request is expected.
    InfoServer again({InfoServer::Reply(reply)});
    ASSERT_TRUE(stats.SendStatsAndCheckVersion());
    again.Server.Join();
    EXPECT_EQ(again.Requests.size(), 1u) << "AVFV did not rise again";
    EXPECT_EQ(DropBoxQueue::LiveEntries().size(), queuedBefore + 1) << "a duplicate adds nothing";
}

TEST_F(ExchangeTest, ABrokenHeaderOrASilentServerFailsTheExchange) {
    {
        // The header lines end in LF alone, so the reply never has the CRLF CRLF separator and is
        // expected to be refused.
        InfoServer server({"HTTP/1.0 200 OK\r\n\n\nCRMJ:2\n"});
        TStatThread stats(nullptr);
        EXPECT_FALSE(stats.SendStatsAndCheckVersion()) << "a header ended by a lone LF";
        server.Server.Join();
    }
    ScriptedServer silent([](int fd, int) {
        for (std::string line; (line = nettest::ReadLine(fd)) != "\r\n" && !line.empty();) {
        }
        char byte;
        ::recv(fd, &byte, 1, 0);  // waits for the client to give up
        ::close(fd);
    });
    setenv("QUILLAN_INFO_HOST", ("127.0.0.1:" + std::to_string(silent.Port())).c_str(), 1);
    // The deadline is static and shared, so it is set back to 60 at the end for later tests.
    TStatThread::FetchDeadlineSeconds = 1;
    TStatThread stats(nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(stats.SendStatsAndCheckVersion());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(900)) << "it waited for the server";
    // Far above the one-second limit: only a wait without end runs into it.
    EXPECT_LT(took, std::chrono::seconds(30));
    silent.Join();
    TStatThread::FetchDeadlineSeconds = 60;
    unsetenv("QUILLAN_INFO_HOST");
}

TEST_F(ExchangeTest, ASilentServerHoldsTheSurveyOnlyForTheFetchsTimeLimit) {
    ScriptedServer silent([](int fd, int) {
        for (std::string line; (line = nettest::ReadLine(fd)) != "\r\n" && !line.empty();) {
        }
        char byte;
        ::recv(fd, &byte, 1, 0);  // waits for the client to give up
    });
    setenv("QUILLAN_INFO_HOST", ("127.0.0.1:" + std::to_string(silent.Port())).c_str(), 1);
    // Any value other than "S" is a survey still to send.
    AppSettings().Survey01.Set("1010");
    TStatThread::FetchDeadlineSeconds = 1;
    TStatThread stats(nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(stats.SendSurvey()) << "any outcome marks the survey as sent";
    // Far above the one-second limit: only a wait without end runs into it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(AppSettings().Survey01.Get(), "S");
    TStatThread::FetchDeadlineSeconds = 60;
    unsetenv("QUILLAN_INFO_HOST");
}

TEST_F(ExchangeTest, TheSurveyIsSentOnceWithBlanksAsUnderscores) {
    InfoServer server({InfoServer::Reply("")});
    AppSettings().Survey01.Set("1010 other 0");
    TStatThread stats(nullptr);
    EXPECT_TRUE(stats.SendSurvey());
    server.Server.Join();
    EXPECT_EQ(server.Requests.at(0),
              "GET /cgi-bin/quillan.logsurvey.pl?MACHINEID=00ABCDEF&SURVEY=1010_other_0 HTTP/1.0\r\n");
    EXPECT_EQ(AppSettings().Survey01.Get(), "S");
    AppSettings().Survey01.Set(std::string(2000, 'x'));
    // Even a 2000-character survey must give a query of at most 1023 bytes.
    EXPECT_LE(TStatThread::SurveyQuery("h").size(), 1023u);
}

TEST(StatThread, WithoutAHostNothingIsSentAndStopEndsItPromptly) {
    unsetenv("QUILLAN_INFO_HOST");
    EXPECT_EQ(TStatThread::InfoHost(), "");
    // A pause far longer than the wait below: only Stop can end it in time.
    const int poll = std::exchange(TStatThread::PollMilliseconds, 600000);
    TStatThread stats(nullptr);
    stats.RequestExchange();
    ASSERT_TRUE(stats.Start());
    stats.Stop();
    // Stop must wake the thread from its 600-second poll well within this 30-second wait.
    EXPECT_EQ(stats.WaitForExit(30000), win32::WAIT_OBJECT_0);
    TStatThread::PollMilliseconds = poll;
}

// The statistics thread's connect step, with a hook the test sets: it runs
// on the UI thread, as the real step does.
class THookedConnect : public jobfakes::TFakeConnect {
public:
    using TFakeConnect::TFakeConnect;
    // Static, so the test can set it before the thread builds its own step through the registered
    // kind.
    static inline std::function<void()> OnExecute;
    int Execute(owl::TWindow* parent) override {
        if (OnExecute)
            OnExecute();
        return TFakeConnect::Execute(parent);
    }
};

class RunLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        jobfakes::RegisterFakeKinds();
        // Registering kind 1 as the hooked step makes the thread's connect step run OnExecute.
        RegisterActionKind(1, &jobfakes::Create<THookedConnect>, &jobfakes::Copy<THookedConnect>);
        jobfakes::Events().clear();
        TStatThread::PollMilliseconds = 10;
        ConnectedByJob = 1;
    }
    // The poll interval, ConnectedByJob and the host variable are globals, so each one is reset
    // for the tests that follow.
    void TearDown() override {
        THookedConnect::OnExecute = nullptr;
        TStatThread::PollMilliseconds = 3000;
        ConnectedByJob = 0;
        unsetenv("QUILLAN_INFO_HOST");
    }
    // Serves the UI thread's queue until `done` or the bound passes.
    static bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds bound) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            // The thread's connect step runs on this thread, so it only proceeds while messages
            // are dispatched here.
            win32::DispatchQueuedMessages();
        }
        return true;
    }
};

TEST_F(RunLoopTest, WithAJobsConnectionButNoHostTheRequestIsDroppedUnsent) {
    unsetenv("QUILLAN_INFO_HOST");
    TStatThread stats(nullptr);
    stats.RequestExchange();
    ASSERT_TRUE(stats.Start());
    EXPECT_TRUE(PumpUntil([&] { return !stats.IsExchangeRequested(); }, std::chrono::seconds(10)));
    stats.Stop();
    EXPECT_EQ(stats.WaitForExit(2000), win32::WAIT_OBJECT_0);
    EXPECT_TRUE(jobfakes::Events().empty()) << "no connect step without a host";
    EXPECT_FALSE(stats.IsBusy());
}

TEST_F(RunLoopTest, TheUiThreadReadsTheTableWhileItRunsTheThreadsConnectStep) {
    // The scheduler tick and the menu enablers read the table on the UI
    // thread, also from inside the connect step's message pump.
    InfoServer server({InfoServer::Reply("CRMJ:2\n")});
    AppSettings().Survey01.Set("S");
    TStatThread stats(nullptr);
    std::atomic<bool> readInTime{false};
    // Kept outside the step: a read still blocked must not hold the step.
    std::future<long> read;
    THookedConnect::OnExecute = [&] {
        // The read runs on another thread with 5 seconds to finish. If the table stayed locked
        // across the step, the read would block there.
        read = std::async(std::launch::async, [&] { return stats.GetCurrentInfoInt("CC"); });
        readInTime = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    };
    stats.RequestExchange();
    ASSERT_TRUE(stats.Start());
    // CRMJ 2 shows the reply was applied, and IsBusy false shows the exchange has ended.
    const bool served =
        PumpUntil([&] { return stats.GetCurrentInfoInt("CRMJ") == 2 && !stats.IsBusy(); }, std::chrono::seconds(20));
    stats.Stop();
    EXPECT_EQ(stats.WaitForExit(5000), win32::WAIT_OBJECT_0);
    EXPECT_TRUE(readInTime) << "the table stayed locked while the thread waited for the UI thread";
    EXPECT_TRUE(served);
    EXPECT_FALSE(stats.IsExchangeRequested());
}

TEST_F(RunLoopTest, ABusyExchangeIsSetBeforeTheUiThreadGoesOn) {
    // A server that holds the reply until the test lets it go.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ScriptedServer server([released](int fd, int) {
        for (std::string line; (line = nettest::ReadLine(fd)) != "\r\n" && !line.empty();) {
        }
        // Holding the reply keeps the exchange in progress while IsBusy is sampled.
        released.wait();
        nettest::SendAll(fd, InfoServer::Reply("CRMJ:2\n"));
    });
    setenv("QUILLAN_INFO_HOST", ("127.0.0.1:" + std::to_string(server.Port())).c_str(), 1);
    AppSettings().Survey01.Set("S");
    TStatThread stats(nullptr);
    bool busyAfterStep = false;
    THookedConnect::OnExecute = nullptr;
    stats.RequestExchange();
    ASSERT_TRUE(stats.Start());
    // The first UI call the thread makes is its connect step; right after
    // it the UI thread must already see the exchange as busy.
    ASSERT_TRUE(PumpUntil([&] { return !jobfakes::Events().empty(); }, std::chrono::seconds(10)));
    // Sampled right after the connect step's event appears, before the reply is let go.
    busyAfterStep = stats.IsBusy();
    release.set_value();
    EXPECT_TRUE(PumpUntil([&] { return !stats.IsBusy(); }, std::chrono::seconds(20)));
    stats.Stop();
    EXPECT_EQ(stats.WaitForExit(5000), win32::WAIT_OBJECT_0);
    EXPECT_TRUE(busyAfterStep) << "a Disconnect could come between the connect step and the exchange";
}

}  // namespace
