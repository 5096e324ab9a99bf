#pragma once

#include "actions/frame/action_window.h"
#include "actions/ftp/download_file.h"
#include "actions/ftp/group.h"
#include "actions/ftp/group_window.h"
#include "actions/ftp/kinds.h"
#include "actions/ftp/upload_file.h"
#include "engine/action_type.h"
#include "engine/job.h"
#include "engine/job_host.h"
#include "engine/macro.h"
#include "platform/files/opener.h"
#include "platform/win32/msgbox.h"
#include "tests/actions/frame/frame_fakes.h"
#include "tests/actions/ftp/direct_connect.h"
#include "tests/netclient/test_servers.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ftptest {

// A job with one FTP group, run through TJob::Run with the group's step
// timer cut to 1 ms (the test drives it; the interval asked for is kept).
class FtpJobTest : public ::testing::Test {
public:
    void SetUp() override {
        RegisterFtpActionKinds();
        RegisterActionKind<TDirectConnect>(1);
        RegisterActionKind<TNoDisconnect>(2);
        SetJobHost(nullptr);
        ActiveConnection = nullptr;
        ActiveDisconnect = nullptr;
        ConnectedByJob = 0;
        PreviousHook = SetActionTimerHook([this](win32::UINT_PTR id, win32::UINT ms) {
            std::lock_guard<std::mutex> guard(IntervalLock);
            Intervals.push_back(ms);
            return id == TJAFTPSuperActionWnd::StepTimer ? win32::UINT(1) : ms;
        });
        PreviousTimeOut = TJAFTPSuperActionWnd::SetClientTimeOut(10000);
        for (int i = 0; i < UserVariableCount; ++i)
            SetUserVariable(i, "");
        Job = std::make_unique<TJob>(1);
        Job->Description.Set("FTP test");
    }
    void TearDown() override {
        Job.reset();
        SetActionTimerHook(PreviousHook);
        TJAFTPSuperActionWnd::SetClientTimeOut(PreviousTimeOut);
    }

    TJobAction_FTPSuper& AddGroup(int port, const std::string& user, const std::string& password,
                                  const std::string& host = "127.0.0.1") {
        auto action = CreateJobAction(15, Job->KeyPath(), NextId++);
        auto* group = dynamic_cast<TJobAction_FTPSuper*>(action.get());
        group->Hostname = host;
        group->Username = user;
        group->Password = password;
        group->Port = short(port);
        Job->Actions.push_back(std::move(action));
        return *group;
    }

    template <class Kind>
    Kind& AddChild(TJobAction_FTPSuper& group, short type) {
        auto action = CreateJobAction(type, group.KeyPath(Job->KeyPath()), NextId++);
        Kind* kind = dynamic_cast<Kind*>(action.get());
        group.AddChild(std::move(action));
        return *kind;
    }

    short Run() { return Job->Run(nullptr); }

    std::vector<std::string> StatusLines() {
        std::lock_guard<std::mutex> guard(Link.Lock);
        return Link.StatusLines;
    }
    bool SawLine(const std::string& line) {
        for (const std::string& seen : StatusLines())
            if (seen == line)
                return true;
        return false;
    }
    bool SawLineStarting(const std::string& prefix) {
        for (const std::string& seen : StatusLines())
            if (seen.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

    framefakes::TActionEnvironment Env;
    framefakes::TRecordingLink Link;
    win32::MessageBoxRecorder Boxes;
    std::unique_ptr<TJob> Job;
    short NextId = 1;
    std::mutex IntervalLock;
    std::vector<win32::UINT> Intervals;
    TTimerIntervalHook PreviousHook;
    int PreviousTimeOut = 0;
};

// A job against a real server that each test starts, with a local folder;
// skipped where the server cannot start.
template <class ServerType>
class FtpJobServerTest : public FtpJobTest {
public:
    void SetUp() override {
        FtpJobTest::SetUp();
        const std::string why = Server.Start();
        if (!why.empty()) {
            QUILLAN_SKIP_WITHOUT_SERVER(why);
        }
        Local = testenv::TempPath("local");
        std::filesystem::create_directories(Local);
    }
    void TearDown() override {
        // What the server and the group saw, for a failure a busy machine showed once.
        if (this->HasFailure()) {
            std::cout << "Status lines of the group:\n";
            for (const std::string& line : StatusLines())
                std::cout << "  " << line << "\n";
            std::cout << "Logs of the server:\n" << Server.Log();
        }
        FtpJobTest::TearDown();
    }

    TJobAction_FTPSuper& Group() {
        return AddGroup(Server.Port(), ServerType::kUser, ServerType::kPassword);
    }
    // A download (17) or an upload (18).
    template <class Kind>
    Kind& Transfer(TJobAction_FTPSuper& group, const std::string& from, const std::string& to) {
        auto& child =
            AddChild<Kind>(group, std::is_same_v<Kind, TJobAction_FTPDownloadFile> ? 17 : 18);
        child.FromFilename = from;
        child.ToFilename = to;
        return child;
    }

    ServerType Server;
    std::string Local;
};

// A job against vsftpd, which serves the files of a real local user.
class VsftpdJobTest : public FtpJobServerTest<nettest::VsftpdServer> {
public:
    // A file or folder the FTP user may change.
    void HandOver(const std::string& path) {
        passwd* user = ::getpwnam(nettest::VsftpdServer::kUser);
        ASSERT_NE(user, nullptr);
        ASSERT_EQ(::chown(path.c_str(), user->pw_uid, user->pw_gid), 0);
    }
};

// A file's modification time; -1 when it cannot be read.
inline std::time_t ModificationTime(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mtime : -1;
}

// An FTP peer on a loopback port: it greets, answers the login and the
// settings commands as a server would, takes PORT, records every command
// line, and hands the rest to the test's handler.
class ScriptedFtp {
public:
    // Returns true when it answered the command itself.
    using Handler = std::function<bool(ScriptedFtp& peer, int fd, const std::string& verb,
                                       const std::string& argument)>;

    std::string Greeting = "220 scripted peer\r\n";
    // An empty reply: the command goes unanswered.
    std::map<std::string, std::string> Replies{
        {"USER", "331 Password required\r\n"}, {"PASS", "230 Logged in\r\n"},
        {"TYPE", "200 Type set\r\n"},          {"MODE", "200 Mode set\r\n"},
        {"STRU", "200 Structure set\r\n"},
    };
    Handler OnCommand;

    // The server's thread writes to the members below: it ends first.
    ~ScriptedFtp() { Server.reset(); }

    // Serves that many connections, one after the other.
    void Start(int connections = 1) {
        Server = std::make_unique<nettest::ScriptedServer>([this](int fd, int) { Serve(fd); },
                                                           connections);
    }
    int Port() const { return Server->Port(); }
    void Join() { Server->Join(); }

    std::vector<std::string> Commands() {
        std::lock_guard<std::mutex> guard(Lock);
        return Lines;
    }
    bool Received(const std::string& verb) {
        for (const std::string& line : Commands())
            if (line.rfind(verb, 0) == 0)
                return true;
        return false;
    }
    // Connects to the data port the client announced last.
    int OpenData() const { return nettest::ConnectTo(DataPort); }

    // One line of a Unix listing.
    static std::string ListLine(const std::string& name, long size, bool directory = false) {
        return std::string(directory ? "d" : "-") + "rw-r--r--    1 1000     1000     " +
               std::to_string(size) + " Mar 04  2021 " + name + "\r\n";
    }
    // Answers a LIST with the lines over the data connection.
    void SendListing(int fd, const std::string& lines) {
        nettest::SendAll(fd, "150 Here comes the listing\r\n");
        int data = OpenData();
        nettest::SendAll(data, lines);
        ::close(data);
        nettest::SendAll(fd, "226 Listing sent\r\n");
    }

    // Lists one file and sends its bytes whole when it is asked for.
    void Offer(const std::string& name, const std::string& bytes) {
        OnCommand = [name, bytes](ScriptedFtp& peer, int fd, const std::string& verb,
                                  const std::string&) {
            if (verb == "LIST") {
                peer.SendListing(fd, ListLine(name, long(bytes.size())));
                return true;
            }
            if (verb == "RETR") {
                nettest::SendAll(fd, "150 Opening BINARY mode data connection\r\n");
                int data = peer.OpenData();
                nettest::SendAll(data, bytes);
                ::close(data);
                nettest::SendAll(fd, "226 Transfer complete\r\n");
                return true;
            }
            return false;
        };
    }

private:
    void Serve(int fd) {
        if (!Greeting.empty())
            nettest::SendAll(fd, Greeting);
        for (;;) {
            std::string line = nettest::ReadLine(fd);
            if (line.empty())
                return;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            {
                std::lock_guard<std::mutex> guard(Lock);
                Lines.push_back(line);
            }
            const std::size_t blank = line.find(' ');
            std::string verb = line.substr(0, blank);
            for (char& c : verb)
                c = char(std::toupper(static_cast<unsigned char>(c)));
            const std::string argument = blank == std::string::npos ? "" : line.substr(blank + 1);
            if (verb == "QUIT")
                return;
            if (verb == "PORT") {
                int h[6] = {};
                std::sscanf(argument.c_str(), "%d,%d,%d,%d,%d,%d", &h[0], &h[1], &h[2], &h[3],
                            &h[4], &h[5]);
                DataPort = h[4] * 256 + h[5];
                nettest::SendAll(fd, "200 PORT command successful\r\n");
                continue;
            }
            if (OnCommand && OnCommand(*this, fd, verb, argument))
                continue;
            auto reply = Replies.find(verb);
            if (reply == Replies.end())
                nettest::SendAll(fd, "502 Command not implemented\r\n");
            else if (!reply->second.empty())
                nettest::SendAll(fd, reply->second);
        }
    }

    std::unique_ptr<nettest::ScriptedServer> Server;
    std::mutex Lock;
    std::vector<std::string> Lines;
    int DataPort = 0;
};

// Whether a file a transfer writes beside `target` is in its folder.
inline bool HasFileBeside(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
    const std::string name = target.substr(slash + 1);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (files::IsBesideName(entry.path().filename().string(), name))
            return true;
    return false;
}

// Files of a folder whose names start with the prefix.
inline std::vector<std::string> FilesStartingWith(const std::string& folder,
                                                  const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0)
            found.push_back(name);
    }
    return found;
}

}  // namespace ftptest
