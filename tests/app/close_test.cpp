// The program itself, headless on a private store, closed in order while a
// job waits: SIGTERM ends it within seconds, the run's result is saved as a
// failure and the store stays whole.
#include "actions/ftp/group.h"
#include "actions/ftp/kinds.h"
#include "actions/local/close_program.h"
#include "actions/local/kinds.h"
#include "actions/local/log_entry.h"
#include "actions/local/run_program.h"
#include "actions/net/kinds.h"
#include "actions/net/pop3_check.h"
#include "engine/action_type.h"
#include "engine/job.h"
#include "engine/settings.h"
#include "platform/owl/appinstance.h"
#include "platform/win32/registry/registry.h"
#include "tests/support/child_process.h"
#include "tests/support/silent_name_server.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The program ends well within a second of SIGTERM; only a hang runs into
// this, and it is still below the 30 s a silent FTP server would hold it.
constexpr auto kCloseBound = 20s;

constexpr short RunProgramKind = 10;
constexpr short Pop3Kind = 5;
constexpr short FtpGroupKind = 15;
constexpr short FtpMakeDirKind = 20;
constexpr short LogEntryKind = 24;
constexpr short CloseQuillanKind = 30;

// Each test's own log: tests of one process share the store.
std::string LogFile() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return testenv::TempDir() + "/" + (test ? test->name() : "none") + ".log";
}

// A store as a returning user has it, with the jobs the test adds.
void PrepareSettings() {
    TAppSettings& s = AppSettings();
    s.NoSplash.Set(true);
    s.Survey01.Set("REFUSED");
    s.LogFilename.Set(LogFile());
    s.Flush();
}

template <class Kind, class Configure>
void AddAction(TJob& job, short kind, short id, Configure configure) {
    RegisterFtpActionKinds();
    RegisterNetActionKinds();
    RegisterLocalActionKinds();
    auto action = CreateJobAction(kind, job.KeyPath(), id);
    auto* typed = dynamic_cast<Kind*>(action.get());
    ASSERT_NE(typed, nullptr);
    configure(*typed);
    job.Actions.push_back(std::move(action));
}

template <class Kind, class Configure>
void StoreJob(short id, const std::string& description, short kind, Configure configure) {
    TJob job(id);
    job.Description.Set(description);
    AddAction<Kind>(job, kind, 0x40, configure);
    job.SaveToRegistry();
}

// A job of one Log File Entry action that writes `line`.
void StoreNoteJob(short id, const std::string& description, const std::string& line) {
    StoreJob<TJobAction_LogEntry>(id, description, LogEntryKind,
                                  [&](TJobAction_LogEntry& note) { note.Message = line; });
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lines of the log whose message (after the time stamp) is exactly `message`.
int Count(const std::string& log, const std::string& message) {
    int n = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > message.size() && line.compare(line.size() - message.size() - 1,
                                                         std::string::npos, " " + message) == 0)
            ++n;
    return n;
}

// Waits, for at most the bound, until the file another process writes
// satisfies the condition.
template <class Condition>
bool WaitForFile(const std::string& path, Condition condition, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    for (;;) {
        if (condition(ReadFile(path)))
            return true;
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
}

// The stored result of a job and whether the store opens whole.
short StoredResult(short id) {
    win32::RegistryClose();
    std::string error;
    EXPECT_EQ(win32::RegistryOpen(&error), win32::ERROR_SUCCESS) << error;
    TJob job(id);
    job.LoadFromRegistry();
    return job.LastRunStatus.Get();
}

// Waits for one line on a FIFO that a started program writes.
std::string ReadFifo(const std::string& path, std::chrono::milliseconds timeout) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return {};
    std::string text;
    const auto deadline = Clock::now() + timeout;
    while (text.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left.count())) <= 0)
            break;
        char buffer[64];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, std::size_t(n));
        else if (n == 0)
            // No writer yet (or gone): wait for one without spinning.
            poll(&p, 0, 20);
    }
    close(fd);
    return text;
}

// A peer that takes the connection and then says nothing, for ever.
class SilentPeer {
public:
    SilentPeer() {
        Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(Listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(Listener, reinterpret_cast<sockaddr*>(&addr), &len);
        Port = ntohs(addr.sin_port);
        listen(Listener, 4);
    }
    ~SilentPeer() {
        if (Accepted >= 0)
            close(Accepted);
        close(Listener);
    }
    bool WaitForClient(std::chrono::milliseconds timeout) {
        pollfd p{Listener, POLLIN, 0};
        if (poll(&p, 1, int(timeout.count())) <= 0)
            return false;
        Accepted = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
        return Accepted >= 0;
    }
    int Port = 0;

private:
    int Listener = -1;
    int Accepted = -1;
};

// The program, headless, on the test's store and a runtime folder of its own.
class HeadlessProgram {
public:
    // jobName empty: no run request. Copies given the same runtime folder
    // find each other; others do not.
    explicit HeadlessProgram(const std::string& jobName,
                             const std::string& runtimeDir = RuntimeFolder("runtime"))
        : RuntimeDir(runtimeDir),
          ErrorFile(testenv::TempPath("quillan.err")),
          Process("/bin/sh",
                  {"-c", "XDG_RUNTIME_DIR='" + RuntimeDir +
                             "' QT_QPA_PLATFORM=offscreen exec '" + QUILLAN_PROGRAM + "'" +
                             (jobName.empty() ? std::string() : " '-run:" + jobName + "'") +
                             " 2>'" + ErrorFile + "'"}) {}

    static std::string RuntimeFolder(const std::string& name) {
        static int made = 0;
        const std::string path = testenv::TempPath(name + std::to_string(++made));
        mkdir(path.c_str(), 0700);
        return path;
    }

    std::string Errors() const {
        std::ifstream in(ErrorFile);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // SIGTERM, then how long the program took to end (or nothing).
    std::optional<std::chrono::milliseconds> Terminate(std::chrono::milliseconds bound) {
        const auto sent = Clock::now();
        EXPECT_TRUE(Process.Signal(SIGTERM));
        if (Process.Wait(bound) < 0)
            return std::nullopt;
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
    }

    std::string RuntimeDir;
    std::string ErrorFile;
    testenv::ChildProcess Process;
};

class OrderlyClose : public ::testing::Test {
protected:
    void SetUp() override { PrepareSettings(); }
    void TearDown() override { win32::RegistryClose(); }

    void Release() {
        // The program opens the store on its own.
        ExitAppSettings();
        win32::RegistryClose();
    }

    // Runs the stored job, whose action reaches the peer and waits on it:
    // SIGTERM then ends the program within seconds with the failure saved.
    void ExpectSigtermEndsTheWait(SilentPeer& peer, const std::string& jobName, short id) {
        Release();
        HeadlessProgram quillan(jobName);
        ASSERT_TRUE(peer.WaitForClient(20s)) << quillan.Errors();

        ASSERT_TRUE(quillan.Terminate(kCloseBound))
            << "still running after SIGTERM: " << quillan.Errors();
        EXPECT_EQ(StoredResult(id), 2) << quillan.Errors();
    }
};

TEST_F(OrderlyClose, SigtermWhileAJobWaitsOnAProgramEndsWithinSecondsAndSavesAFailure) {
    const std::string fifo = testenv::TempPath("started.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    StoreJob<TJobAction_RunProgram>(0x51, "Wait On Sleep", RunProgramKind,
                                    [&](TJobAction_RunProgram& run) {
                                        run.SetProgram("/bin/sh");
                                        // "$$" is the macro for one "$".
                                        run.SetCmdLine("-c \"echo $$$$ > '" + fifo +
                                                       "'; exec sleep 45\"");
                                        run.SetWait(true);
                                    });
    Release();
    HeadlessProgram quillan("Wait On Sleep");
    const std::string started = ReadFifo(fifo, 20s);
    ASSERT_FALSE(started.empty()) << "the waited program did not start: " << quillan.Errors();
    const pid_t waited = pid_t(std::atoi(started.c_str()));

    ASSERT_TRUE(quillan.Terminate(kCloseBound))
        << "still running after SIGTERM: " << quillan.Errors();
    // Stop leaves a started program running; so does the close.
    EXPECT_EQ(kill(waited, 0), 0) << "the waited program was ended";
    kill(waited, SIGKILL);
    EXPECT_EQ(StoredResult(0x51), 2) << quillan.Errors();
}

TEST_F(OrderlyClose, SigtermWhileAJobWaitsOnASilentPeerEndsWithinSecondsAndSavesAFailure) {
    SilentPeer peer;
    StoreJob<TJobAction_POP3CheckMail>(0x52, "Silent Mail", Pop3Kind,
                                       [&](TJobAction_POP3CheckMail& check) {
                                           check.Hostname = "127.0.0.1";
                                           check.Port = short(peer.Port);
                                           check.Username = "user";
                                           check.Password = "secret";
                                       });
    ExpectSigtermEndsTheWait(peer, "Silent Mail", 0x52);
}

// The FTP client waits for a reply in one blocking call, which the UI thread
// cannot leave to see the posted close.
TEST_F(OrderlyClose, SigtermWhileAnFtpGroupWaitsOnASilentServerEndsWithinSeconds) {
    SilentPeer peer;
    {
        TJob job(0x54);
        job.Description.Set("Silent Server");
        AddAction<TJobAction_FTPSuper>(job, FtpGroupKind, 0x40, [&](TJobAction_FTPSuper& group) {
            group.Hostname = "127.0.0.1";
            group.Port = short(peer.Port);
            group.Username = "user";
            group.Password = "secret";
            group.AddChild(
                CreateJobAction(FtpMakeDirKind, group.KeyPath(job.KeyPath()), 0x41));
        });
        job.SaveToRegistry();
    }
    ExpectSigtermEndsTheWait(peer, "Silent Server", 0x54);
}

// The FTP client looks the host name up on the UI thread's behalf; a name
// server that never answers must not keep the close waiting.
TEST_F(OrderlyClose, SigtermWhileAnFtpGroupLooksUpANameOnASilentNameServerEndsWithinSeconds) {
    testenv::SilentNameServer dns;
    if (!dns.Failure().empty())
        QUILLAN_SKIP_WITHOUT_SERVER(dns.Failure());
    {
        TJob job(0x55);
        job.Description.Set("Silent Names");
        AddAction<TJobAction_FTPSuper>(job, FtpGroupKind, 0x40, [&](TJobAction_FTPSuper& group) {
            group.Hostname = testenv::SilentNameServer::Name();
            group.Port = 21;
            group.Username = "user";
            group.Password = "secret";
            group.AddChild(
                CreateJobAction(FtpMakeDirKind, group.KeyPath(job.KeyPath()), 0x41));
        });
        job.SaveToRegistry();
    }
    Release();
    const long mark = dns.Mark();
    HeadlessProgram quillan("Silent Names");
    ASSERT_TRUE(dns.WaitForQuery(mark, testenv::SilentNameServer::QueryGuardMs)) << "the name was not looked up: " << quillan.Errors();
    // Below what the resolver would wait, yet still far above the usual close.
    ASSERT_TRUE(
        quillan.Terminate(std::chrono::seconds(testenv::SilentNameServer::ResolverWaitS / 2)))
        << "still running after SIGTERM: " << quillan.Errors();
    EXPECT_EQ(StoredResult(0x55), 2) << quillan.Errors();
}

TEST_F(OrderlyClose, CloseQuillanProgramEndsTheProgramOnceTheRunIsSaved) {
    TJob job(0x53);
    job.Description.Set("Close Me");
    AddAction<TJobAction_CloseQuillan>(job, CloseQuillanKind, 0x40, [](auto&) {});
    // The job's later actions still run before the window closes.
    AddAction<TJobAction_LogEntry>(job, LogEntryKind, 0x41,
                                   [](TJobAction_LogEntry& note) { note.Message = "after close"; });
    job.SaveToRegistry();
    Release();
    HeadlessProgram quillan("Close Me");
    EXPECT_EQ(quillan.Process.Wait(20s), 0) << "the program did not end: " << quillan.Errors();
    EXPECT_EQ(Count(ReadFile(LogFile()), "after close"), 1);
    EXPECT_EQ(StoredResult(0x53), 1);
}

class HandOver : public OrderlyClose {};

// The shell command of a copy that asks the program meeting it in
// `runtimeDir` to run `name`; `redirect` is appended as it stands.
std::vector<std::string> RunRequestCommand(const std::string& runtimeDir, const std::string& name,
                                           const std::string& redirect = "") {
    return {"-c", "XDG_RUNTIME_DIR='" + runtimeDir + "' QT_QPA_PLATFORM=offscreen exec '" +
                      QUILLAN_PROGRAM + "' '-run:" + name + "'" + redirect};
}

// Copies of `-run:NAME` handed to the running program, started at once.
std::vector<std::unique_ptr<testenv::ChildProcess>> RunRequests(const std::string& runtimeDir,
                                                                const std::string& name,
                                                                int copies) {
    std::vector<std::unique_ptr<testenv::ChildProcess>> started;
    for (int i = 0; i < copies; ++i)
        started.push_back(std::make_unique<testenv::ChildProcess>(
            "/bin/sh", RunRequestCommand(runtimeDir, name)));
    return started;
}

TEST_F(HandOver, ManySimultaneousRunRequestsAreAnsweredAndAllRun) {
    StoreNoteJob(0x61, "Note", "note written");
    Release();
    HeadlessProgram quillan("Note");
    ASSERT_TRUE(WaitForFile(
        LogFile(), [](const std::string& log) { return Count(log, "note written") == 1; }, 20s))
        << quillan.Errors();

    constexpr int Copies = 50;
    for (auto& copy : RunRequests(quillan.RuntimeDir, "Note", Copies))
        EXPECT_EQ(copy->Wait(20s), 0);
    EXPECT_TRUE(WaitForFile(
        LogFile(),
        [](const std::string& log) { return Count(log, "note written") == 1 + Copies; }, 60s))
        << Count(ReadFile(LogFile()), "note written") << " runs";
    EXPECT_TRUE(quillan.Terminate(kCloseBound));
}

TEST_F(HandOver, RunRequestsAreAnsweredWhileAJobStillRuns) {
    const std::string started = testenv::TempPath("busy.started");
    const std::string release = testenv::TempPath("busy.release");
    StoreJob<TJobAction_RunProgram>(0x66, "Busy", RunProgramKind, [&](TJobAction_RunProgram& run) {
        run.SetProgram("/bin/sh");
        run.SetCmdLine("-c \"touch '" + started + "'; timeout 60 sh -c 'until [ -e " + release +
                       " ]; do sleep 0.1; done'\"");
        run.SetWait(true);
    });
    StoreNoteJob(0x67, "Note", "note written");
    Release();
    HeadlessProgram quillan("Busy");
    ASSERT_TRUE(WaitForFile(
        started, [&](const std::string&) { return ::access(started.c_str(), F_OK) == 0; }, 20s))
        << "the busy job did not start: " << quillan.Errors();

    // Every copy is answered while the job it would wait behind still runs.
    for (auto& copy : RunRequests(quillan.RuntimeDir, "Note", 20))
        EXPECT_EQ(copy->Wait(20s), 0) << "a copy waited for the running job";
    EXPECT_EQ(Count(ReadFile(LogFile()), "note written"), 0);

    std::ofstream(release).put('x');
    EXPECT_TRUE(WaitForFile(
        LogFile(), [](const std::string& log) { return Count(log, "note written") >= 1; }, 30s))
        << quillan.Errors();
    EXPECT_TRUE(quillan.Terminate(kCloseBound));
    EXPECT_EQ(StoredResult(0x66), 1) << quillan.Errors();
}

TEST_F(HandOver, ARequestIsHandedOverWhileAnotherProcessHoldsTheStore) {
    StoreNoteJob(0x62, "Note", "note written");
    Release();
    HeadlessProgram quillan("Note");
    ASSERT_TRUE(WaitForFile(
        LogFile(), [](const std::string& log) { return Count(log, "note written") == 1; }, 20s))
        << quillan.Errors();
    // This process holds the store's write lock meanwhile.
    ASSERT_EQ(win32::RegBeginTransaction(), win32::ERROR_SUCCESS);
    win32::HKEY key = 0;
    ASSERT_EQ(win32::RegCreateKey(win32::HKEY_CLASSES_ROOT, "Software\\Held", &key),
              win32::ERROR_SUCCESS);
    win32::RegCloseKey(key);
    testenv::ChildProcess second("/bin/sh", RunRequestCommand(quillan.RuntimeDir, "Note", " 2>&1"));
    // Its request is taken although the store stays held beyond the store's
    // own patience (10 s).
    EXPECT_EQ(second.Wait(30s), 0);
    win32::RegEndTransaction(true);
    EXPECT_TRUE(WaitForFile(
        LogFile(), [](const std::string& log) { return Count(log, "note written") == 2; }, 30s))
        << "the handed-over request was lost";
    EXPECT_TRUE(quillan.Terminate(kCloseBound));
}

TEST_F(HandOver, ARunRequestForNoJobIsLoggedByTheRunningCopy) {
    StoreNoteJob(0x63, "Note", "note written");
    Release();
    HeadlessProgram quillan("Note");
    ASSERT_TRUE(WaitForFile(
        LogFile(), [](const std::string& log) { return Count(log, "note written") == 1; }, 20s))
        << quillan.Errors();
    testenv::ChildProcess second("/bin/sh", RunRequestCommand(quillan.RuntimeDir, "No such job"));
    EXPECT_EQ(second.Wait(20s), 0);
    EXPECT_TRUE(WaitForFile(
        LogFile(),
        [](const std::string& log) {
            return Count(log, "Run request ignored: no job is named \"No such job\"") == 1;
        },
        10s))
        << ReadFile(LogFile());

    // A name that would forge a line of its own stays inside its line.
    testenv::ChildProcess forged(
        "/bin/sh", RunRequestCommand(quillan.RuntimeDir,
                                     "Backup\n12/14 00:00:00 job(346) Completed Successfully..."));
    EXPECT_EQ(forged.Wait(20s), 0);
    EXPECT_TRUE(WaitForFile(
        LogFile(),
        [](const std::string& log) {
            return Count(log,
                         "Run request ignored: no job is named \"Backup\\n12/14 00:00:00 "
                         "job(346) Completed Successfully...\"") == 1;
        },
        10s))
        << ReadFile(LogFile());
    EXPECT_EQ(ReadFile(LogFile()).find("\n12/14 00:00:00 "), std::string::npos);
    EXPECT_TRUE(quillan.Terminate(kCloseBound));
}

TEST_F(HandOver, ASecondCopyOnTheSameStoreSaysSoAndRunsNothing) {
    StoreNoteJob(0x64, "Note", "note written");
    Release();
    HeadlessProgram first("Note");
    ASSERT_TRUE(WaitForFile(
        LogFile(), [](const std::string& log) { return Count(log, "note written") == 1; }, 20s))
        << first.Errors();
    // Another login session: another runtime folder, the same store.
    HeadlessProgram second("Note", HeadlessProgram::RuntimeFolder("other-session"));
    EXPECT_EQ(second.Process.Wait(20s), 1);
    const std::string store = win32::RegistryFile();
    EXPECT_NE(second.Errors().find("Another copy of the program is running on the store " + store),
              std::string::npos)
        << second.Errors();
    EXPECT_EQ(Count(ReadFile(LogFile()), "note written"), 1) << "the second copy ran the job";
    EXPECT_TRUE(first.Terminate(kCloseBound));
}

// A Unix domain socket that listens at `path` and never answers.
class MuteCopy {
public:
    explicit MuteCopy(const std::string& path) {
        Listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        Bound = bind(Listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                listen(Listener, 16) == 0;
    }
    ~MuteCopy() { close(Listener); }
    bool Bound = false;

private:
    int Listener = -1;
};

// Sends one request as another process of this user could, confirming it
// once acknowledged, and returns whether any answer came.
bool SendRaw(const std::string& socketPath, const owl::TInstanceRequest& request) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    socketPath.copy(addr.sun_path, sizeof addr.sun_path - 1);
    bool answered = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string wire = owl::EncodeInstanceRequest(request);
        pollfd p{fd, POLLIN, 0};
        char acknowledgement = 0;
        std::int64_t answer = 0;
        answered = send(fd, wire.data(), wire.size(), MSG_NOSIGNAL) == ssize_t(wire.size()) &&
                   poll(&p, 1, 10000) == 1 && read(fd, &acknowledgement, 1) == 1 &&
                   acknowledgement == owl::InstanceAcknowledgement &&
                   send(fd, &owl::InstanceConfirmation, 1, MSG_NOSIGNAL) == 1 &&
                   poll(&p, 1, 10000) == 1 && read(fd, &answer, sizeof answer) == 8;
    }
    close(fd);
    return answered;
}

// Messages another process may put on the instance socket that no second
// copy sends: the numbers are never taken for addresses, each is refused
// and logged, and the program goes on serving the real requests.
TEST_F(HandOver, MessagesNoSecondCopySendsAreRefusedAndTheProgramStaysUp) {
    StoreNoteJob(0x65, "Note", "note written");
    Release();
    HeadlessProgram quillan("Note");
    ASSERT_TRUE(WaitForFile(
        LogFile(), [](const std::string& log) { return Count(log, "note written") == 1; }, 20s))
        << quillan.Errors();
    const std::string socketPath = quillan.RuntimeDir + "/Merrowind Quillan";
    const owl::LPARAM wild = owl::LPARAM(0xdead0000beefLL);
    const owl::TInstanceRequest requests[] = {
        {0x000D, 256, wild, ""},      // WM_GETTEXT into another process's buffer
        {0x000C, 0, wild, ""},        // WM_SETTEXT from one
        {0x000C, 0, 8, ""},           // ... and from near address 0
        {0x084D, 0, wild, "status"},  // the status text, by address
        {0x0854, 0, wild, "Note"},    // a run request whose name comes by address
        {0x0401, 1002, 0x0205, ""},   // another click on the tray icon (its menu)
        {0x0010, 0, 0, ""},           // WM_CLOSE
        {0x0111, 24310, 0, ""},       // the Exit command
    };
    for (const owl::TInstanceRequest& request : requests)
        SendRaw(socketPath, request);
    EXPECT_EQ(quillan.Process.Wait(0ms), -1) << "the program ended: " << quillan.Errors();
    // Still serving: a real run request runs the job.
    testenv::ChildProcess second("/bin/sh", RunRequestCommand(quillan.RuntimeDir, "Note"));
    EXPECT_EQ(second.Wait(30s), 0);
    EXPECT_TRUE(WaitForFile(
        LogFile(), [](const std::string& log) { return Count(log, "note written") == 2; }, 20s))
        << ReadFile(LogFile());
    const std::string log = ReadFile(LogFile());
    int refused = 0;
    for (std::size_t at = 0;
         (at = log.find("Request of another copy refused: ", at)) != std::string::npos; ++at)
        ++refused;
    EXPECT_EQ(refused, int(std::size(requests))) << log;
    const auto took = quillan.Terminate(kCloseBound);
    EXPECT_TRUE(took) << "the program did not end in order: " << quillan.Errors();
}

// Copies that do not answer within the bound: a socket that takes the
// connection and never reads it, and the running program stopped meanwhile.
// Each asking copy withdraws its request, says so and exits 1; the stopped
// program, once resumed, drops the request its asker gave up on, logs that
// and runs nothing for it.
TEST_F(HandOver, ARunRequestNotAnsweredWithinTheBoundIsWithdrawnAndNeverRuns) {
    StoreNoteJob(0x68, "Note", "note written");
    StoreNoteJob(0x69, "Later", "later written");
    Release();
    HeadlessProgram quillan("Note");
    ASSERT_TRUE(WaitForFile(
        LogFile(), [](const std::string& log) { return Count(log, "note written") == 1; }, 20s))
        << quillan.Errors();
    const std::string muteDir = HeadlessProgram::RuntimeFolder("mute");
    MuteCopy mute(muteDir + "/Merrowind Quillan");
    ASSERT_TRUE(mute.Bound);
    ASSERT_TRUE(quillan.Process.Signal(SIGSTOP));

    struct Asker {
        const char* Peer;
        std::string RuntimeDir;
        std::string Errors;
        std::unique_ptr<testenv::ChildProcess> Copy;
    };
    Asker askers[] = {
        {"a copy that never reads", muteDir, testenv::TempPath("mute.err"), nullptr},
        {"a stopped running copy", quillan.RuntimeDir, testenv::TempPath("stopped.err"), nullptr},
    };
    const auto start = Clock::now();
    for (Asker& asker : askers)
        asker.Copy = std::make_unique<testenv::ChildProcess>(
            "/bin/sh", RunRequestCommand(asker.RuntimeDir, "Note", " 2>'" + asker.Errors + "'"));
    for (Asker& asker : askers) {
        // Ten times the request's own bound: only a hang runs into it.
        EXPECT_EQ(asker.Copy->Wait(300s), 1) << asker.Peer;
        EXPECT_GE(Clock::now() - start, 30s) << asker.Peer << ": it gave up before its bound";
        EXPECT_NE(ReadFile(asker.Errors)
                      .find("quillan: the running copy did not answer within 30 seconds; the "
                            "request was withdrawn\n"),
                  std::string::npos)
            << asker.Peer << ": " << ReadFile(asker.Errors);
    }
    ASSERT_TRUE(quillan.Process.Signal(SIGCONT));

    const std::string dropped =
        "Run request for \"Note\" dropped: the asking copy had given up on it";
    EXPECT_TRUE(WaitForFile(
        LogFile(), [&](const std::string& log) { return Count(log, dropped) == 1; }, 20s))
        << ReadFile(LogFile());
    // Requests are served in order: once a later one has run, the withdrawn
    // one would have run before it.
    testenv::ChildProcess later("/bin/sh", RunRequestCommand(quillan.RuntimeDir, "Later"));
    EXPECT_EQ(later.Wait(30s), 0);
    EXPECT_TRUE(WaitForFile(
        LogFile(), [](const std::string& log) { return Count(log, "later written") == 1; }, 20s))
        << ReadFile(LogFile());
    const std::string log = ReadFile(LogFile());
    EXPECT_EQ(Count(log, "note written"), 1) << "the withdrawn request ran: " << log;
    EXPECT_EQ(Count(log, dropped), 1) << log;
    EXPECT_TRUE(quillan.Terminate(kCloseBound));
}

// Without a runtime folder the copies meet in the user's own cache folder;
// a folder there that another user made first is refused with its reason,
// and a run request that then cannot reach the running copy fails.
TEST_F(HandOver, WithoutRuntimeFolderCopiesMeetInTheCacheFolderAndASquattedOneIsRefused) {
    StoreNoteJob(0x66, "Note", "note written");
    Release();
    const std::string cache = testenv::TempPath("cache");
    ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
    const auto program = [&](const std::string& cacheHome, const std::string& errors) {
        return std::make_unique<testenv::ChildProcess>(
            "/bin/sh", std::vector<std::string>{
                           "-c", "unset XDG_RUNTIME_DIR; XDG_CACHE_HOME='" + cacheHome +
                                     "' QT_QPA_PLATFORM=offscreen exec '" + QUILLAN_PROGRAM +
                                     "' '-run:Note' 2>'" + errors + "'"});
    };
    const std::string firstErrors = testenv::TempPath("first.err");
    auto first = program(cache, firstErrors);
    ASSERT_TRUE(WaitForFile(
        LogFile(), [](const std::string& log) { return Count(log, "note written") == 1; }, 20s))
        << ReadFile(firstErrors) << ReadFile(LogFile());
    struct stat st{};
    ASSERT_EQ(lstat((cache + "/quillan/Merrowind Quillan").c_str(), &st), 0)
        << "the running copy's socket is not in the cache folder";
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(program(cache, testenv::TempPath("second.err"))->Wait(30s), 0);
    EXPECT_TRUE(WaitForFile(
        LogFile(), [](const std::string& log) { return Count(log, "note written") == 2; }, 20s));

    // Another user's folder where this user's would be.
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const std::string squatted = testenv::TempPath("squatted-cache");
    ASSERT_EQ(mkdir(squatted.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((squatted + "/quillan").c_str(), 0700), 0);
    ASSERT_EQ(chown((squatted + "/quillan").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const std::string errors = testenv::TempPath("squatted.err");
    EXPECT_EQ(program(squatted, errors)->Wait(30s), 1);
    EXPECT_NE(ReadFile(errors).find("the folder " + squatted + "/quillan belongs to another user"),
              std::string::npos)
        << ReadFile(errors);
    EXPECT_EQ(Count(ReadFile(LogFile()), "note written"), 2);
    first->Signal(SIGTERM);
    EXPECT_GE(first->Wait(10s), 0) << "the program did not end in order";
}

}  // namespace
