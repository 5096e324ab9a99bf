#pragma once

#include <string>

// Where this user's sockets live: a folder no other user can have made.
namespace win32 {

// $XDG_RUNTIME_DIR when it is set and a folder of this user; without it,
// "quillan" in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache),
// made with mode 0700 when missing. "" with the reason in *error when that
// folder is another user's, open to others or cannot be made.
std::string UserRuntimeFolder(std::string* error = nullptr);

// Makes `path` (mode 0700) when missing, then checks that it is a folder of
// this user closed to others; never follows a link. False with the reason.
bool MakePrivateFolder(const std::string& path, std::string* error = nullptr);

}  // namespace win32
