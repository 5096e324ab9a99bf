#pragma once

#include <string>

namespace win32 {

// The "Windows directory", where the wallpaper files live: the folder named
// by QUILLAN_WINDIR, else $XDG_DATA_HOME/quillan (~/.local/share/quillan),
// created with mode 0700 when missing, every folder on the way walked by the
// one opener. No trailing "/". Empty when no folder can be named or made;
// `why` (may be null) then says why.
std::string GetWindowsDirectory(std::string* why = nullptr);

}  // namespace win32
