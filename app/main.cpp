#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "actions/ftp/ftpkinds.h"
#include "actions/local/localkinds.h"
#include "actions/net/jantcnad_wnd.h"
#include "actions/net/jantcnnd.h"
#include "actions/net/netkinds.h"
#include "app/dlgclient.h"
#include "app/progcmds.h"
#include "app/qlapp.h"
#include "app/shell.h"
#include "platform/win32/registry/registry.h"

// The program's main routine: the action kinds, then the application.
int OwlMain(int argc, char** argv) {
    // Without its store the program would run with empty settings and could
    // not keep a job: stop before anything is shown, and leave the file alone.
    std::string error;
    if (win32::RegistryOpen(&error) != win32::ERROR_SUCCESS) {
        std::fprintf(stderr, "quillan: %s\n", error.c_str());
        return 1;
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
    TQuillanApp app(argc, argv);
    return app.Run();
}

int main(int argc, char** argv) {
    return OwlMain(argc, argv);
}
