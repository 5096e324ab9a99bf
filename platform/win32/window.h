#pragma once

#include "platform/win32/messages.h"
#include "platform/win32/types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

class QWidget;

// Window handles and messages. A handle is a small number handed out when a
// window is created; it stays valid until the window is destroyed and is never
// handed out again. Messages go to the window's object on the UI thread (the
// thread that made the QApplication). Posting and sending work from any
// thread; everything else here belongs to the UI thread, and a call from
// another thread is carried over to it (blocking) where that makes sense.
namespace win32 {

// The object behind a window handle. owl::TWindow is one; this layer knows
// windows only through it.
class WindowTarget {
public:
    virtual ~WindowTarget() = default;

    // Handles one message on the UI thread.
    virtual LRESULT ReceiveMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;

    virtual QWidget* TargetWidget() const = 0;
    virtual std::string TargetClassName() const = 0;
    virtual std::string TargetText() const = 0;
    virtual void SetTargetText(const std::string& text) = 0;
    virtual int TargetId() const = 0;
    virtual HWND TargetParent() const = 0;
    // The child window with a control id, or 0.
    virtual HWND TargetChild(int id) const = 0;
    virtual UINT TargetCheck() const = 0;
    virtual void SetTargetCheck(UINT state) = 0;
    virtual void DestroyTarget() = 0;
};

// Handle table (UI thread).
HWND RegisterWindowTarget(WindowTarget& target);
// The handle becomes invalid: its timers stop, messages queued for it are
// dropped and threads waiting in SendMessage to it get 0.
void ReleaseWindowHandle(HWND hwnd);
// From now on SendMessage to the window returns 0 at once, and senders already
// waiting are released with 0, so a window that waits for worker threads while
// it closes never deadlocks with them. Posted messages are still delivered.
void MarkWindowClosing(HWND hwnd);
WindowTarget* WindowFromHandle(HWND hwnd);
// The window whose widget (or an ancestor of it) is the given widget, or 0.
HWND HandleFromWidget(const QWidget* widget);

// Any thread.
BOOL IsWindow(HWND hwnd);
// FALSE for an invalid handle, and while 10000 posted messages wait.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// On the UI thread the handler runs at once; from another thread the caller
// blocks until the handler has run on the UI thread. Returns 0 for a handle
// that is invalid, closing or destroyed while waiting, and once the program
// shuts down.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Ends the innermost and every outer message loop with the exit code.
void PostQuitMessage(int exitCode);
// Whether a quit message was handled since the last call, and its exit
// code: one handled before the main loop runs (by a nested loop) ends it
// as soon as it starts.
bool TakeQuitMessage(int* exitCode);

// Window timers deliver WM_TIMER (wParam = id) to the window. Setting an id
// that runs re-arms it with the new interval. Returns the id, 0 on failure.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
// A window-less timer that calls callback on the UI thread every elapseMs.
// It may come up to one interval late, to share the wake-up of a window
// timer (beside a window timer of its interval it keeps its rate). Returns its id, 0 on failure.
UINT_PTR SetSystemTimer(UINT elapseMs, std::function<void()> callback);
BOOL KillSystemTimer(UINT_PTR id);

// How many queued messages and calls the UI thread has handled; timer ticks
// are not counted. Read on the UI thread.
std::uint64_t MessagesDelivered();

bool IsUiThread();
// Runs fn on the UI thread and waits for it to finish (at once when called on
// the UI thread). Returns false without running fn when the program is
// shutting down or has no UI thread, so a worker thread never waits for a
// UI that has gone.
bool RunOnUiThread(const std::function<void()>& fn);
// Queues fn for the UI thread and returns at once; it runs with the posted
// messages, nested loops included. False when it cannot be queued.
bool PostToUiThread(std::function<void()> fn);
// Releases the sends and UI calls that one thread waits in, with failure
// (0, false): for a thread that was asked to end and must not wait for a UI
// thread that is waiting for it.
void ReleaseCallsFromThread(std::thread::id thread);
// Called when the message loop ends: releases every waiting caller and makes
// later sends and UI calls from other threads fail at once.
void ShutdownMessaging();
bool IsShuttingDown();
// Dispatches messages already queued (UI thread); used by nested loops.
// Returns the number handled.
int DispatchQueuedMessages();

// Window operations by handle.
BOOL DestroyWindow(HWND hwnd);
BOOL SetWindowText(HWND hwnd, const std::string& text);
// Copies at most size - 1 bytes and a terminator; returns the bytes copied.
int GetWindowText(HWND hwnd, char* buffer, int size);
std::string GetWindowText(HWND hwnd);
int GetWindowTextLength(HWND hwnd);
// The window's class name, cut to size - 1 bytes; returns its length, 0 for
// an invalid handle.
int GetClassName(HWND hwnd, char* buffer, int size);
std::string GetClassName(HWND hwnd);
// Returns TRUE when the window was disabled before.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
// Returns TRUE when the window was visible before.
BOOL ShowWindow(HWND hwnd, int cmdShow);
BOOL IsWindowVisible(HWND hwnd);
// Whether the window is minimised (hidden or not).
BOOL IsIconic(HWND hwnd);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
HWND GetParent(HWND hwnd);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
BOOL SetDlgItemText(HWND dialog, int id, const std::string& text);
UINT GetDlgItemText(HWND dialog, int id, char* buffer, int size);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);

// This program's own top-level window of a class (compared without regard
// to case, as window class names are), hidden or not; 0 when there is none.
// Other programs' windows are xwindow's.
HWND FindOwnTopLevelWindow(const std::string& className);

}  // namespace win32
