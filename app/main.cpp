#include "actions/ftp/kinds.h"
#include "actions/local/kinds.h"
#include "actions/net/connect.h"
#include "actions/net/connect_window.h"
#include "actions/net/kinds.h"
#include "app/application.h"
#include "app/command_line.h"
#include "app/main_client.h"
#include "app/program_commands.h"
#include "app/program_names.h"
#include "app/program_state.h"
#include "engine/report.h"
#include "platform/owl/appinstance.h"
#include "platform/owl/applicat.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/registry/registry.h"
#include "platform/win32/registry/storelock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

// A copy that starts at the same moment holds the store before it listens:
// its hand-over is tried again for this long before this copy gives up.
constexpr int HandOverRetryMs = 5000;
constexpr int HandOverRetryNapMs = 100;

// After a hand-over the second copy still rewrites the shell registration,
// as every copy does; the request is already safe whatever the store does.
// Only a request the running copy took is a success: one withdrawn or
// refused is never handled, so asking again runs it once.
int EndAsSecondCopy(owl::TSendResult sent, const TCommandLineRequest& request,
                    const std::string& why) {
    ApplyShellRegistration(request);
    if (sent == owl::TSendResult::Delivered)
        return 0;
    if (sent == owl::TSendResult::Withdrawn)
        std::fprintf(stderr, "quillan: %s\n", why.c_str());
    else
        std::fprintf(stderr, "quillan: the request was not handed to the running copy: %s\n",
                     why.c_str());
    return 1;
}

}  // namespace

// The program's main routine: the action kinds, then the application.
int OwlMain(int argc, char** argv) {
    // A second copy hands its request over before it opens the store, which
    // another process may hold for long: the request never waits for it.
    const TCommandLineRequest request = ReadCommandLine(JoinCommandLine(argc, argv));
    std::string folderError;
    if (owl::InstanceSocketPath(MainWindowClassName, &folderError).empty())
        std::fprintf(stderr, "quillan: copies of the program cannot find each other: %s\n",
                     folderError.c_str());
    std::string why;
    owl::TSendResult sent = HandOverToRunningCopy(request, &why);
    if (sent != owl::TSendResult::NoRunningCopy)
        return EndAsSecondCopy(sent, request, why);

    // Without its store the program would run with empty settings and could
    // not keep a job: stop before anything is shown, and leave the file alone.
    std::string error;
    if (win32::RegistryOpen(&error) != win32::ERROR_SUCCESS) {
        std::fprintf(stderr, "quillan: %s\n", error.c_str());
        return 1;
    }
    // Two copies on one store would both run every job.
    win32::TStoreLock storeLock;
    for (int waited = 0; !storeLock.Acquire(win32::RegistryFile(), &error);
         waited += HandOverRetryNapMs) {
        sent = HandOverToRunningCopy(request, &why);
        if (sent != owl::TSendResult::NoRunningCopy)
            return EndAsSecondCopy(sent, request, why);
        if (waited >= HandOverRetryMs) {
            std::fprintf(stderr, "quillan: %s\n", error.c_str());
            owl::TApplication boxOnly(ProgramTitle, argc, argv);
            if (!boxOnly.IsHeadless())
                win32::MessageBox(0, error, ProgramTitle, win32::MB_OK | win32::MB_ICONHAND);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(HandOverRetryNapMs));
    }
    std::srand(unsigned(std::time(nullptr)));
    RegisterNetActionKinds();
    RegisterFtpActionKinds();
    RegisterLocalActionKinds();
    DialUpConnectedProbe = HoldsDialUpConnection;
    DefaultConnectionDialog = [](TJobAction& action, owl::TWindow* parent) {
        auto* connect = dynamic_cast<TJobAction_NetConnect*>(&action);
        return connect ? TJobAction_NetConnect::RunPropertiesDialog(*connect, parent, true)
                       : int(win32::IDCANCEL);
    };
    TQuillanApp app(argc, argv, request);
    return app.Run();
}

int main(int argc, char** argv) {
    return OwlMain(argc, argv);
}
