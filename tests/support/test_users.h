#pragma once

#include <string>

#include <pwd.h>
#include <sys/types.h>

namespace testenv {

// The local users some tests play (making them needs root). Each carries
// kTestUserMark as its comment, so a user of one of these names that the
// tests did not make is never used, changed or removed.
inline constexpr const char* kTestUserMark = "Quillan tests";

// The second local user of the tests of shared folders: what it leaves there
// is another user's.
inline constexpr const char* kOtherUserName = "quillanother";
// The user both FTP servers serve their folders to.
inline constexpr const char* kFtpUserName = "quillanftp";
inline constexpr const char* kFtpUserPassword = "quillan-ftp-test";
// The user telnetd logs in, whose home the tests make.
inline constexpr const char* kTelnetUserName = "quillantelnet";
inline constexpr const char* kTelnetUserPassword = "Quillan-telnet-9";

// Makes the test user `name` when missing, or takes over the one an earlier
// run left, and holds the test users until this process ends; nullptr when
// it cannot, with why in *why.
//
// A process holds them from its first call; a ctest run holds them from its
// fixture's setup to its cleanup (quillan_test_run). The last holder to go
// removes them and what was made for them, and a holder that died (killed,
// or its run interrupted) is passed over by the next one to look.
const passwd* TestUser(const char* name, std::string* why = nullptr);

inline const passwd* OtherLocalUser(std::string* why = nullptr) {
    return TestUser(kOtherUserName, why);
}

// What quillan_test_run does for a ctest run `holder`: Hold adds it to the
// holders; Release drops it, passes over the holders that died, and when none
// is left removes the test users. Both true without root, where no test
// makes a user; false with why in *why when something stays.
bool HoldTestUsers(pid_t holder, std::string* why);
bool ReleaseTestUsers(pid_t holder, std::string* why);

}  // namespace testenv
