#pragma once

#include "platform/win32/types.h"

#include <functional>
#include <string>

// Small services of the application layer: a window-less repeating timer,
// an orderly reaction to the termination signals, the screen area, and the
// time settings of the user's locale.
namespace owl {

// A timer without a window: calls fn on the UI thread every intervalMs with
// the milliseconds since an arbitrary start (GetTickCount). Returns its id.
win32::UINT_PTR SetSystemTimer(win32::UINT intervalMs, std::function<void(win32::DWORD tickMs)> fn);
bool KillSystemTimer(win32::UINT_PTR id);
// Milliseconds since an arbitrary start, wrapping at 2^32.
win32::DWORD GetTickCount();

// SIGTERM, SIGINT and SIGHUP call fn once on the UI thread (from the event
// loop) instead of ending the process at once; a second signal while fn has
// not finished ends the process. The last fn given is the one called; an
// empty one (an application that ends) leaves the loop to quit.
void OnTerminateSignal(std::function<void()> fn);

// The class of the X11 WM_CLASS of the windows made from now on (the
// program's main window class name).
void SetWindowClassName(const std::string& className);

// Where the mouse pointer is, in screen coordinates.
win32::POINT GetCursorPosition();

// The union of every screen's geometry (all monitors), in screen
// coordinates; a 640 x 480 area when no screen is known.
win32::RECT GetScreenArea();

// The clock settings of the user's locale, as the old profile keys of the
// "intl" section hold them: "iTime" ("1" for the 24-hour clock), "iTLZero",
// "sTime", "s1159", "s2359". QUILLAN_CLOCK_FORMAT may hold
// "iTime=1;sTime=." to override keys.
std::string GetClockProfileString(const std::string& key, const std::string& defaultValue);

}  // namespace owl
