/*
 * Handles help requests. When a hook set by SetWinHelpHook is present, it takes every request.
 * Otherwise WinHelp reads the help file on the caller's thread to decide the result, then builds a
 * closure that opens the viewer; the closure runs at once on the UI thread or is posted to it. The
 * hook is copied out under hookMutex so that it runs without the lock held. WinHelpRecorder
 * installs a recording hook for its lifetime and puts the previous one back when destroyed, so
 * recorders restore in reverse order of creation.
 */
#include "platform/win32/winhelp.h"

#include "platform/win32/help_file.h"
#include "platform/win32/help_viewer.h"
#include "platform/win32/window.h"

#include <QApplication>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <utility>

namespace win32 {
namespace {

// Guards winHelpHook, since SetWinHelpHook may change it on one thread while WinHelp reads it on
// another.
std::mutex hookMutex;
WinHelpHook winHelpHook;

// The control the request is about when it lies in the asking window; else
// that window's focused control; else the window.
QWidget* HelpAnchor(HWND window) {
    WindowTarget* asking = WindowFromHandle(window);
    QWidget* top = asking ? asking->TargetWidget() : nullptr;
    // The noted item wins only when its widget shares a top-level window with the asking window,
    // or when the asking handle has no widget.
    if (WindowTarget* item = WindowFromHandle(NotedHelpItem())) {
        QWidget* widget = item->TargetWidget();
        if (widget && (!top || widget->window() == top->window()))
            return widget;
    }
    // This runs inside the posted closure on the UI thread, so it reads the focus at the moment
    // the pop-up is shown.
    QWidget* focus = QApplication::focusWidget();
    if (focus && top && focus->window() == top->window())
        return focus;
    return top;
}

}  // namespace

BOOL WinHelp(HWND window, const std::string& helpFile, UINT command, std::uintptr_t data) {
    WinHelpHook hook;
    {
        std::lock_guard lock(hookMutex);
        // The hook is copied so it runs outside the lock; a hook that calls SetWinHelpHook would
        // otherwise block on hookMutex.
        hook = winHelpHook;
    }
    if (hook)
        return hook(WinHelpCall{window, helpFile, command, data});
    // HELP_QUIT needs no help file, and the caller never waits for the window to close.
    if (command == HELP_QUIT) {
        if (IsUiThread())
            CloseHelp();
        else
            PostToUiThread(CloseHelp);
        return TRUE;
    }
    // Whether the file answers is known here, on the caller's thread; the
    // window itself opens on the UI thread.
    const std::optional<HelpBook> book = LoadHelpBook(helpFile);
    if (!book)
        return FALSE;
    const bool byContext = command == HELP_CONTEXT || command == HELP_CONTEXTPOPUP;
    // A context id must fit in 32 bits. For example, data 0x100000005 is refused here rather than
    // being cut to 5 by the casts below.
    if (byContext && (data > UINT32_MAX || !book->Find(std::uint32_t(data))))
        return FALSE;
    std::function<void()> show;
    switch (command) {
        case HELP_CONTEXT:
            // The captures are copies, because the closure may run on the UI thread after the
            // caller's string is gone.
            show = [helpFile, data] { ShowHelpPage(helpFile, HelpPage::Topic, std::uint32_t(data)); };
            break;
        case HELP_CONTEXTPOPUP:
            show = [helpFile, data, window] {
                ShowHelpPopup(helpFile, std::uint32_t(data), HelpAnchor(window));
            };
            break;
        case HELP_INDEX:
        case HELP_FINDER:
            show = [helpFile] { ShowHelpPage(helpFile, HelpPage::Contents); };
            break;
        case HELP_HELPONHELP:
            show = [helpFile] { ShowHelpPage(helpFile, HelpPage::Using); };
            break;
        // Any other command is refused before anything is shown, though the file has already been
        // read.
        default:
            return FALSE;
    }
    if (IsUiThread())
        show();
    else
        PostToUiThread(std::move(show));
    return TRUE;
}

WinHelpHook SetWinHelpHook(WinHelpHook hook) {
    std::lock_guard lock(hookMutex);
    // Returns the hook it replaced so a caller can put it back.
    return std::exchange(winHelpHook, std::move(hook));
}

WinHelpRecorder::WinHelpRecorder(BOOL answer) : answer_(answer) {
    // answer_ is read without the lock because it never changes after construction.
    previous_ = SetWinHelpHook([this](const WinHelpCall& call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        return answer_;
    });
}

WinHelpRecorder::~WinHelpRecorder() {
    // Restores whatever hook was installed when this recorder was made.
    SetWinHelpHook(std::move(previous_));
}

std::vector<WinHelpCall> WinHelpRecorder::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace win32
