#include <cstdlib>
#include <ctime>

#include "actions/ftp/ftpkinds.h"
#include "actions/local/localkinds.h"
#include "actions/net/netkinds.h"
#include "app/qlapp.h"

// The program's main routine: the action kinds, then the application.
int OwlMain(int argc, char** argv) {
    std::srand(unsigned(std::time(nullptr)));
    RegisterNetActionKinds();
    RegisterFtpActionKinds();
    RegisterLocalActionKinds();
    TQuillanApp app(argc, argv);
    return app.Run();
}

int main(int argc, char** argv) {
    return OwlMain(argc, argv);
}
