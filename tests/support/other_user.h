#pragma once

#include <pwd.h>

namespace testenv {

// The second local user that the tests of shared folders play: what it
// leaves there is another user's. Made when missing, which needs root;
// nullptr when it cannot be.
inline constexpr const char* kOtherUserName = "quillanother";
const passwd* OtherLocalUser();

}  // namespace testenv
