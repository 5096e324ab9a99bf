// A Telnet Group against inetutils' telnetd under xinetd on a loopback port.
// telnetd logs in through login and PAM, so the fixture takes the local test
// user "quillantelnet" (making it needs root), whose shell prompt is the
// group's default, "bash$ ".
#include "actions/frame/action_frame.h"
#include "actions/net/telnet_command.h"
#include "actions/net/telnet_group.h"
#include "actions/net/telnet_window.h"
#include "platform/win32/msgbox.h"
#include "tests/actions/frame/frame_fakes.h"
#include "tests/netclient/test_servers.h"
#include "tests/support/test_env.h"
#include "tests/support/test_users.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* User = testenv::kTelnetUserName;
constexpr const char* Password = testenv::kTelnetUserPassword;

class TelnetdServer : public nettest::FolderServer {
public:
    // Empty when it runs, else why it cannot.
    std::string Start() {
        if (!fs::exists("/usr/sbin/telnetd") || !fs::exists("/usr/sbin/xinetd"))
            return "inetutils-telnetd and xinetd are not installed";
        if (::geteuid() != 0)
            return "telnetd with a local user needs root";
        std::string missing;
        const passwd* user = testenv::TestUser(User, &missing);
        if (!user)
            return "no Telnet test user: " + missing;
        Home = user->pw_dir;
        // The home is the user's, shared by every test process beside this
        // one: the profile is swapped in whole, never seen half written, and
        // each process writes a mark of its own.
        const std::string profile = Home + "/.bash_profile." + std::to_string(::getpid());
        std::ofstream(profile) << "PS1='bash$ '\nexport PS1\n";
        fs::rename(profile, Home + "/.bash_profile");
        Mark = "mark-" + std::to_string(::getpid());
        fs::remove(Home + "/" + Mark);

        if (std::string why = Prepare("quillan-telnet"); !why.empty())
            return why;
        return Launch("xinetd", [&] {
            const std::string config = base_ + "/xinetd.conf";
            std::ofstream(config) << "defaults\n{\n}\nservice quillantelnet\n{\n"
                                  << "    type = UNLISTED\n    port = " << port_ << "\n"
                                  << "    socket_type = stream\n    protocol = tcp\n    wait = no\n"
                                  << "    user = root\n    server = /usr/sbin/telnetd\n"
                                  << "    bind = 127.0.0.1\n    disable = no\n}\n";
            return std::vector<std::string>{"/usr/sbin/xinetd", "-dontfork",          "-f", config,
                                            "-pidfile",         base_ + "/xinetd.pid"};
        });
    }

    ~TelnetdServer() {
        std::error_code ignored;
        if (!Mark.empty())
            fs::remove(Home + "/" + Mark, ignored);
    }

    std::string Home;
    std::string Mark;
};

TEST(TelnetdTest, LogsInRunsItsCommandsAndLogsOff) {
    TelnetdServer server;
    if (const std::string why = server.Start(); !why.empty())
        QUILLAN_SKIP_WITHOUT_SERVER(why);
    framefakes::TActionEnvironment env;
    framefakes::TRecordingLink link;
    win32::MessageBoxRecorder boxes;
    TTelnetTerminalDlg::SilenceTimeoutMs = 20000;

    TJobAction_TelnetSuper group(3);
    group.Hostname = "127.0.0.1";
    group.Port = short(server.Port());
    group.Username = User;
    group.Password = Password;
    for (const std::string& text : {"echo first > " + server.Mark, "echo second >> " + server.Mark}) {
        auto command = std::make_unique<TJobAction_TelnetCommand>(short(group.Children.size() + 1));
        command->Command = text;
        group.AddChild(std::move(command));
    }
    EXPECT_EQ(group.Execute(nullptr), 1) << group.GetStatusText();
    TTelnetTerminalDlg::SilenceTimeoutMs = 60000;
    EXPECT_EQ(nettest::ReadFile(server.Home + "/" + server.Mark), "first\nsecond\n");
    EXPECT_EQ(link.StatusLines.back(), "Successful...");
    EXPECT_EQ(boxes.Count(), 0u);
}

}  // namespace
