#pragma once

#include "platform/win32/messages.h"
#include "platform/win32/types.h"

#include <cstdint>

// Finding other programs' top-level windows on the X display and asking them
// to close, as FindWindow, FindWindowEx and PostMessage do on the platform the
// system was designed on. Qt-free, so that shutter can link it alone.
//
// A window's class is the class part (the second string) of its WM_CLASS
// property, its title _NET_WM_NAME or else WM_NAME. Only windows that carry
// WM_CLASS count: toolkits keep hidden helper windows without it. Top-level
// windows are the root's children and, where a window manager has framed a
// window, the first windows with WM_CLASS below such a frame. The search runs
// from the top of the stacking order down. Class and title compare as whole
// texts, ignoring case.
//
// Quillan's own frame carries its window class name "Merrowind Quillan" as
// the class of its WM_CLASS, so FindWindow("Merrowind Quillan", nullptr) finds
// it, and WM_CLOSE reaches it as a close request like any other program's.
//
// Each call opens its own connection to the display named by DISPLAY, so the
// calls are safe from any thread. Without a display every search finds
// nothing; a window that vanishes during a search is simply not found; a
// display that stops answering requests ends the call within a few seconds
// (xcb offers no time-out for the connection handshake itself).
namespace win32 {

// Handle of an X window, apart from HWND: HWND numbers Quillan's own windows
// in the window layer, and a distinct type keeps the two from ever being
// mixed up (an X window id could be any number). The empty handle is "none".
struct XHWND {
    std::uint32_t Window = 0;  // X window id

    explicit operator bool() const { return Window != 0; }
    friend bool operator==(XHWND, XHWND) = default;
};

// The first top-level window whose class is className and whose title is
// windowName; a null pointer matches any. No window has an empty class, so
// className "" finds nothing; windowName "" matches an empty or missing title.
XHWND FindWindow(const char* className, const char* windowName);

// The next such window after childAfter in the order FindWindow searches
// (from the first when childAfter is none); none at the end, or when
// childAfter is no longer a top-level window. Only top-level windows are
// searched: a parent other than none finds nothing.
XHWND FindWindowEx(XHWND parent, XHWND childAfter, const char* className, const char* windowName);

// WM_CLOSE is delivered as the WM_DELETE_WINDOW message of the
// WM_PROTOCOLS protocol, which is how X programs are asked to close. TRUE
// when the request reached the display; FALSE for a window that no longer
// exists, a lost display, or any other message.
BOOL PostMessage(XHWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace win32
