/*
 * Keeps other programs' windows in memory and answers the win32::ForeignWindows calls from them,
 * so code that finds and drives foreign windows can be tested without a display. A test builds the
 * tree with Add, AddDialog and Remove, and the search, text, visibility and message calls all read
 * and change the same Windows list. A message that reaches an existing window is logged by Deliver
 * and then handed to OnMessage, where the test plays the program that owns the windows.
 * OnVisibleAsked lets that program react each time a window's visibility is checked.
 */
#pragma once

#include "platform/win32/xwindow/xwindow.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <strings.h>

namespace fakes {

// Other programs' windows held in memory in place of the display: installed
// while it lives. Top-level windows are searched newest first (the top of
// the stacking order), children in the order they were made. Every request
// a window receives is recorded in Events, one short line each.
class TFakeForeignWindows : public win32::ForeignWindows {
public:
    // Parent is 0 for a top-level window, matching the Window field of an empty XHWND.
    struct TWindow {
        std::uint32_t Id;
        std::uint32_t Parent;
        std::string Class;
        std::string Title;
        int ControlId;
        bool Visible;
    };

    // Keeps the hook it replaced so the destructor can put it back, so fakes that overlap must be
    // destroyed in the reverse order of their making.
    TFakeForeignWindows() { previous_ = win32::SetForeignWindowsHook(this); }
    ~TFakeForeignWindows() override { win32::SetForeignWindowsHook(previous_); }

    win32::XHWND Add(const std::string& className, const std::string& title,
                     win32::XHWND parent = {}, int controlId = 0, bool visible = true) {
        // Ids start at 1 and only grow, so a removed window's id is not handed out again and 0
        // stays free to mean no window.
        Windows.push_back({++lastId_, parent.Window, className, title, controlId, visible});
        return win32::XHWND{lastId_};
    }
    // A top-level dialog with buttons of the given ids.
    win32::XHWND AddDialog(const std::string& title, std::initializer_list<int> buttons) {
        // The buttons have empty titles, so Name and the Events lines show them by their class
        // "Button".
        win32::XHWND dialog = Add(win32::DialogClassName, title);
        for (int id : buttons)
            Add("Button", "", dialog, id);
        return dialog;
    }
    // Removes the window and everything inside it.
    void Remove(win32::XHWND window) {
        std::vector<std::uint32_t> gone{window.Window};
        // The list grows while it is walked, so grandchildren are found when their parent's entry
        // is reached; indexing instead of iterators keeps the walk valid across push_back.
        for (std::size_t i = 0; i < gone.size(); ++i)
            for (const TWindow& w : Windows)
                if (w.Parent == gone[i])
                    gone.push_back(w.Id);
        std::erase_if(Windows, [&](const TWindow& w) { return std::ranges::count(gone, w.Id) > 0; });
    }
    TWindow* Get(win32::XHWND window) {
        // The pointer goes stale after the next Add or Remove.
        auto it = std::ranges::find(Windows, window.Window, &TWindow::Id);
        return it == Windows.end() ? nullptr : &*it;
    }
    std::string Name(win32::XHWND window) {
        TWindow* w = Get(window);
        return w ? (w->Title.empty() ? w->Class : w->Title) : "?";
    }

    // An empty parent searches the top-level windows, newest first; a childAfter that is not among
    // the candidates ends the search empty. A null name matches anything, and names compare
    // without case. Example: top-level A (id 1), B (id 2) gives the order B, A, so childAfter B
    // returns A.
    win32::XHWND FindWindowEx(win32::XHWND parent, win32::XHWND childAfter, const char* className,
                              const char* windowName) override {
        ++Searches;
        std::vector<const TWindow*> order;
        for (const TWindow& w : Windows)
            if (w.Parent == parent.Window)
                order.push_back(&w);
        if (!parent)
            std::ranges::reverse(order);
        auto it = order.begin();
        if (childAfter) {
            it = std::ranges::find(order, childAfter.Window, &TWindow::Id);
            if (it == order.end())
                return {};
            ++it;
        }
        for (; it != order.end(); ++it) {
            const TWindow& w = **it;
            if ((!className || strcasecmp(className, w.Class.c_str()) == 0) &&
                (!windowName || strcasecmp(windowName, w.Title.c_str()) == 0))
                return win32::XHWND{w.Id};
        }
        return {};
    }
    // An empty window finds nothing, even though top-level windows have Parent 0.
    win32::XHWND GetDlgItem(win32::XHWND window, int id) override {
        for (const TWindow& w : Windows)
            if (window && w.Parent == window.Window && w.ControlId == id)
                return win32::XHWND{w.Id};
        return {};
    }
    int GetWindowText(win32::XHWND window, char* buffer, int size) override {
        const TWindow* w = Get(window);
        if (!w || size <= 0)
            return 0;
        // Truncates to leave room for the terminator: title "Inbox" with size 4 copies "Inb" and
        // returns 3.
        const int length = std::min<int>(int(w->Title.size()), size - 1);
        std::memcpy(buffer, w->Title.data(), length);
        buffer[length] = '\0';
        return length;
    }
    win32::BOOL IsWindowVisible(win32::XHWND window) override {
        TWindow* w = Get(window);
        // Read before the callback, so a callback that hides the window only changes what later
        // calls see.
        const bool visible = w && w->Visible;
        if (w && OnVisibleAsked)
            OnVisibleAsked(window);
        return visible;
    }
    win32::BOOL ShowWindow(win32::XHWND window, int cmdShow) override {
        TWindow* w = Get(window);
        if (!w)
            return 0;
        // Returns the earlier visibility.
        Events.push_back((cmdShow == win32::SW_HIDE ? "hide " : "show ") + Name(window));
        const bool was = w->Visible;
        w->Visible = cmdShow != win32::SW_HIDE;
        return was;
    }
    win32::BOOL PostMessage(win32::XHWND window, win32::UINT message, win32::WPARAM wParam,
                            win32::LPARAM lParam) override {
        if (!Get(window))
            return 0;
        // Nothing is queued: OnMessage runs before PostMessage returns.
        Deliver(window, message, wParam, lParam);
        return 1;
    }
    win32::LRESULT SendMessage(win32::XHWND window, win32::UINT message, win32::WPARAM wParam,
                               win32::LPARAM lParam) override {
        // WM_GETTEXT is answered from the title, with wParam as the buffer size and lParam as the
        // buffer; it is neither logged nor passed to OnMessage.
        if (message == win32::WM_GETTEXT)
            return GetWindowText(window, reinterpret_cast<char*>(lParam), int(wParam));
        if (Get(window))
            Deliver(window, message, wParam, lParam);
        return 0;
    }

    std::vector<TWindow> Windows;
    std::vector<std::string> Events;
    // Counts FindWindowEx calls.
    int Searches = 0;
    // The program behind the windows: answers what reaches them.
    std::function<void(win32::XHWND, win32::UINT, win32::WPARAM)> OnMessage;
    std::function<void(win32::XHWND)> OnVisibleAsked;

private:
    void Deliver(win32::XHWND window, win32::UINT message, win32::WPARAM wParam,
                 win32::LPARAM) {
        const TWindow* w = Get(window);
        // A control is named by its parent, so clicking button 1 of dialog "Send" logs "click 1
        // Send".
        const std::string owner =
            w && w->Parent ? Name(win32::XHWND{w->Parent}) : Name(window);
        if (message == win32::WM_COMMAND)
            Events.push_back("command " + std::to_string(wParam) + " " + owner);
        else if (message == win32::BM_CLICK)
            Events.push_back("click " + std::to_string(w->ControlId) + " " + owner);
        else if (message == win32::BM_SETCHECK)
            Events.push_back("check " + std::to_string(w->ControlId) + " " + owner);
        // Every delivered message reaches OnMessage, including those not logged; lParam is
        // dropped.
        if (OnMessage)
            OnMessage(window, message, wParam);
    }

    std::uint32_t lastId_ = 0;
    win32::ForeignWindows* previous_ = nullptr;
};

}  // namespace fakes
