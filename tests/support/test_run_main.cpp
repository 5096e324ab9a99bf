// quillan_test_run hold|release: the fixture of a ctest run around every
// test. hold makes the run that started it (its parent) a holder of the local
// users the tests make; release drops it, removes those users once no holder
// is left, and removes the folders of test processes that died before they
// could (killed by a time-out, or their run interrupted). scripts/test also
// releases when it ends, for a run that was itself interrupted.
#include "tests/support/process_folders.h"
#include "tests/support/test_users.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include <unistd.h>

int main(int argc, char** argv) {
    const bool hold = argc == 2 && std::strcmp(argv[1], "hold") == 0;
    if (argc != 2 || (!hold && std::strcmp(argv[1], "release") != 0)) {
        std::fprintf(stderr, "usage: %s hold|release\n", argv[0]);
        return 2;
    }
    std::string why;
    if (hold ? !testenv::HoldTestUsers(::getppid(), &why)
             : !testenv::ReleaseTestUsers(::getppid(), &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    if (!hold) {
        const std::set<std::string> bases = {"/tmp", testenv::FolderBase("TMPDIR"),
                                             testenv::FolderBase("QUILLAN_SERVER_DIR")};
        for (const std::string& base : bases)
            testenv::RemoveFoldersOfTheDead(base);
    }
    return 0;
}
