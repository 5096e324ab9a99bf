#include "tests/support/other_user.h"

#include "tests/support/test_env.h"

#include <cstdlib>
#include <string>

namespace testenv {

const passwd* OtherLocalUser() {
    // The lock keeps the user tools from running beside another test's.
    const std::string make = std::string("flock ") + kUserLockPath + " sh -c 'id -u " +
                             kOtherUserName +
                             " >/dev/null 2>&1 || useradd --no-create-home --shell " +
                             "/usr/sbin/nologin " + kOtherUserName + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0)
        return nullptr;
    return ::getpwnam(kOtherUserName);
}

}  // namespace testenv
