#pragma once

#include "platform/win32/types.h"

#include <functional>
#include <string>
#include <vector>

// The desktop wallpaper, as SystemParametersInfo sets it on the platform the
// system was designed on. Here each desktop keeps its own setting, which its
// own programs change; they are started in the background (argv only, never
// through a shell) and collected when they end.
namespace win32 {

constexpr UINT SPI_SETDESKWALLPAPER = 0x0014;
constexpr UINT SPIF_UPDATEINIFILE = 0x0001;

// Only SPI_SETDESKWALLPAPER, with the picture's path in pvParam. TRUE once
// the programs that set it are started; FALSE when no way to set the
// wallpaper was found (GetLastError: ERROR_FILE_NOT_FOUND) or the arguments
// are not those (ERROR_INVALID_PARAMETER).
BOOL SystemParametersInfo(UINT action, UINT uiParam, const char* pvParam, UINT winIni);

using TArgv = std::vector<std::string>;

// What sets the wallpaper to `path`: the program QUILLAN_WALLPAPER_COMMAND
// names when set (given the path as its one argument); else the desktop's
// own setting, chosen by XDG_CURRENT_DESKTOP; else feh or xwallpaper. Each
// command is one program run after the one before; an XFCE desktop's
// commands start with the listing of its properties (ListsXfceProperties),
// and every listed "last-image" property is then set. `installed` says
// whether a program can be found. Empty when there is no way.
struct TWallpaperPlan {
    std::vector<TArgv> Commands;
    bool ListsXfceProperties = false;
};
TWallpaperPlan PlanWallpaper(const std::string& path, const std::string& commandVariable,
                             const std::string& currentDesktop,
                             const std::function<bool(const std::string&)>& installed);

// The XFCE commands that set every "last-image" property of a listing.
std::vector<TArgv> XfceLastImageCommands(const std::string& listing, const std::string& path);

// Test seam: called on the worker thread after the plan's programs have
// ended, with how many ran; returns the previous one.
using TWallpaperDoneHook = std::function<void(int programsRun)>;
TWallpaperDoneHook SetWallpaperDoneHook(TWallpaperDoneHook hook);

}  // namespace win32
