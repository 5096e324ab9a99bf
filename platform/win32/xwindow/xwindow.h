#pragma once

#include "platform/win32/messages.h"
#include "platform/win32/types.h"

#include <chrono>
#include <cstdint>

// Finding other programs' windows on the X display, reading them and sending
// them requests, as FindWindow, FindWindowEx, PostMessage and their kin do on
// the platform the system was designed on. Qt-free, so that shutter can link it alone.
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

// The class of the platform's dialogs (class atom 0x8002): a program that
// shows a dialog gives it this class.
inline constexpr const char* DialogClassName = "#32770";

// Button messages a program's controls answer.
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_CLICK = 0x00F5;

// The first top-level window whose class is className and whose title is
// windowName; a null pointer matches any. No window has an empty class, so
// className "" finds nothing; windowName "" matches an empty or missing title.
XHWND FindWindow(const char* className, const char* windowName);

// The next such window after childAfter in the order FindWindow searches
// (from the first when childAfter is none); none at the end, or when
// childAfter is no longer there. With a parent, its direct children with
// WM_CLASS are searched instead, in the order the program made them.
XHWND FindWindowEx(XHWND parent, XHWND childAfter, const char* className, const char* windowName);

// X11 has no controls inside a window, so programs that want to be driven
// follow a small convention: each control is a child window with WM_CLASS
// (its class, "Button", "Static", ...), its text as title, and its control
// id as the 32-bit CARDINAL property _QUILLAN_CONTROL_ID; it is visible while
// mapped. Messages other than WM_CLOSE (WM_COMMAND to a main window, BM_CLICK
// and BM_SETCHECK to a control) arrive as a client message of type
// _QUILLAN_MESSAGE, format 32, carrying message, wParam and lParam.
inline constexpr const char* ControlIdProperty = "_QUILLAN_CONTROL_ID";
inline constexpr const char* MessageType = "_QUILLAN_MESSAGE";

// The child of window with control id `id` (direct children only), or none.
XHWND GetDlgItem(XHWND window, int id);

// The window's title, cut to size - 1 bytes and terminated; the bytes
// copied. 0 for a window that is gone.
int GetWindowText(XHWND window, char* buffer, int size);

// Whether the window itself is mapped (its WS_VISIBLE bit).
BOOL IsWindowVisible(XHWND window);

// SW_HIDE unmaps the window, every other command maps it. Returns whether
// it was visible before.
BOOL ShowWindow(XHWND window, int cmdShow);

// WM_CLOSE is delivered as the WM_DELETE_WINDOW message of the
// WM_PROTOCOLS protocol, which is how X programs are asked to close; any
// other message as a _QUILLAN_MESSAGE. TRUE when the request reached the
// display; FALSE for a window that no longer exists or a lost display.
BOOL PostMessage(XHWND window, UINT message, WPARAM wParam, LPARAM lParam);

// WM_GETTEXT reads the title into the buffer lParam points at (wParam
// bytes) and returns the bytes copied; other messages are posted as above
// (the program answers them later) and give 0.
LRESULT SendMessage(XHWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Everything above as one interface, so that tests can stand in for the
// display with programs of their own.
class ForeignWindows {
public:
    virtual ~ForeignWindows() = default;
    virtual XHWND FindWindowEx(XHWND parent, XHWND childAfter, const char* className,
                               const char* windowName) = 0;
    virtual XHWND GetDlgItem(XHWND window, int id) = 0;
    virtual int GetWindowText(XHWND window, char* buffer, int size) = 0;
    virtual BOOL IsWindowVisible(XHWND window) = 0;
    virtual BOOL ShowWindow(XHWND window, int cmdShow) = 0;
    virtual BOOL PostMessage(XHWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual LRESULT SendMessage(XHWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

// Test seam: while a hook is installed every call above goes to it.
// Returns the previous hook (null: the display).
ForeignWindows* SetForeignWindowsHook(ForeignWindows* hook);

// Test seam: how long one call waits for a display that stops answering
// (5 s unless set). Returns the previous bound.
std::chrono::milliseconds SetDisplayCallTimeout(std::chrono::milliseconds bound);

}  // namespace win32
